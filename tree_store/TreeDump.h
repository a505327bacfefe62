#pragma once

#include "TreeNodes.h"

#include <string>
#include <string_view>

namespace quorelly {

// The text with backslash, tab, newline and carriage return written as
// \\, \t, \n and \r, so one node always takes one line.
std::string EscapeText(std::string_view text);

// One line per node in pre-order: depth, MenuID, ParentID and the escaped
// text, separated by tabs.
std::string DumpTree(const TTreeNodes& nodes);

} // namespace quorelly
