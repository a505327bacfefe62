#include "loaders/LoadFrame.h"
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"

#include <memory>
#include <vector>

namespace quorelly {

namespace {

struct TQryMenuRec {
    int32_t MenuID;
    int32_t ParentID;
    std::string MenuText;
};

} // namespace

// Whole records from one descending statement, walked from the list's end so
// that the items come in ascending order; placed entries leave the list.
void LoadMethod4(LoadContext& context, const MenuLayout& layout)
{
    LoadFrame frame(context, layout, LoadFrame::Style::List);
    const std::unique_ptr<Query> cursor = context.connMenu.CreateQuery();
    Query& query = *cursor;
    frame.AddTopLevelItems(query);

    query.Close();
    frame.OpenStatement(query, std::string(frame.Layout().DescendingSQL)); // read once, front to back
    std::vector<TQryMenuRec> list;
    try {
        while (!query.Eof()) {
            LoadFrame::Row row = frame.ReadRow(query);
            list.push_back({row.MenuID, row.ParentID, std::move(row.MenuText)});
            query.Next();
        }
    } catch (const ValueError& error) {
        frame.FailValue(query, error);
    }
    frame.Mark(LoadStats::List);

    LoadStats& stats = frame.Stats();
    for (;;) {
        ++stats.passes;
        TTreeNode* parent = nullptr;
        TTreeNode* next = nullptr; // the node that followed the last parent found
        size_t placed = 0;
        // Deleting entry i while walking down leaves the indexes below it as
        // they are; the entries that stay are gathered at the list's end and
        // the rest cut off once after the pass, so a pass stays linear.
        // Entries from firstKept on are the ones still waiting.
        size_t firstKept = list.size();
        for (size_t i = list.size(); i-- > 0;) {
            TQryMenuRec& entry = list[i];
            // Keep the parent of the entry before when it is this one's too.
            const bool sameParent = parent && parent->Data().MenuID == entry.ParentID;
            if (!sameParent) {
                if (parent && next && next->Data().MenuID == entry.ParentID) {
                    parent = next;
                    next = nullptr;
                    ++stats.candidateHits;
                } else {
                    parent = frame.FindParentNode(entry.ParentID, &next);
                }
            }
            if (!parent) {
                if (--firstKept != i)
                    list[firstKept] = std::move(entry);
                continue;
            }
            frame.AddMenuNode(parent, entry.MenuID, entry.ParentID, std::move(entry.MenuText));
            ++placed;
        }
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(firstKept));
        if (placed == 0)
            break;
    }
    if (!list.empty()) {
        std::vector<int32_t> ids;
        for (const TQryMenuRec& entry : list)
            ids.push_back(entry.MenuID);
        frame.LeftOut(std::move(ids));
    }
    frame.Mark(LoadStats::Placing);

    frame.Release(&query, list);
    frame.End();
}

} // namespace quorelly
