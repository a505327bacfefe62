#include "TreeNodes.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace quorelly {

int TTreeNode::Level() const
{
    int level = 0;
    for (const TTreeNode* p = Parent(); p; p = p->Parent())
        ++level;
    return level;
}

namespace {

// A cache line: no vector load of a block's digests straddles two.
constexpr std::align_val_t kIdAlignment{64};

} // namespace

TTreeNodes::TTreeNodes(uint32_t capacity, uint32_t blockSize)
    : blockSize_(blockSize), scan_(FastestDigestScan()), capacity_(capacity)
{
    if (blockSize_ < 2)
        throw std::invalid_argument("An id block holds at least two nodes");
}

TTreeNodes::~TTreeNodes() = default;

void TTreeNodes::IdBlock::AlignedDelete::operator()(uint16_t* digests) const
{
    ::operator delete[](digests, kIdAlignment);
}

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
    // So do the id blocks: all of them spare, the first created first reused.
    spareBlocks_.clear();
    for (uint32_t b = static_cast<uint32_t>(blocks_.size()); b-- > 0;)
        spareBlocks_.push_back(b);
    firstBlock_ = kNoBlock;
    blocksInUse_ = 0;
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
    if (spareBlocks_.empty())
        spareBlocks_.push_back(CreateBlock());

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
    if (before == &root_) {
        // The tree is empty: the new node is the first in pre-order.
        InsertId(firstBlock_ == kNoBlock ? NewBlockAfter(kNoBlock) : firstBlock_, 0, *node);
    } else {
        InsertId(before->block_, PositionOf(*before) + 1, *node);
    }

    if (owner->lastChild_)
        owner->lastChild_->nextSibling_ = node;
    else
        owner->firstChild_ = node;
    owner->lastChild_ = node;

    if (announce)
        observer_->EndInsertNode();
    return node;
}

template <typename Match>
uint32_t TTreeNodes::FindStored(const IdBlock& block, DigestScan scan, uint16_t digest, Match match) const
{
    const uint16_t* digests = block.digests.get();
    // The entries before the gap, then those after it.
    for (const auto& [begin, end] : {std::pair{0u, block.gap}, std::pair{Stored(block, block.gap), blockSize_}}) {
        for (size_t at = begin + scan(digests + begin, end - begin, digest); at < end;
             at += 1 + scan(digests + at + 1, end - at - 1, digest))
            if (match(block.numbers[at]))
                return static_cast<uint32_t>(at);
    }
    return blockSize_;
}

uint32_t TTreeNodes::PositionOf(const TTreeNode& node) const
{
    const IdBlock& block = blocks_[node.block_];
    // The node inserted last sits right before the gap, and the one a
    // pre-order sweep comes to next right after it.
    if (block.gap > 0 && block.numbers[block.gap - 1] == node.number_)
        return block.gap - 1;
    if (block.gap < block.count && block.numbers[Stored(block, block.gap)] == node.number_)
        return block.gap;
    const uint32_t stored = FindStored(block, scan_, IdDigest(node.data_.MenuID),
                                       [&](uint32_t number) { return number == node.number_; });
    if (stored == blockSize_)
        throw std::logic_error("A tree node is missing from its id block");
    return Position(block, stored);
}

void TTreeNodes::MoveGap(IdBlock& block, uint32_t at)
{
    const uint32_t free = blockSize_ - block.count;
    uint16_t* digests = block.digests.get();
    uint32_t* numbers = block.numbers.get();
    if (free > 0 && at < block.gap) {
        std::copy_backward(digests + at, digests + block.gap, digests + block.gap + free);
        std::copy_backward(numbers + at, numbers + block.gap, numbers + block.gap + free);
    } else if (free > 0 && at > block.gap) {
        std::copy(digests + block.gap + free, digests + at + free, digests + block.gap);
        std::copy(numbers + block.gap + free, numbers + at + free, numbers + block.gap);
    }
    block.gap = at;
}

uint32_t TTreeNodes::CreateBlock()
{
    IdBlock created;
    created.digests.reset(static_cast<uint16_t*>(::operator new[](sizeof(uint16_t) * blockSize_, kIdAlignment)));
    created.numbers = std::make_unique_for_overwrite<uint32_t[]>(blockSize_);
    spareBlocks_.reserve(blocks_.size() + 1); // so that Clear cannot fail
    blocks_.push_back(std::move(created));
    return static_cast<uint32_t>(blocks_.size() - 1);
}

uint32_t TTreeNodes::NewBlockAfter(uint32_t block)
{
    // An insertion needs one new block at most, and AddChildObject made sure
    // that one is spare.
    const uint32_t fresh = spareBlocks_.back();
    spareBlocks_.pop_back();
    IdBlock& b = blocks_[fresh];
    b.count = 0;
    b.gap = 0;
    uint32_t& link = block == kNoBlock ? firstBlock_ : blocks_[block].next;
    b.prev = block;
    b.next = link;
    if (link != kNoBlock)
        blocks_[link].prev = fresh;
    link = fresh;
    ++blocksInUse_;
    return fresh;
}

void TTreeNodes::MoveTail(uint32_t block, uint32_t from, uint32_t to)
{
    IdBlock& source = blocks_[block];
    IdBlock& target = blocks_[to];
    // The entries go right after the target's gap, moved to its start.
    MoveGap(target, 0);
    const uint32_t moved = blockSize_ - from;
    const uint32_t end = blockSize_ - target.count;
    std::copy_n(source.digests.get() + from, moved, target.digests.get() + end - moved);
    std::copy_n(source.numbers.get() + from, moved, target.numbers.get() + end - moved);
    for (uint32_t i = from; i < blockSize_; ++i)
        NodeByNumber(source.numbers[i])->block_ = to;
    target.count += moved;
    // What they leave is the source's gap, at its end.
    source.count = from;
    source.gap = from;
}

void TTreeNodes::MoveHead(uint32_t block, uint32_t count, uint32_t to)
{
    IdBlock& source = blocks_[block];
    IdBlock& target = blocks_[to];
    // The entries go right before the target's gap, moved to its end.
    MoveGap(target, target.count);
    std::copy_n(source.digests.get(), count, target.digests.get() + target.count);
    std::copy_n(source.numbers.get(), count, target.numbers.get() + target.count);
    for (uint32_t i = 0; i < count; ++i)
        NodeByNumber(source.numbers[i])->block_ = to;
    target.count += count;
    target.gap = target.count;
    // What they leave is the source's gap, at its start.
    source.count -= count;
    source.gap = 0;
}

void TTreeNodes::InsertId(uint32_t block, uint32_t at, TTreeNode& node)
{
    if (blocks_[block].count == blockSize_) {
        const uint32_t prev = blocks_[block].prev;
        const uint32_t room = prev == kNoBlock ? 0 : blockSize_ - blocks_[prev].count;
        if (at > 0 && room > 0) {
            // The entries before the insertion point fill up the previous block
            // first: where insertions sweep through the pre-order (children
            // added in the order of their parents), every block the sweep
            // leaves behind ends up full.
            const uint32_t moved = std::min(at, room);
            MoveHead(block, moved, prev);
            at -= moved;
        } else {
            // Otherwise the entries after the insertion point, at most half of
            // them, go to the next block, or to a new one when they do not fit
            // there. Splitting no lower than the middle keeps a block from
            // being left with a few entries that later insertions pass by.
            const uint32_t from = std::max(at, blockSize_ / 2);
            const uint32_t tail = blockSize_ - from;
            const uint32_t next = blocks_[block].next;
            const uint32_t to = next != kNoBlock && blocks_[next].count + tail + (tail == 0) <= blockSize_
                                    ? next
                                    : NewBlockAfter(block);
            MoveTail(block, from, to);
            if (at == blockSize_) {
                block = to;
                at = 0;
            }
        }
    }
    IdBlock& b = blocks_[block];
    MoveGap(b, at);
    b.digests[at] = IdDigest(node.data_.MenuID);
    b.numbers[at] = node.number_;
    ++b.gap;
    ++b.count;
    node.block_ = block;
}

TTreeNode* TTreeNodes::FindFirstWith(DigestScan scan, int32_t menuId, int64_t& visited) const
{
    const uint16_t digest = IdDigest(menuId);
    int64_t passed = 0;
    for (uint32_t b = firstBlock_; b != kNoBlock; b = blocks_[b].next) {
        const IdBlock& block = blocks_[b];
        // Every node whose digest matches is compared by its id; at a
        // million nodes a few per search do without being the one.
        const uint32_t stored = FindStored(block, scan, digest, [&](uint32_t number) {
            return NodeByNumber(number)->data_.MenuID == menuId;
        });
        if (stored != blockSize_) {
            const uint32_t at = Position(block, stored);
            visited += passed + at + 1;
            return NodeByNumber(block.numbers[stored]);
        }
        passed += block.count;
    }
    visited += passed;
    return nullptr;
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
