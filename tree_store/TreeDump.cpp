#include "TreeDump.h"

#include "tree_store/TreeWalk.h"

#include <cstdio>

namespace quorelly {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of text, or 0
// when its first byte starts none: then that byte alone is replaced, the
// rule QString::fromUtf8 follows, so the dump and the window agree.
size_t SequenceLength(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80; // range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    return length;
}

void AppendEscape(std::string& out, const char* format, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

} // namespace

std::string EscapeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') { // the common case
            out += c;
            ++i;
            continue;
        }
        switch (c) {
        case '\\': out += "\\\\"; ++i; continue;
        case '\t': out += "\\t"; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        default: break;
        }
        if (byte < 0x80) { // the other C0 controls and DEL
            AppendEscape(out, "\\x%02x", byte);
            ++i;
            continue;
        }
        const size_t length = SequenceLength(text.substr(i));
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        // C1 controls (U+0080 to U+009F) and the line and paragraph separators.
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (byte == 0xC2 && second < 0xA0) {
            AppendEscape(out, "\\u{%04X}", second);
        } else if (byte == 0xE2 && second == 0x80
                   && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            AppendEscape(out, "\\u{%04X}", 0x2000u + (static_cast<unsigned char>(text[i + 2]) - 0x80u));
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string DumpTree(const TTreeNodes& nodes)
{
    std::string out;
    VisitPreOrder(nodes, [&out](const TTreeNode& node, int depth) {
        const TMenuTreeItem& item = node.Data();
        out += std::to_string(depth);
        out += '\t';
        out += std::to_string(item.MenuID);
        out += '\t';
        out += std::to_string(item.ParentID);
        out += '\t';
        out += EscapeText(item.MenuText);
        out += '\n';
    });
    return out;
}

} // namespace quorelly
