/*
 * Loads a menu into the tree from two statements, then retries the rows whose parent came too
 * late. Top-level rows seed a map from id to node, and every placed row joins it so that it can
 * take children. The frame opens the connection, clears the tree and reports, so End comes last.
 */
#include "loaders/Floor.h"

#include "loaders/LoadFrame.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"

#include <unordered_map>
#include <memory>
#include <vector>

namespace quorelly {

void LoadFloor(LoadContext& context, const MenuLayout& layout)
{
    LoadFrame frame(context, layout, LoadFrame::Style::Floor);
    std::unordered_map<int32_t, TTreeNode*> byId;
    const std::unique_ptr<Query> cursor = context.connMenu.CreateQuery();
    Query& query = *cursor;
    query.SetForwardOnly(true); // read once, front to back

    frame.OpenStatement(query, std::string(frame.Layout().TopLevelSQL));
    while (!query.Eof()) {
        LoadFrame::Row row = frame.ReadRow(query);
        TTreeNode* node = frame.AddMenuNode(nullptr, row.MenuID, row.ParentID, std::move(row.MenuText));
        // For a repeated id emplace keeps the first node, and the children go to that one.
        byId.emplace(row.MenuID, node);
        query.Next();
    }
    frame.Mark(LoadStats::TopLevel);

    query.Close();
    frame.OpenStatement(query, std::string(frame.Layout().AscendingSQL));
    std::vector<LoadFrame::Row> waiting;
    while (!query.Eof()) {
        LoadFrame::Row row = frame.ReadRow(query);
        if (const auto parent = byId.find(row.ParentID); parent != byId.end()) {
            TTreeNode* node = frame.AddMenuNode(parent->second, row.MenuID, row.ParentID, std::move(row.MenuText));
            byId.emplace(row.MenuID, node);
            } else {
            waiting.push_back(std::move(row));
        }
        query.Next();
    }
    ++frame.Stats().passes;
    while (!waiting.empty()) {
        ++frame.Stats().passes;
        const size_t before = waiting.size();
        // A row placed here can serve the rows after it in the same pass. With 7 under 9 ahead of
        // 9 under 12, and 12 placed, 9 is placed now and 7 in the next pass.
        std::erase_if(waiting, [&](LoadFrame::Row& row) {
            const auto parent = byId.find(row.ParentID);
            if (parent == byId.end())
                return false;
            TTreeNode* node = frame.AddMenuNode(parent->second, row.MenuID, row.ParentID, std::move(row.MenuText));
            byId.emplace(row.MenuID, node);
                return true;
        });
        // A pass that places nothing leaves the map unchanged, so another would never end the
        // loop.
        if (waiting.size() == before)
            break;
    }
    frame.Stats().unplaced = static_cast<int64_t>(waiting.size());
    frame.Mark(LoadStats::Placing);

    frame.Release(&query, byId, waiting);
    frame.End();
}

} // namespace quorelly
