#include "loaders/LoadFrame.h"
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"

#include <memory>
#include <vector>

namespace quorelly {

namespace {

struct TMenuPosRec {
    int32_t MenuID;
    int32_t ParentID;
    int32_t RecNo; // row of the ascending result, from 1
    bool Added;
};

// Methods 2 and 3: the deeper items' ids and row positions in a list, placed
// in passes; the text is read back from the still-open result by position.
void LoadFromRowPositions(LoadContext& context, const MenuLayout& layout, bool removePlacedBetweenPasses)
{
    LoadFrame frame(context, layout, LoadFrame::Style::List);
    const std::unique_ptr<Query> cursor = context.connMenu.CreateQuery();
    Query& query = *cursor;
    frame.AddTopLevelItems(query);

    query.Close();
    query.SetForwardOnly(false); // the text is read back by position
    frame.OpenStatement(query, std::string(frame.Layout().AscendingSQL));
    std::vector<TMenuPosRec> list;
    int32_t rowNo = 0;
    try {
        while (!query.Eof()) {
            TMenuPosRec entry{0, 0, ++rowNo, false};
            frame.ReadIds(query, entry.MenuID, entry.ParentID);
            list.push_back(entry);
            query.Next();
        }
    } catch (const ValueError& error) {
        frame.FailValue(query, error);
    }
    frame.Mark(LoadStats::List);

    size_t waiting = list.size();
    for (;;) {
        ++frame.Stats().passes;
        TTreeNode* parent = nullptr;
        size_t placed = 0;
        for (TMenuPosRec& entry : list) {
            if (entry.Added)
                continue;
            // The ascending order keeps each parent's children together, so
            // only the first of them pays for a search.
            if (!parent || parent->Data().MenuID != entry.ParentID)
                parent = frame.FindParentNode(entry.ParentID);
            if (!parent)
                continue;
            query.SetRecNo(entry.RecNo);
            LoadFrame::Row row = frame.ReadRow(query);
            frame.AddMenuNode(parent, row.MenuID, row.ParentID, std::move(row.MenuText));
            entry.Added = true;
            ++placed;
        }
        if (placed == 0)
            break;
        waiting -= placed;
        // One sweep keeps the removal linear in the list's length.
        if (removePlacedBetweenPasses && list.size() > placed)
            std::erase_if(list, [](const TMenuPosRec& entry) { return entry.Added; });
    }
    if (waiting > 0) {
        std::vector<int32_t> ids;
        for (const TMenuPosRec& entry : list)
            if (!entry.Added)
                ids.push_back(entry.MenuID);
        frame.LeftOut(std::move(ids));
    }
    frame.Mark(LoadStats::Placing);

    frame.Release(&query, list);
    frame.End();
}

} // namespace

void LoadMethod2(LoadContext& context, const MenuLayout& layout) { LoadFromRowPositions(context, layout, false); }

void LoadMethod3(LoadContext& context, const MenuLayout& layout) { LoadFromRowPositions(context, layout, true); }

} // namespace quorelly
