/*
 * Builds from a menu's rows the multisets of records that a load has to place, then compares them
 * with the nodes a loader left in the tree. The constructor fills topRows and byParent; CheckLoad
 * runs the shape check and then the one placement check that fits the method. A mismatch is
 * appended to failures, not thrown, so one call can report several and the caller has to look
 * there afterwards. Multisets leave sibling order open while still counting duplicates.
 */
#include "tests/support/MenuChecks.h"

#include "loaders/ElapsedFormat.h"

namespace quorelly {

namespace {

Record RecordOf(const TMenuTreeItem& item) { return {item.MenuID, item.ParentID, item.MenuText}; }

std::multiset<Record> Children(const TTreeNode* first)
{
    std::multiset<Record> records;
    for (const TTreeNode* c = first; c; c = c->NextSibling())
        records.insert(RecordOf(c->Data()));
    return records;
}

} // namespace

MenuChecker::MenuChecker(const std::vector<MenuRow>& rows)
{
    for (const MenuRow& row : rows) {
        if (!row.parent)
            continue;
        const Record record{static_cast<int32_t>(row.id.value_or(0)), static_cast<int32_t>(*row.parent),
                            row.text.value_or("")};
        // A row under 0 goes into both containers, which is why CheckPlacedOnce starts from
        // topRows and skips parent 0 in byParent.
        byParent[static_cast<int32_t>(*row.parent)].insert(record);
        if (*row.parent == 0)
            topRows.insert(record);
    }
}

void MenuChecker::CheckShape(const std::string& where, const LoadRunner& run)
{
    const TTreeNodes& items = run.items;
    uint32_t nodes = 0;
    for (const TTreeNode* n = items.GetFirstNode(); n; n = n->GetNext()) {
        ++nodes;
        const int32_t expectedParent = n->Parent() ? n->Parent()->Data().MenuID : 0;
        if (n->Data().ParentID != expectedParent)
            Fail(where, "node " + std::to_string(n->Data().MenuID) + " has ParentID "
                            + std::to_string(n->Data().ParentID) + " under " + std::to_string(expectedParent));
    }
    if (nodes != items.Count())
        Fail(where, "the tree holds " + std::to_string(nodes) + " of the store's " + std::to_string(items.Count()));
    if (run.count != FormatCount(static_cast<int>(nodes)))
        Fail(where, "count '" + run.count + "' for " + std::to_string(nodes) + " nodes");
    if (items.UpdateCount() != 0)
        Fail(where, "update bracket left open");
}

void MenuChecker::CheckMethod1(const std::string& where, const TTreeNodes& items)
{
    if (Children(items.GetFirstNode()) != topRows)
        Fail(where, "top level differs from the rows under 0");
    for (const TTreeNode* n = items.GetFirstNode(); n; n = n->GetNext()) {
        const int32_t id = n->Data().MenuID;
        // With rows 1 under 0, 2 under 1 and 1 under 2, the tree runs 1, 2, 1: the lower 1 finds
        // its id on its path, so it must have no children, which ends the cycle.
        bool onPath = id == 0;
        for (const TTreeNode* p = n->Parent(); p && !onPath; p = p->Parent())
            onPath = p->Data().MenuID == id;
        const auto rows = byParent.find(id);
        const std::multiset<Record> expected = onPath || rows == byParent.end() ? std::multiset<Record>{} : rows->second;
        if (Children(n->FirstChild()) != expected)
            Fail(where, "children of node " + std::to_string(id) + " differ from its rows");
    }
}

void MenuChecker::CheckPlacedOnce(const std::string& where, const TTreeNodes& items)
{
    std::multiset<Record> placed;
    // A set, so two placed nodes with the same id still add that parent's rows to expected just
    // once. With rows 1 under 0, 2 under 1 and 3 under 9, expected holds 1 and 2; 3 stays out
    // because no node carries 9.
    std::set<int32_t> ids;
    for (const TTreeNode* n = items.GetFirstNode(); n; n = n->GetNext()) {
        placed.insert(RecordOf(n->Data()));
        ids.insert(n->Data().MenuID);
    }
    std::multiset<Record> expected = topRows;
    for (const auto& [parent, rows] : byParent)
        if (parent > 0 && ids.contains(parent))
            expected.insert(rows.begin(), rows.end());
    if (placed != expected)
        Fail(where, "placed " + std::to_string(placed.size()) + " rows, expected " + std::to_string(expected.size()));
}

void MenuChecker::CheckLoad(const std::string& where, int method, const LoadRunner& run)
{
    CheckShape(where, run);
    if (method == 1)
        CheckMethod1(where, run.items);
    else
        CheckPlacedOnce(where, run.items);
}

} // namespace quorelly
