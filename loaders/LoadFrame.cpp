#include "LoadFrame.h"

#include "ElapsedFormat.h"
#include "Connection.h"
#include "MenuLayout.h"
#include "Query.h"

namespace quorelly {

const char* PhaseName(LoadStats::Phase phase)
{
    static const char* const names[LoadStats::PhaseCount] = {"open",    "clear",   "top_level", "list",  "placing",
                                                             "release", "expand", "repaint",   "close"};
    return names[phase];
}

LoadFrame::ClearOrder LoadFrame::ListMethodClearOrder(const MenuLayout& layout)
{
    return layout.Type == MenuType::Simple ? ClearOrder::BeginThenClear : ClearOrder::ClearThenBegin;
}

LoadFrame::LoadFrame(LoadContext& context, const MenuLayout& layout, ClearOrder order, bool closesConnection)
    : context_(context), layout_(layout), closesConnection_(closesConnection), start_(Clock::now()), lastMark_(start_)
{
    context_.stats = LoadStats{};
    if (!context_.connMenu.Connected())
        context_.connMenu.Open();
    context_.connMenu.BeginRead();
    Mark(LoadStats::Open);
    if (order == ClearOrder::ClearThenBegin) {
        context_.Items.Clear();
        context_.Items.BeginUpdate();
    } else {
        context_.Items.BeginUpdate();
        context_.Items.Clear();
    }
    bracketOpen_ = true;
    Mark(LoadStats::Clear);
}

LoadFrame::~LoadFrame()
{
    if (reported_)
        return;
    context_.connMenu.EndRead();
    if (bracketOpen_)
        context_.Items.EndUpdate();
    if (closesConnection_)
        context_.connMenu.Close();
}

void LoadFrame::Mark(LoadStats::Phase phase)
{
    const Clock::time_point now = Clock::now();
    context_.stats.phase[phase] += now - lastMark_;
    lastMark_ = now;
}

void LoadFrame::OpenStatement(Query& query, std::string sql)
{
    query.SetSQL(std::move(sql));
    query.Open();
    ++context_.stats.queries;
}

LoadFrame::Row LoadFrame::ReadRow(Query& query) const
{
    Row row;
    row.ParentID = query.FieldByName(layout_.ParentColumn).AsInteger();
    row.MenuID = query.FieldByName(layout_.IdColumn).AsInteger();
    row.MenuText = query.FieldByName(layout_.TextColumn).AsString();
    return row;
}

void LoadFrame::ReadIds(Query& query, int32_t& menuId, int32_t& parentId) const
{
    parentId = query.FieldByName(layout_.ParentColumn).AsInteger();
    menuId = query.FieldByName(layout_.IdColumn).AsInteger();
}

void LoadFrame::AddTopLevelItems(Query& query)
{
    query.SetForwardOnly(true);
    OpenStatement(query, std::string(layout_.TopLevelSQL));
    while (!query.Eof()) {
        Row row = ReadRow(query);
        AddMenuNode(nullptr, row.MenuID, row.ParentID, std::move(row.MenuText));
        ++count;
        query.Next();
    }
    Mark(LoadStats::TopLevel);
}

void LoadFrame::CloseConnection() { context_.connMenu.Close(); }

void LoadFrame::FinishTree()
{
    // Every statement has run by now.
    context_.connMenu.EndRead();
    TTreeNodes& items = context_.Items;
    items.Expand(items.GetNodeFromIndex(0), true);
    items.MakeVisible(items.GetFirstNode());
    Mark(LoadStats::Expand);
    bracketOpen_ = false;
    items.EndUpdate();
    Mark(LoadStats::Repaint);
}

void LoadFrame::ReportResult()
{
    const Clock::duration elapsed = Clock::now() - start_;
    context_.stats.elapsed = elapsed;
    reported_ = true;
    context_.result.ShowResult(FormatElapsed(elapsed, context_.result.TimeSeparator()), FormatCount(count));
}

} // namespace quorelly
