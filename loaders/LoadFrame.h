#pragma once

#include "loaders/LoadContext.h"
#include "loaders/LoadStats.h"
#include "menu_source/MenuLayout.h"
#include "tree_store/TreeNodes.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorelly {

class Query;
class ValueError;

// Rows placed by a walk of children statements, each row once: the top
// level and one list per id (the id and its rows). An id listed again (a
// duplicate id elsewhere in the tree) placed the same rows again, as every
// statement reads the same snapshot. Sorts the lists.
int64_t RowsPlacedOnce(int64_t topLevel, std::vector<std::pair<int32_t, int32_t>>& lists);

// The steps every method shares: timing, the connection, the update bracket,
// adding nodes, the parent search, finishing and reporting. Constructing a
// frame starts the load; a frame destroyed before Report (an error) still
// closes the update bracket and, where the method would have, the connection.
class LoadFrame {
    using Clock = std::chrono::steady_clock;

public:
    // How a loader reads: method 1 a statement per item, methods 2 to 4 a
    // list from one statement; the floor reads lists too but keeps the
    // previous tree off screen on every layout. A walk reads one statement
    // in tree order and keeps no list; its steps are the lists'.
    enum class Style { PerItem, List, Walk, Floor };
    enum class ClearOrder { ClearThenBegin, BeginThenClear };
    enum class ConnectionClose { Never, AfterRelease, AfterFinish };
    struct Rules {
        ClearOrder order;
        ConnectionClose close;
    };
    // The one place that says how the loaders differ in the frame's steps:
    // methods 2 to 4 open the bracket first on the simple layout, keeping the
    // previous tree on screen, and close the connection as they release
    // their lists; method 1 keeps it open on the simple layout and closes it
    // after the tree is finished on the complex one.
    static Rules RulesFor(Style style, const MenuLayout& layout);

    LoadFrame(LoadContext& context, const MenuLayout& layout, Style style);
    ~LoadFrame();
    LoadFrame(const LoadFrame&) = delete;
    LoadFrame& operator=(const LoadFrame&) = delete;

    // The layout the load reads, its statements as the open connection
    // writes them: every statement a method runs comes from here.
    const MenuLayout& Layout() const { return layout_; }
    TTreeNodes& Items() { return context_.Items; }
    // Since the load began, its connection's opening included.
    std::chrono::nanoseconds Elapsed() const { return Clock::now() - start_; }
    LoadStats& Stats() { return context_.stats; }

    // Opens the query on a statement and counts it. On a user layout the
    // first statement's columns are checked against the layout's.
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
    // A value no rule reads, met on the query's current row: throws it again
    // naming the row by its id, unless the id itself is what failed. Caught
    // around a method's reading loop, so no row pays for it.
    [[noreturn]] void FailValue(Query& query, const ValueError& error) const;

    // Adds the node and counts it.
    TTreeNode* AddMenuNode(TTreeNode* parent, int32_t menuId, int32_t parentId, std::string menuText)
    {
        TTreeNode* node = context_.Items.AddChildObject(parent, TMenuTreeItem{menuId, parentId, std::move(menuText)});
        node->ImageIndex = 0;
        node->SelectedIndex = 1;
        node->StateIndex = -1;
        ++count;
        return node;
    }

    // The first node in pre-order whose record has the id, or none. With
    // successor, also the found node's pre-order successor at this moment.
    TTreeNode* FindParentNode(int32_t parentId, TTreeNode** successor = nullptr)
    {
        // Two clock reads per search are nothing next to a walk of the tree,
        // and they let the report say what the searches cost. The successor
        // is part of the search it serves, in its time as well.
        const Clock::time_point start = Clock::now();
        TTreeNode* node = context_.Items.FindFirst(parentId, context_.stats.visits);
        if (node && successor)
            *successor = node->GetNext();
        context_.stats.search += Clock::now() - start;
        ++context_.stats.searches;
        return node;
    }

    // Opens the top-level statement on the query and adds one top-level node
    // per row (methods 2 to 4; method 1 interleaves its children).
    void AddTopLevelItems(Query& query);

    // The top-level statement on the query found no row: "Invalid index", as
    // the empty tree would end, with a detail saying what was looked for and
    // what the table holds instead. One statement more, on this path only.
    [[noreturn]] void FailNoTopLevel(Query& query);

    // Methods 2 to 4: the ids of the rows read and never placed, in any order.
    void LeftOut(std::vector<int32_t> ids);
    // Method 1: its statements cannot tell which rows they never reached, so
    // one count of the rows the lists would read, less the rows it placed,
    // says how many.
    void CountLeftOut(Query& query, int64_t placed);

    // Attributes the time since the last mark to a phase of the load.
    void Mark(LoadStats::Phase phase);

    // Releases what the load made, in this order: the query (if any), the
    // connection where the method closes it here, the lists.
    template <typename... Lists>
    void Release(Query* query, Lists&... lists)
    {
        ReleaseQuery(query);
        ((lists = Lists{}), ...);
        Mark(LoadStats::Release);
    }

    // Finishes the tree, closes the connection where the method closes it
    // last, and reports the result.
    void End();

    int32_t count = 0;

private:
    void ReleaseQuery(Query* query);
    // Expands the first node with all of its descendants, shows it, and ends
    // the update bracket; "Invalid index" when the tree is empty.
    void FinishTree();
    // Writes the elapsed time and the count to the result sink.
    void ReportResult();
    // After a failed first statement on a user layout: throws naming a
    // column the table lacks, if it lacks one.
    void DescribeColumns(Query& query);

    LoadContext& context_;
    MenuLayout layout_; // its statements as the connection writes them
    const Rules rules_;
    Clock::time_point start_;
    Clock::time_point lastMark_;
    bool bracketOpen_ = false;
    bool reported_ = false;
    bool columnsChecked_ = false;
};

} // namespace quorelly
