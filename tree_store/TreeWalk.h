// Every node of a tree in pre-order with its depth, without recursion: a
// chain may be far deeper than the stack.
#pragma once

#include "tree_store/TreeNodes.h"

namespace quorelly {

// visit(const TTreeNode&, int depth) for each node, top-level nodes at 0.
template <typename Visit>
void VisitPreOrder(const TTreeNodes& nodes, Visit&& visit)
{
    int depth = 0;
    for (const TTreeNode* node = nodes.GetFirstNode(); node;) {
        visit(*node, depth);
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
}

} // namespace quorelly
