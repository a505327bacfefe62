#pragma once

#include "IdScan.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorelly {

// The record every tree node carries.
struct TMenuTreeItem {
    int32_t MenuID = 0;
    int32_t ParentID = 0;
    std::string MenuText;
};

class TTreeNodes;

class TTreeNode {
public:
    // Links first: the parent search reads little else.
    TTreeNode* FirstChild() const { return firstChild_; }
    TTreeNode* LastChild() const { return lastChild_; }
    TTreeNode* NextSibling() const { return nextSibling_; }
    // None for a top-level node.
    TTreeNode* Parent() const { return parent_ && parent_->parent_ ? parent_ : nullptr; }

    // Pre-order successor: first child, else next sibling, else the next
    // sibling of the nearest ancestor that has one; none after the last node.
    // Kept as a link, so a deep leaf answers as fast as any other node.
    TTreeNode* GetNext() const { return next_; }

    const TMenuTreeItem& Data() const { return data_; }
    const std::string& Text() const { return data_.MenuText; }
    int Index() const { return index_; }    // row among its siblings
    int Count() const { return count_; }    // number of children
    uint32_t Number() const { return number_; } // order of creation since the last Clear
    bool Expanded() const { return expanded_; }
    int Level() const;

private:
    friend class TTreeNodes;
    TTreeNode* firstChild_ = nullptr;
    TTreeNode* nextSibling_ = nullptr;
    TTreeNode* parent_ = nullptr;
    TTreeNode* lastChild_ = nullptr;
    TTreeNode* next_ = nullptr; // in pre-order
    TMenuTreeItem data_;
    int index_ = 0;
    int count_ = 0;
    uint32_t number_ = 0;
    uint32_t block_ = 0; // the id block that holds the node's entry
    bool expanded_ = false;

public:
    // Last, so that they fill what the flag leaves of the node's alignment.
    int ImageIndex = -1;
    int SelectedIndex = -1;
    int StateIndex = -1;
};

// What a view of the store needs to hear. Nodes added inside an update
// bracket are announced only by its end.
class TreeObserver {
public:
    virtual void BeginBulkUpdate() = 0; // bracket opens: stop drawing
    virtual void EndBulkUpdate() = 0;   // bracket closes: show the store as it is now, at once
    virtual void BeginInsertNode(const TTreeNode* parent, int row) = 0;
    virtual void EndInsertNode() = 0;
    virtual void NodeExpanded(const TTreeNode& node, bool recursive) = 0;
    virtual void NodeMadeVisible(const TTreeNode& node) = 0;

protected:
    ~TreeObserver() = default;
};

// The tree's node store: owns the nodes and their records.
class TTreeNodes {
public:
    // A menu of real size is far below the default capacity; method 1 over
    // duplicate ids can list the same subtrees again and again, and this turns
    // that growth into an error instead of exhausting memory.
    static constexpr uint32_t kDefaultCapacity = 1u << 26;

    // Nodes per id block: an insertion shifts up to a block of entries, a
    // search pays a little for each block it passes.
    static constexpr uint32_t kDefaultBlockSize = 2048;

    explicit TTreeNodes(uint32_t capacity = kDefaultCapacity, uint32_t blockSize = kDefaultBlockSize);
    ~TTreeNodes();
    TTreeNodes(const TTreeNodes&) = delete;
    TTreeNodes& operator=(const TTreeNodes&) = delete;

    void SetObserver(TreeObserver* observer) { observer_ = observer; }

    // Removes every node and releases its record. Brackets itself, so outside
    // a bracket the emptied view is shown at once.
    void Clear();
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // Appends a node as the last child of parent (last top-level node when
    // parent is none); its text is the record's text.
    TTreeNode* AddChildObject(TTreeNode* parent, TMenuTreeItem data);

    TTreeNode* GetFirstNode() const { return root_.firstChild_; }
    TTreeNode* GetLastTopLevelNode() const { return root_.lastChild_; }
    int TopLevelCount() const { return root_.count_; }
    // The node at an absolute pre-order position; "Invalid index" when there is none.
    TTreeNode* GetNodeFromIndex(int index) const;
    // The node created number-th since the last Clear.
    TTreeNode* NodeByNumber(uint32_t number) const
    {
        return &chunks_[number >> kChunkBits][number & (kChunkSize - 1)];
    }
    uint32_t Count() const { return count_; }

    // The first node in pre-order whose record has the id, or none; adds the
    // number of nodes compared to visited. The ids' digests are scanned in
    // pre-order, many at a time.
    TTreeNode* FindFirst(int32_t menuId, int64_t& visited) const { return FindFirstWith(scan_, menuId, visited); }
    // The same search with the given scan of a block's digests.
    TTreeNode* FindFirstWith(DigestScan scan, int32_t menuId, int64_t& visited) const;

    // Id blocks in use, each of kDefaultBlockSize (or the given) entries.
    uint32_t BlockCount() const { return blocksInUse_; }

    // Expands the node, and with recursive all of its descendants.
    void Expand(TTreeNode* node, bool recursive);
    // Expands the node's ancestors and scrolls the node into view.
    void MakeVisible(TTreeNode* node);

private:
    // 1024 nodes, 112 KiB: below the size malloc maps on its own, where each
    // chunk would take one more page than its nodes.
    static constexpr unsigned kChunkBits = 10;
    static constexpr uint32_t kChunkSize = 1u << kChunkBits;

    // A stretch of the pre-order: the digests of the nodes' ids, scanned by
    // the search, and beside them the nodes' numbers, 6 bytes a node. The
    // free entries form a gap where the last insertion was: loads that add
    // nodes in pre-order, or children in the order of their parents, insert
    // at the gap and move nothing. A full block first passes entries to a
    // neighbour, and only when neither has room are they split into a new block.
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
    // The node's position in its block.
    uint32_t PositionOf(const TTreeNode& node) const;
    // Puts node into the pre-order at position at of block.
    void InsertId(uint32_t block, uint32_t at, TTreeNode& node);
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

    TTreeNode root_; // sentinel parent of the top-level nodes
    std::vector<IdBlock> blocks_; // in order of creation; the pre-order follows next
    std::vector<uint32_t> spareBlocks_; // allocated and not in use
    uint32_t firstBlock_ = kNoBlock;
    uint32_t blocksInUse_ = 0;
    const uint32_t blockSize_;
    const DigestScan scan_;
    std::vector<std::unique_ptr<TTreeNode[]>> chunks_;
    uint32_t count_ = 0;
    const uint32_t capacity_;
    int updateCount_ = 0;
    TreeObserver* observer_ = nullptr;
};

} // namespace quorelly
