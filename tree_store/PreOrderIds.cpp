// The blocks of the pre-order id index: insertion, moving entries between
// blocks, finding a node's entry.

#include "PreOrderIds.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace quorelly {

namespace {

// A cache line: no vector load of a block's digests straddles two.
constexpr std::align_val_t kIdAlignment{64};

} // namespace

PreOrderIds::PreOrderIds(uint32_t blockSize, BlockSlots& slots) : blockSize_(blockSize), scan_(FastestDigestScan()), slots_(slots)
{
    if (blockSize_ < 2)
        throw std::invalid_argument("An id block holds at least two nodes");
}

void PreOrderIds::IdBlock::AlignedDelete::operator()(uint16_t* block) const
{
    ::operator delete[](block, kIdAlignment);
}

void PreOrderIds::Clear()
{
    spareBlocks_.clear();
    for (uint32_t b = static_cast<uint32_t>(blocks_.size()); b-- > 0;)
        spareBlocks_.push_back(b);
    firstBlock_ = kNoBlock;
    blocksInUse_ = 0;
}

void PreOrderIds::ReserveInsert()
{
    // An insertion needs one new block at most.
    if (spareBlocks_.empty())
        spareBlocks_.push_back(CreateBlock());
}

uint32_t PreOrderIds::InsertFirst(uint32_t number, int32_t id)
{
    return InsertId(firstBlock_ == kNoBlock ? NewBlockAfter(kNoBlock) : firstBlock_, 0, number, id);
}

uint32_t PreOrderIds::InsertAfter(uint32_t afterBlock, uint32_t after, int32_t afterId, uint32_t number, int32_t id)
{
    return InsertId(afterBlock, PositionOf(afterBlock, after, afterId) + 1, number, id);
}

uint32_t PreOrderIds::PositionOf(uint32_t b, uint32_t number, int32_t id) const
{
    const IdBlock& block = blocks_[b];
    // The node inserted last sits right before the gap, and the one a
    // pre-order sweep comes to next right after it.
    if (block.gap > 0 && block.numbers[block.gap - 1] == number)
        return block.gap - 1;
    if (block.gap < block.count && block.numbers[Stored(block, block.gap)] == number)
        return block.gap;
    const uint32_t stored = FindStored(block, scan_, IdDigest(id),
                                       [&](uint32_t other) { return other == number; });
    if (stored == blockSize_)
        throw std::logic_error("A tree node is missing from its id block");
    return Position(block, stored);
}

void PreOrderIds::MoveGap(IdBlock& block, uint32_t at)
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

uint32_t PreOrderIds::CreateBlock()
{
    IdBlock created;
    created.digests.reset(static_cast<uint16_t*>(::operator new[](sizeof(uint16_t) * blockSize_, kIdAlignment)));
    created.numbers = std::make_unique_for_overwrite<uint32_t[]>(blockSize_);
    spareBlocks_.reserve(blocks_.size() + 1); // so that Clear cannot fail
    blocks_.push_back(std::move(created));
    return static_cast<uint32_t>(blocks_.size() - 1);
}

uint32_t PreOrderIds::NewBlockAfter(uint32_t block)
{
    // ReserveInsert made sure that one is spare.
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

void PreOrderIds::MoveTail(uint32_t block, uint32_t from, uint32_t to)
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
        slots_.BlockOf(source.numbers[i]) = to;
    target.count += moved;
    // What they leave is the source's gap, at its end.
    source.count = from;
    source.gap = from;
}

void PreOrderIds::MoveHead(uint32_t block, uint32_t count, uint32_t to)
{
    IdBlock& source = blocks_[block];
    IdBlock& target = blocks_[to];
    // The entries go right before the target's gap, moved to its end.
    MoveGap(target, target.count);
    std::copy_n(source.digests.get(), count, target.digests.get() + target.count);
    std::copy_n(source.numbers.get(), count, target.numbers.get() + target.count);
    for (uint32_t i = 0; i < count; ++i)
        slots_.BlockOf(source.numbers[i]) = to;
    target.count += count;
    target.gap = target.count;
    // What they leave is the source's gap, at its start.
    source.count -= count;
    source.gap = 0;
}

uint32_t PreOrderIds::InsertId(uint32_t block, uint32_t at, uint32_t number, int32_t id)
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
    b.digests[at] = IdDigest(id);
    b.numbers[at] = number;
    ++b.gap;
    ++b.count;
    return block;
}

} // namespace quorelly
