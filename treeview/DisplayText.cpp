#include "treeview/DisplayText.h"

namespace quorelly {

namespace {

constexpr char16_t kLineBreakMark = u'\u21B5'; // DOWNWARDS ARROW WITH CORNER LEFTWARDS
constexpr char16_t kControlMark = u'\uFFFD';

char16_t VisibleMark(char16_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return c;
    switch (c) {
    case u'\t':
        return u' ';
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x85:
    case 0x2028:
    case 0x2029:
        return kLineBreakMark;
    default:
        break;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return kControlMark;
    return c;
}

// UTF-8 never needs more than four bytes a character.
constexpr size_t kMaxBytesPerChar = 4;

} // namespace

QString DisplayText(std::string_view utf8)
{
    // Decode only what can show, plus enough to know whether there is more:
    // the head holds at least kDisplayChars + 2 whole characters, so a
    // character its end splits is never shown.
    constexpr size_t kHeadBytes = (static_cast<size_t>(kDisplayChars) + 2) * kMaxBytesPerChar;
    const std::string_view head = utf8.substr(0, kHeadBytes);
    const QString decoded = QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size()));

    QString shown;
    shown.reserve(std::min(decoded.size(), kDisplayChars * 2) + 1);
    qsizetype chars = 0;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        if (chars == kDisplayChars) {
            shown += QChar(u'\u2026');
            return shown;
        }
        const char16_t c = decoded.at(i).unicode();
        shown += QChar(VisibleMark(c));
        if (QChar::isHighSurrogate(c) && i + 1 < decoded.size() && QChar::isLowSurrogate(decoded.at(i + 1).unicode()))
            shown += decoded.at(++i);
        ++chars;
    }
    return shown;
}

} // namespace quorelly
