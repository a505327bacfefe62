#include "loaders/LoadFrame.h"
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quorelly {

namespace {

// Depth-first with one children statement per item. The results of the
// current path live on an explicit stack, so the depth of the data never
// becomes the depth of the native stack. An item whose id is already on its
// path (the root's 0 included) gets its node but no children statement:
// without that, a cycle in the data would never end. Rows its statements
// never reach are counted after the load by one statement more. With
// opens, the walk also times what a user opening nodes one by one waits
// for: the first top-level item's subtree, then each later node's
// statement and rows.
void LoadDepthFirst(LoadContext& context, const MenuLayout& layout, bool timeOpens)
{
    using Clock = std::chrono::steady_clock;
    LoadFrame frame(context, layout, LoadFrame::Style::PerItem);
    bool pictured = !timeOpens;
    const auto picture = [&] {
        pictured = true;
        context.stats.firstPicture = frame.Elapsed();
        context.stats.firstPictureQueries = context.stats.queries;
    };

    struct Level {
        std::unique_ptr<Query> query;
        TTreeNode* parent = nullptr;
        int32_t parentId = 0;
        int32_t rows = 0;
    };
    // Levels are kept when the path shrinks, so each depth reuses its query.
    std::vector<Level> levels;
    levels.push_back({context.connMenu.CreateQuery(), nullptr, 0, 0});
    std::unordered_set<int32_t> onPath{0};
    std::vector<std::pair<int32_t, int32_t>> lists; // each children statement's id and rows

    frame.OpenStatement(*levels[0].query, std::string(frame.Layout().TopLevelSQL));
    if (levels[0].query->Eof())
        frame.FailNoTopLevel(*levels[0].query);
    frame.Mark(LoadStats::TopLevel);

    size_t depth = 0;
    for (;;) {
        Level& level = levels[depth];
        Query& query = *level.query;
        if (query.Eof()) {
            query.Close();
            // Back at the top level: the first item's subtree stands.
            if (depth == 1 && !pictured)
                picture();
            if (depth == 0)
                break;
            lists.emplace_back(level.parentId, level.rows);
            onPath.erase(level.parentId);
            --depth;
            levels[depth].query->Next();
            continue;
        }
        LoadFrame::Row row = frame.ReadRow(query);
        TTreeNode* node = frame.AddMenuNode(level.parent, row.MenuID, row.ParentID, std::move(row.MenuText));
        ++level.rows;
        if (onPath.contains(row.MenuID)) {
            query.Next();
            continue;
        }
        // The rest of this level waits in memory while the subtree loads, so
        // a file's database holds one statement open, not one per level, and
        // a server's connection, which carries one result at a time, is free
        // for the child's statement.
        query.FetchAll();
        ++depth;
        if (depth == levels.size())
            levels.push_back({context.connMenu.CreateQuery(), nullptr, 0, 0});
        Level& child = levels[depth];
        child.parent = node;
        child.parentId = row.MenuID;
        child.rows = 0;
        onPath.insert(row.MenuID);
        if (pictured && timeOpens) {
            // An open is its statement and all of its rows.
            const Clock::time_point opened = Clock::now();
            frame.OpenStatement(*child.query, frame.Layout().ChildrenSQL(row.MenuID));
            child.query->FetchAll();
            context.stats.opens.push_back(Clock::now() - opened);
        } else {
            frame.OpenStatement(*child.query, frame.Layout().ChildrenSQL(row.MenuID));
        }
    }
    if (!pictured) // no top-level item was walked into
        picture();
    frame.CountLeftOut(*levels[0].query, RowsPlacedOnce(levels[0].rows, lists));
    frame.Mark(LoadStats::Placing);
    frame.Release(nullptr, levels);
    frame.End();
}

} // namespace

void LoadMethod1(LoadContext& context, const MenuLayout& layout) { LoadDepthFirst(context, layout, false); }

void LoadExpand(LoadContext& context, const MenuLayout& layout) { LoadDepthFirst(context, layout, true); }

} // namespace quorelly
