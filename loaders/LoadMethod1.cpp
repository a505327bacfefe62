#include "loaders/LoadFrame.h"
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace quorelly {

// Depth-first with one children statement per item. The results of the
// current path live on an explicit stack, so the depth of the data never
// becomes the depth of the native stack. An item whose id is already on its
// path (the root's 0 included) gets its node but no children statement:
// without that, a cycle in the data would never end.
void LoadMethod1(LoadContext& context, const MenuLayout& layout)
{
    LoadFrame frame(context, layout, LoadFrame::Style::PerItem);

    struct Level {
        std::unique_ptr<Query> query;
        TTreeNode* parent = nullptr;
        int32_t parentId = 0;
    };
    // Levels are kept when the path shrinks, so each depth reuses its query.
    std::vector<Level> levels;
    levels.push_back({context.connMenu.CreateQuery(), nullptr, 0});
    std::unordered_set<int32_t> onPath{0};

    frame.OpenStatement(*levels[0].query, std::string(layout.TopLevelSQL));
    frame.Mark(LoadStats::TopLevel);

    size_t depth = 0;
    for (;;) {
        Level& level = levels[depth];
        Query& query = *level.query;
        if (query.Eof()) {
            query.Close();
            if (depth == 0)
                break;
            onPath.erase(level.parentId);
            --depth;
            levels[depth].query->Next();
            continue;
        }
        LoadFrame::Row row = frame.ReadRow(query);
        TTreeNode* node = frame.AddMenuNode(level.parent, row.MenuID, row.ParentID, std::move(row.MenuText));
        if (onPath.contains(row.MenuID)) {
            query.Next();
            continue;
        }
        // The rest of this level waits in memory while the subtree loads, so
        // SQLite holds one statement open, not one per level, and a server's
        // connection, which carries one result at a time, is free for the
        // child's statement.
        query.FetchAll();
        ++depth;
        if (depth == levels.size())
            levels.push_back({context.connMenu.CreateQuery(), nullptr, 0});
        Level& child = levels[depth];
        child.parent = node;
        child.parentId = row.MenuID;
        onPath.insert(row.MenuID);
        frame.OpenStatement(*child.query, layout.ChildrenSQL(row.MenuID));
    }
    frame.Mark(LoadStats::Placing);
    frame.Release(nullptr, levels);
    frame.End();
}

} // namespace quorelly
