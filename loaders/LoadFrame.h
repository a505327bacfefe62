#pragma once

#include "LoadContext.h"
#include "LoadStats.h"
#include "TreeNodes.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace quorelly {

struct MenuLayout;
class Query;

// The steps every method shares: timing, the connection, the update bracket,
// adding nodes, the parent search, finishing and reporting. Constructing a
// frame starts the load; a frame destroyed before Report (an error) still
// closes the update bracket and, where the method would have, the connection.
class LoadFrame {
    using Clock = std::chrono::steady_clock;

public:
    enum class ClearOrder { ClearThenBegin, BeginThenClear };

    // Methods 2 to 4 open the bracket first on the simple layout, keeping the
    // previous tree on screen; everywhere else the tree is cleared first.
    static ClearOrder ListMethodClearOrder(const MenuLayout& layout);

    LoadFrame(LoadContext& context, const MenuLayout& layout, ClearOrder order, bool closesConnection);
    ~LoadFrame();
    LoadFrame(const LoadFrame&) = delete;
    LoadFrame& operator=(const LoadFrame&) = delete;

    const MenuLayout& Layout() const { return layout_; }
    TTreeNodes& Items() { return context_.Items; }
    LoadStats& Stats() { return context_.stats; }

    // Opens the query on a statement and counts it.
    void OpenStatement(Query& query, std::string sql);

    struct Row {
        int32_t MenuID;
        int32_t ParentID;
        std::string MenuText;
    };
    // Reads the current row: parent id, item id, then text.
    Row ReadRow(Query& query) const;
    // Reads only the two ids, parent id first.
    void ReadIds(Query& query, int32_t& menuId, int32_t& parentId) const;

    TTreeNode* AddMenuNode(TTreeNode* parent, int32_t menuId, int32_t parentId, std::string menuText)
    {
        TTreeNode* node = context_.Items.AddChildObject(parent, TMenuTreeItem{menuId, parentId, std::move(menuText)});
        node->ImageIndex = 0;
        node->SelectedIndex = 1;
        node->StateIndex = -1;
        return node;
    }

    // The first node in pre-order whose record has the id, or none. With
    // successor, also the found node's pre-order successor at this moment.
    TTreeNode* FindParentNode(int32_t parentId, TTreeNode** successor = nullptr)
    {
        // Two clock reads per search are nothing next to a walk of the tree,
        // and they let the report say what the searches cost.
        const Clock::time_point start = Clock::now();
        TTreeNode* node = context_.Items.FindFirst(parentId, context_.stats.visits);
        context_.stats.search += Clock::now() - start;
        ++context_.stats.searches;
        if (node && successor)
            *successor = node->GetNext();
        return node;
    }

    // Opens the top-level statement on the query and adds one top-level node
    // per row (methods 2 to 4; method 1 interleaves its children).
    void AddTopLevelItems(Query& query);

    // Attributes the time since the last mark to a phase of the load.
    void Mark(LoadStats::Phase phase);

    // Closes the connection (methods 2 to 4 in their release step).
    void CloseConnection();
    // Expands the first node with all of its descendants, shows it, and ends
    // the update bracket; "Invalid index" when the tree is empty.
    void FinishTree();
    // Writes the elapsed time and the count to the result sink.
    void ReportResult();

    int32_t count = 0;

private:

    LoadContext& context_;
    const MenuLayout& layout_;
    const bool closesConnection_;
    Clock::time_point start_;
    Clock::time_point lastMark_;
    bool bracketOpen_ = false;
    bool reported_ = false;
};

} // namespace quorelly
