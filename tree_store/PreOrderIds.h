#pragma once

// The tree's nodes in pre-order by number, with a digest of each id: what the
// parent search scans instead of following the nodes themselves.

#include "IdScan.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quorelly {

// Stretches of the pre-order in blocks: the digests of the nodes' ids,
// scanned by the search, and beside them the nodes' numbers, 6 bytes a node.
// The free entries of a block form a gap where the last insertion was: loads
// that add nodes in pre-order, or children in the order of their parents,
// insert at the gap and move nothing. A full block first passes entries to a
// neighbour, and only when neither has room are they split into a new block.
class PreOrderIds {
public:
    static constexpr uint32_t kNoNumber = UINT32_MAX;

    // Which block holds each node's entry: one number a node, kept where the
    // node is. An insertion returns it; when entries move to another block,
    // the index sets it here.
    class BlockSlots {
    public:
        virtual uint32_t& BlockOf(uint32_t number) = 0;

    protected:
        ~BlockSlots() = default;
    };

    PreOrderIds(uint32_t blockSize, BlockSlots& slots);
    PreOrderIds(const PreOrderIds&) = delete;
    PreOrderIds& operator=(const PreOrderIds&) = delete;

    // Forgets every entry; the blocks stay for reuse, the first created first.
    void Clear();
    // Makes sure a spare block is there, so that the next insertion
    // allocates nothing.
    void ReserveInsert();
    // The first entry of an empty pre-order. Returns the block that holds it.
    uint32_t InsertFirst(uint32_t number, int32_t id);
    // An entry right after that of the node numbered after, whose id is
    // afterId and whose entry is in afterBlock. Returns the block that holds it.
    uint32_t InsertAfter(uint32_t afterBlock, uint32_t after, int32_t afterId, uint32_t number, int32_t id);

    // The number of the first node in pre-order whose digest is that of id
    // and for which isId(number) holds, or kNoNumber; adds the entries
    // compared to visited. The digests are scanned with scan, many at a time.
    template <typename IsId>
    uint32_t FindFirst(DigestScan scan, int32_t id, IsId isId, int64_t& visited) const;

    uint32_t BlockCount() const { return blocksInUse_; }
    // The fastest scan this processor runs.
    DigestScan Scan() const { return scan_; }

private:
    static constexpr uint32_t kNoBlock = UINT32_MAX;
    struct IdBlock {
        struct AlignedDelete {
            void operator()(uint16_t* digests) const;
        };
        std::unique_ptr<uint16_t[], AlignedDelete> digests;
        std::unique_ptr<uint32_t[]> numbers;
        uint32_t count = 0; // entries in use
        uint32_t gap = 0;   // the position the free entries precede
        uint32_t prev = kNoBlock; // the stretches before and after
        uint32_t next = kNoBlock;
    };
    // Where the entry at position at of a block is stored.
    uint32_t Stored(const IdBlock& block, uint32_t at) const
    {
        return at < block.gap ? at : at + blockSize_ - block.count;
    }
    // The position of the entry stored at index stored.
    uint32_t Position(const IdBlock& block, uint32_t stored) const
    {
        return stored < block.gap ? stored : stored - (blockSize_ - block.count);
    }
    // The storage index of the first entry, in pre-order, whose digest is
    // digest and whose node number passes match; blockSize_ for none.
    template <typename Match>
    uint32_t FindStored(const IdBlock& block, DigestScan scan, uint16_t digest, Match match) const;
    // The position of the node's entry in its block.
    uint32_t PositionOf(uint32_t block, uint32_t number, int32_t id) const;
    // Puts the entry at position at of block; returns the block that holds it.
    uint32_t InsertId(uint32_t block, uint32_t at, uint32_t number, int32_t id);
    // Makes the free entries of the block precede position at.
    void MoveGap(IdBlock& block, uint32_t at);
    // A block allocated and not in use.
    uint32_t CreateBlock();
    // A spare block linked in after block (kNoBlock: as the first).
    uint32_t NewBlockAfter(uint32_t block);
    // Moves the entries of the full block from position from on to the
    // start of block to.
    void MoveTail(uint32_t block, uint32_t from, uint32_t to);
    // Moves the first count entries of the full block to the end of block to.
    void MoveHead(uint32_t block, uint32_t count, uint32_t to);

    std::vector<IdBlock> blocks_; // in order of creation; the pre-order follows next
    std::vector<uint32_t> spareBlocks_; // allocated and not in use
    uint32_t firstBlock_ = kNoBlock;
    uint32_t blocksInUse_ = 0;
    const uint32_t blockSize_;
    const DigestScan scan_;
    BlockSlots& slots_;
};

template <typename Match>
uint32_t PreOrderIds::FindStored(const IdBlock& block, DigestScan scan, uint16_t digest, Match match) const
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

template <typename IsId>
uint32_t PreOrderIds::FindFirst(DigestScan scan, int32_t id, IsId isId, int64_t& visited) const
{
    const uint16_t digest = IdDigest(id);
    int64_t passed = 0;
    for (uint32_t b = firstBlock_; b != kNoBlock; b = blocks_[b].next) {
        const IdBlock& block = blocks_[b];
        // Every node whose digest matches is compared by its id; at a
        // million nodes a few per search do without being the one.
        const uint32_t stored = FindStored(block, scan, digest, isId);
        if (stored != blockSize_) {
            visited += passed + Position(block, stored) + 1;
            return block.numbers[stored];
        }
        passed += block.count;
    }
    visited += passed;
    return kNoNumber;
}

} // namespace quorelly
