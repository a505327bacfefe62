#include "TreeNodes.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace quorelly {

int TTreeNode::Level() const
{
    int level = 0;
    for (const TTreeNode* p = Parent(); p; p = p->Parent())
        ++level;
    return level;
}

TTreeNodes::TTreeNodes(uint32_t capacity, uint32_t blockSize) : ids_(blockSize, *this), capacity_(capacity) {}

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
    // So do the id blocks.
    ids_.Clear();
    count_ = 0;
    root_.firstChild_ = root_.lastChild_ = root_.next_ = nullptr;
    root_.count_ = 0;
    EndUpdate();
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, TMenuTreeItem data)
{
    if (count_ == capacity_)
        throw std::runtime_error("The menu has more than " + std::to_string(capacity_)
                                 + " items; the tree holds no more");
    // Everything an insertion may allocate comes first: running out of
    // memory leaves the store and the view as they were.
    if ((count_ >> kChunkBits) == chunks_.size())
        chunks_.push_back(std::make_unique<TTreeNode[]>(kChunkSize));
    ids_.ReserveInsert();

    TTreeNode* const owner = parent ? parent : &root_;
    const bool announce = updateCount_ == 0 && observer_;
    if (announce)
        observer_->BeginInsertNode(parent, owner->count_);

    TTreeNode* node = NodeByNumber(count_);
    node->number_ = count_++;
    node->data_ = std::move(data);
    node->parent_ = owner;
    node->index_ = owner->count_++;
    // In pre-order the new node follows the last node of owner's subtree.
    TTreeNode* before = owner;
    while (before->lastChild_)
        before = before->lastChild_;
    // The root stands before the first node, so an empty tree needs no case.
    node->next_ = before->next_;
    before->next_ = node;
    node->block_ = before == &root_ ? ids_.InsertFirst(node->number_, node->data_.MenuID)
                                    : ids_.InsertAfter(before->block_, before->number_, before->data_.MenuID,
                                                       node->number_, node->data_.MenuID);

    if (owner->lastChild_)
        owner->lastChild_->nextSibling_ = node;
    else
        owner->firstChild_ = node;
    owner->lastChild_ = node;

    if (announce)
        observer_->EndInsertNode();
    return node;
}

TTreeNode* TTreeNodes::FindFirstWith(DigestScan scan, int32_t menuId, int64_t& visited) const
{
    const uint32_t number = ids_.FindFirst(
        scan, menuId, [&](uint32_t candidate) { return NodeByNumber(candidate)->data_.MenuID == menuId; }, visited);
    return number == PreOrderIds::kNoNumber ? nullptr : NodeByNumber(number);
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
