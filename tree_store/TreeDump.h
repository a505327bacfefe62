#pragma once

#include "TreeNodes.h"

#include <string>
#include <string_view>

namespace quorelly {

// The text as one line of valid UTF-8: backslash, tab, newline and carriage
// return written as \\, \t, \n and \r, the other C0 controls and DEL as
// \xNN (two lower-case hex digits: NUL is \x00), the C1 controls and the line
// and paragraph separators as \u{NNNN} (\u{0085}, \u{2028}), and every byte
// that starts no well-formed UTF-8 sequence as U+FFFD.
std::string EscapeText(std::string_view text);

// One line per node in pre-order: depth, MenuID, ParentID and the escaped
// text, separated by tabs.
std::string DumpTree(const TTreeNodes& nodes);

} // namespace quorelly
