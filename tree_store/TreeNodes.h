#pragma once

#include "IdScan.h"
#include "PreOrderIds.h"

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
    uint32_t block_ = 0; // the id block that holds the node's entry, set by the id index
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

// The tree's node store: owns the nodes, their records and links; the
// pre-order id index beside it serves the parent search.
class TTreeNodes : private PreOrderIds::BlockSlots {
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
    TTreeNode* FindFirst(int32_t menuId, int64_t& visited) const { return FindFirstWith(ids_.Scan(), menuId, visited); }
    // The same search with the given scan of a block's digests.
    TTreeNode* FindFirstWith(DigestScan scan, int32_t menuId, int64_t& visited) const;

    // Id blocks in use, each of kDefaultBlockSize (or the given) entries.
    uint32_t BlockCount() const { return ids_.BlockCount(); }

    // Expands the node, and with recursive all of its descendants.
    void Expand(TTreeNode* node, bool recursive);
    // Expands the node's ancestors and scrolls the node into view.
    void MakeVisible(TTreeNode* node);

private:
    // 1024 nodes, 112 KiB: below the size malloc maps on its own, where each
    // chunk would take one more page than its nodes.
    static constexpr unsigned kChunkBits = 10;
    static constexpr uint32_t kChunkSize = 1u << kChunkBits;

    uint32_t& BlockOf(uint32_t number) override { return NodeByNumber(number)->block_; }

    TTreeNode root_; // sentinel parent of the top-level nodes
    PreOrderIds ids_;
    std::vector<std::unique_ptr<TTreeNode[]>> chunks_;
    uint32_t count_ = 0;
    const uint32_t capacity_;
    int updateCount_ = 0;
    TreeObserver* observer_ = nullptr;
};

} // namespace quorelly
