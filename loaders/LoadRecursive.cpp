// The command line's recursive strategy: one statement returns the menu in
// tree order with each row's depth, and each row goes under the node the
// current path holds one level up.
#include "loaders/LoadFrame.h"
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quorelly {

namespace {

struct Level {
    TTreeNode* node;
    int32_t id;
    int32_t children; // rows read under this node
};

} // namespace

void LoadRecursive(LoadContext& context, const MenuLayout& layout)
{
    LoadFrame frame(context, layout, LoadFrame::Style::Walk);
    TreeOrderStatement statement = context.connMenu.TreeOrder(frame.Layout());
    if (statement.sql.empty())
        throw std::runtime_error("recursive: " + statement.missing);

    const std::unique_ptr<Query> cursor = context.connMenu.CreateQuery();
    Query& query = *cursor;
    query.SetForwardOnly(true);
    frame.OpenStatement(query, std::move(statement.sql));
    if (query.Eof())
        frame.FailNoTopLevel(query);
    frame.Mark(LoadStats::TopLevel);

    std::vector<Level> path;                        // the node at each depth of the current row's path
    std::vector<std::pair<int32_t, int32_t>> lists; // each walked parent's id and children read
    int64_t topLevel = 0;
    const auto leave = [&lists](const Level& level) {
        if (level.children > 0)
            lists.emplace_back(level.id, level.children);
    };
    try {
        while (!query.Eof()) {
            const auto depth = static_cast<size_t>(query.FieldByName(kTreeDepthColumn).AsInteger());
            if (depth > path.size())
                throw std::runtime_error("recursive: the statement read a row at depth " + std::to_string(depth)
                                         + " below a path of " + std::to_string(path.size()));
            while (path.size() > depth) {
                leave(path.back());
                path.pop_back();
            }
            LoadFrame::Row row = frame.ReadRow(query);
            TTreeNode* parent = nullptr;
            if (depth == 0)
                ++topLevel;
            else {
                parent = path.back().node;
                ++path.back().children;
            }
            TTreeNode* node = frame.AddMenuNode(parent, row.MenuID, row.ParentID, std::move(row.MenuText));
            path.push_back({node, row.MenuID, 0});
            query.Next();
        }
    } catch (const ValueError& error) {
        frame.FailValue(query, error);
    }
    for (const Level& level : path)
        leave(level);
    query.Close();
    frame.CountLeftOut(query, RowsPlacedOnce(topLevel, lists));
    frame.Mark(LoadStats::Placing);
    frame.Release(&query, path, lists);
    frame.End();
}

} // namespace quorelly
