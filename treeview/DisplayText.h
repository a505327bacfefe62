#pragma once

#include <QString>

#include <string_view>

namespace quorelly {

// The most characters a row shows; the store keeps the whole text.
inline constexpr qsizetype kDisplayChars = 256;

// A node's text as its row shows it: one line of at most kDisplayChars
// characters, "…" after a cut. A tab shows as a space; every line break
// (line feed, carriage return, vertical tab, form feed, next line, the line
// and paragraph separators) as "↵"; every other control character (NUL, ESC,
// DEL, the C1 controls) as U+FFFD, the mark invalid UTF-8 gets too, one per
// byte that does not fit, as QString::fromUtf8 decodes it. The marks are in
// the common fonts, unlike the Control Pictures block.
QString DisplayText(std::string_view utf8);

} // namespace quorelly
