#include "LoadFrame.h"
#include "Loaders.h"
#include "Connection.h"
#include "MenuLayout.h"
#include "Query.h"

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
    LoadFrame frame(context, layout, LoadFrame::ListMethodClearOrder(layout), true);
    const std::unique_ptr<Query> cursor = context.connMenu.CreateQuery();
    Query& query = *cursor;
    frame.AddTopLevelItems(query);

    query.Close();
    frame.OpenStatement(query, std::string(layout.DescendingSQL)); // read once, front to back
    std::vector<TQryMenuRec> list;
    while (!query.Eof()) {
        LoadFrame::Row row = frame.ReadRow(query);
        list.push_back({row.MenuID, row.ParentID, std::move(row.MenuText)});
        query.Next();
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
        size_t kept = list.size();
        for (size_t i = list.size(); i-- > 0;) {
            TQryMenuRec& entry = list[i];
            if (!parent) {
                parent = frame.FindParentNode(entry.ParentID, &next);
            } else if (parent->Data().MenuID == entry.ParentID) {
                // same parent as the entry before
            } else if (next && next->Data().MenuID == entry.ParentID) {
                parent = next;
                next = nullptr;
                ++stats.candidateHits;
            } else {
                parent = frame.FindParentNode(entry.ParentID, &next);
            }
            if (!parent) {
                if (--kept != i)
                    list[kept] = std::move(entry);
                continue;
            }
            frame.AddMenuNode(parent, entry.MenuID, entry.ParentID, std::move(entry.MenuText));
            ++frame.count;
            ++placed;
        }
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(kept));
        if (placed == 0)
            break;
    }
    frame.Mark(LoadStats::Placing);

    query.Close();
    frame.CloseConnection();
    list.clear();
    list.shrink_to_fit();
    frame.Mark(LoadStats::Release);

    frame.FinishTree();
    frame.ReportResult();
}

} // namespace quorelly
