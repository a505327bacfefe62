#pragma once

#include <QString>

#include <string_view>

namespace quorelly {

// The most characters a row shows; the store keeps the whole text.
inline constexpr qsizetype kDisplayChars = 256;

// A node's text as its row shows it: one line of at most kDisplayChars
// characters, "…" after a cut. Control characters and line or paragraph
// separators show as visible marks: C0 controls and DEL as their Control
// Pictures (␀, ␉, ␊, ␍, ␡), next line and the separators as ␤, other C1
// controls as ▯. Invalid UTF-8 shows as U+FFFD, one per byte that does not
// fit, as QString::fromUtf8 decodes it.
QString DisplayText(std::string_view utf8);

} // namespace quorelly
