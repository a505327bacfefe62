#include "TreeNodes.h"

#include <stdexcept>

namespace quorelly {

int TTreeNode::Level() const
{
    int level = 0;
    for (const TTreeNode* p = Parent(); p; p = p->Parent())
        ++level;
    return level;
}

TTreeNodes::TTreeNodes(uint32_t capacity) : capacity_(capacity) {}
TTreeNodes::~TTreeNodes() = default;

void TTreeNodes::BeginUpdate()
{
    if (updateCount_++ == 0 && observer_)
        observer_->BeginBulkUpdate();
}

void TTreeNodes::EndUpdate()
{
    if (updateCount_ == 0)
        return;
    if (--updateCount_ == 0 && observer_)
        observer_->EndBulkUpdate();
}

void TTreeNodes::Clear()
{
    BeginUpdate();
    // The chunks stay for the next load; only the nodes and records go.
    for (uint32_t i = 0; i < count_; ++i)
        *NodeByNumber(i) = TTreeNode();
    thread_.assign(1, ThreadLink{});
    count_ = 0;
    root_.firstChild_ = root_.lastChild_ = nullptr;
    root_.count_ = 0;
    EndUpdate();
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, TMenuTreeItem data)
{
    if (count_ == capacity_)
        throw std::runtime_error("The menu has more than " + std::to_string(capacity_)
                                 + " items; the tree holds no more");
    TTreeNode* const owner = parent ? parent : &root_;
    const bool announce = updateCount_ == 0 && observer_;
    if (announce)
        observer_->BeginInsertNode(parent, owner->count_);

    if ((count_ >> kChunkBits) == chunks_.size())
        chunks_.push_back(std::make_unique<TTreeNode[]>(kChunkSize));
    TTreeNode* node = NodeByNumber(count_);
    node->number_ = count_++;
    node->data_ = std::move(data);
    node->parent_ = owner;
    node->index_ = owner->count_++;
    // In pre-order the new node follows the last node of owner's subtree.
    const TTreeNode* before = owner;
    while (before->lastChild_)
        before = before->lastChild_;
    const size_t predecessor = before == &root_ ? 0 : before->number_ + 1;
    thread_.push_back(ThreadLink{thread_[predecessor].next, node->data_.MenuID});
    thread_[predecessor].next = node->number_ + 1;

    if (owner->lastChild_)
        owner->lastChild_->nextSibling_ = node;
    else
        owner->firstChild_ = node;
    owner->lastChild_ = node;

    if (announce)
        observer_->EndInsertNode();
    return node;
}

TTreeNode* TTreeNodes::GetNodeFromIndex(int index) const
{
    TTreeNode* node = index >= 0 ? GetFirstNode() : nullptr;
    for (int i = 0; node && i < index; ++i)
        node = node->GetNext();
    if (!node)
        throw std::runtime_error("Invalid index");
    return node;
}

void TTreeNodes::Expand(TTreeNode* node, bool recursive)
{
    node->expanded_ = true;
    if (recursive) {
        // The subtree ends where the walk would leave it: at the node that
        // follows the subtree's last node in pre-order.
        const TTreeNode* end = node;
        while (end && !end->nextSibling_)
            end = end->parent_;
        const TTreeNode* stop = end ? end->nextSibling_ : nullptr;
        for (TTreeNode* n = node->GetNext(); n != stop; n = n->GetNext())
            if (n->firstChild_)
                n->expanded_ = true;
    }
    if (updateCount_ == 0 && observer_)
        observer_->NodeExpanded(*node, recursive);
}

void TTreeNodes::MakeVisible(TTreeNode* node)
{
    for (TTreeNode* p = node->Parent(); p; p = p->Parent())
        p->expanded_ = true;
    if (observer_)
        observer_->NodeMadeVisible(*node);
}

} // namespace quorelly
