#include "TreeDump.h"

namespace quorelly {

std::string EscapeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string DumpTree(const TTreeNodes& nodes)
{
    std::string out;
    int depth = 0;
    for (const TTreeNode* node = nodes.GetFirstNode(); node;) {
        const TMenuTreeItem& item = node->Data();
        out += std::to_string(depth);
        out += '\t';
        out += std::to_string(item.MenuID);
        out += '\t';
        out += std::to_string(item.ParentID);
        out += '\t';
        out += EscapeText(item.MenuText);
        out += '\n';
        // Pre-order with the depth kept in step.
        if (node->FirstChild()) {
            node = node->FirstChild();
            ++depth;
            continue;
        }
        while (node && !node->NextSibling()) {
            node = node->Parent();
            --depth;
        }
        if (node)
            node = node->NextSibling();
    }
    return out;
}

} // namespace quorelly
