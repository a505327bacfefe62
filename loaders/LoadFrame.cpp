/*
 * Carries the steps that loads of a menu tree share: opening the connection, clearing the tree,
 * running statements, timing phases, cleaning up and reporting. The constructor begins the read
 * and opens the tree's update bracket; the loader then runs its statements and adds nodes, calls
 * Release, and calls End. Timings and counts gather in the context's stats, which each new frame
 * resets. If an exception cuts the load short, the destructor does the closing that End did not
 * reach.
 */
#include "loaders/LoadFrame.h"

#include "loaders/DetailedError.h"
#include "loaders/ElapsedFormat.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"
#include "menu_source/UserLayout.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace quorelly {

// The phase is used as an index without a check, so the names must stand in the enum's order, and
// PhaseCount itself is out of range.
const char* PhaseName(LoadStats::Phase phase)
{
    static const char* const names[LoadStats::PhaseCount] = {"open",    "clear",   "top_level", "list",  "placing",
                                                             "release", "expand", "repaint",   "close"};
    return names[phase];
}

// With unplaced 3 and the ids 4 and 9 the text ends in ": ids 4, 9, ...", the dots standing for
// the row not listed. Where rows were only counted, the id list is empty and the text stops after
// the reason.
std::string LeftOutText(const LoadStats& stats)
{
    if (stats.unplaced == 0)
        return {};
    std::string text = stats.unplaced == 1 ? std::string("1 row was left out")
                                           : std::to_string(stats.unplaced) + " rows were left out";
    text += " (no parent in the menu, or in a cycle)";
    const std::vector<int32_t>& ids = stats.unplacedIds;
    for (size_t i = 0; i < ids.size(); ++i)
        text += (i > 0 ? ", " : ids.size() == 1 ? ": id " : ": ids ") + std::to_string(ids[i]);
    if (!ids.empty() && static_cast<int64_t>(ids.size()) < stats.unplaced)
        text += ", ...";
    return text;
}

namespace {

std::string Rows(int64_t count) { return std::to_string(count) + (count == 1 ? " row" : " rows"); }

} // namespace

LoadFrame::Rules LoadFrame::RulesFor(Style style, const MenuLayout& layout)
{
    const bool simple = layout.Type == MenuType::Simple;
    switch (style) {
    case Style::PerItem:
        return {ClearOrder::ClearThenBegin, simple ? ConnectionClose::Never : ConnectionClose::AfterFinish};
    case Style::List:
    case Style::Walk:
        return {simple ? ClearOrder::BeginThenClear : ClearOrder::ClearThenBegin, ConnectionClose::AfterRelease};
    case Style::Floor:
        break;
    }
    return {ClearOrder::ClearThenBegin, ConnectionClose::AfterRelease};
}

LoadFrame::LoadFrame(LoadContext& context, const MenuLayout& layout, Style style)
    : context_(context), rules_(RulesFor(style, layout)), start_(Clock::now()), lastMark_(start_)
{
    const ClearOrder order = rules_.order;
    context_.stats = LoadStats{};
    if (!context_.connMenu.Connected())
        context_.connMenu.Open();
    // From here on the frame uses this copy, not the caller's layout, so that its statements suit
    // the connection in use.
    layout_ = context_.connMenu.Statements(layout);
    // A connection kept open from an earlier load may not hold this
    // layout's table yet.
    context_.connMenu.Prepare(layout_);
    context_.connMenu.BeginRead();
    Mark(LoadStats::Open);
    // The tree is first touched here, so an exception from the connection steps above leaves the
    // previous tree standing.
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
    // Once the result is reported, End has done all the closing. Before that, EndRead may run here
    // a second time, as FinishTree and DescribeColumns call it too.
    if (reported_)
        return;
    context_.connMenu.EndRead();
    if (bracketOpen_)
        context_.Items.EndUpdate();
    if (rules_.close != ConnectionClose::Never)
        context_.connMenu.Close();
}

void LoadFrame::Mark(LoadStats::Phase phase)
{
    const Clock::time_point now = Clock::now();
    // Adding lets a phase be marked more than once. As each mark starts where the last one ended,
    // the phases together cover the time from the start to the latest mark without gaps.
    context_.stats.phase[phase] += now - lastMark_;
    lastMark_ = now;
}

// The column check runs until one statement has passed it; later statements skip it. A statement
// is counted only after its Open succeeds.
void LoadFrame::OpenStatement(Query& query, std::string sql)
{
    query.SetSQL(std::move(sql));
    if (columnsChecked_) {
        query.Open();
        ++context_.stats.queries;
        return;
    }
    // The first statement: every column the statements name must be in the
    // result, also where the database took a missing one for something else
    // (a quoted name as a string). On a table of the user's own, a column
    // named wrong is told with the columns the table has.
    try {
        query.Open();
    } catch (const std::runtime_error&) {
        if (layout_.Type == MenuType::User)
            DescribeColumns(query);
        // Reached when DescribeColumns found no missing column or could not read the table, and
        // for built-in layouts; the first error goes on with its own type.
        throw;
    }
    ++context_.stats.queries;
    RequireLayoutColumns(layout_, query.ColumnNames());
    columnsChecked_ = true;
}

void LoadFrame::DescribeColumns(Query& query)
{
    // Only where the table itself can be read: otherwise the first error says
    // more.
    std::vector<std::string> columns;
    try {
        // A failed statement may have ended the read snapshot's use.
        context_.connMenu.EndRead();
        query.Close();
        query.SetSQL(layout_.ColumnsSQL);
        query.Open();
        columns = query.ColumnNames();
        query.Close();
    } catch (const std::runtime_error&) {
        return;
    }
    // Stands outside the try block, so that the error naming a missing column is not swallowed
    // with those of the probing statement.
    RequireLayoutColumns(layout_, columns);
}

// Must be called while the query is still on the row that failed, as the id is read from it again.
void LoadFrame::FailValue(Query& query, const ValueError& error) const
{
    // Throws the id's own error when the id is what failed.
    const int32_t id = query.FieldByName(layout_.IdColumn).AsInteger();
    throw ValueError(std::string(error.what()) + " (row with " + layout_.IdColumn + " " + std::to_string(id) + ")");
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

// Leaves the query open at its end; the caller closes it before the next statement.
void LoadFrame::AddTopLevelItems(Query& query)
{
    query.SetForwardOnly(true);
    OpenStatement(query, std::string(layout_.TopLevelSQL));
    if (query.Eof())
        FailNoTopLevel(query);
    try {
        while (!query.Eof()) {
            Row row = ReadRow(query);
            AddMenuNode(nullptr, row.MenuID, row.ParentID, std::move(row.MenuText));
            query.Next();
        }
    } catch (const ValueError& error) {
        FailValue(query, error);
    }
    Mark(LoadStats::TopLevel);
}

// On a user table whose top level is 0, with two NULL parents among its rows, the detail ends in
// "; 2 rows have NULL (--top-level null)".
void LoadFrame::FailNoTopLevel(Query& query)
{
    const bool user = layout_.Type == MenuType::User;
    const bool nullTop = layout_.NullTopLevel;
    std::string detail = "no top-level item: no row of " + (user ? "\"" + layout_.Table + "\"" : layout_.Table)
                         + " has " + layout_.ParentColumn + (nullTop ? " IS NULL" : " = 0");
    // Only where the table can be counted: otherwise what was looked for is
    // all there is to say.
    try {
        query.Close();
        // The top-level statement has already passed the column check, so this one, which returns
        // total and other instead of the layout's columns, is not held to it.
        OpenStatement(query, layout_.TopLevelMissSQL);
        const int32_t total = query.FieldByName("total").AsInteger();
        const int32_t other = query.FieldByName("other").AsInteger();
        query.Close();
        if (total == 0)
            detail += "; the table has no rows";
        else if (other > 0) {
            detail += "; " + Rows(other) + (other == 1 ? " has " : " have ") + (nullTop ? "0" : "NULL");
            // A built-in table's top level is 0 whatever its rows hold.
            if (user)
                detail += nullTop ? " (--top-level zero)" : " (--top-level null)";
        } else
            detail += "; its " + Rows(total) + (total == 1 ? " has another parent" : " have other parents");
    } catch (const std::runtime_error&) {
    }
    throw DetailedError("Invalid index", detail);
}

void LoadFrame::LeftOut(std::vector<int32_t> ids)
{
    LoadStats& stats = context_.stats;
    // Counted before the list is cut to the ids that are shown.
    stats.unplaced = static_cast<int64_t>(ids.size());
    const auto shown = static_cast<std::ptrdiff_t>(std::min(ids.size(), kShownUnplacedIds));
    // Only the smallest ids, up to the limit, need to be in order, which spares sorting a long
    // list in full.
    std::partial_sort(ids.begin(), ids.begin() + shown, ids.end());
    ids.resize(static_cast<size_t>(shown));
    stats.unplacedIds = std::move(ids);
}

void LoadFrame::CountLeftOut(Query& query, int64_t placed)
{
    OpenStatement(query, layout_.CountSQL);
    const int64_t total = query.FieldByName("total").AsInteger();
    query.Close();
    // Never below zero, even where a source without a read snapshot lets a
    // writer take rows away between the statements.
    context_.stats.unplaced = std::max<int64_t>(0, total - placed);
}

void LoadFrame::ReleaseQuery(Query* query)
{
    // The query closes before its connection. Method 1 passes null, because its queries live in
    // the list that Release empties.
    if (query)
        query->Close();
    if (rules_.close == ConnectionClose::AfterRelease)
        context_.connMenu.Close();
}

void LoadFrame::End()
{
    // The tree is finished before an AfterFinish close, and the report follows both, so the
    // elapsed time includes them.
    FinishTree();
    if (rules_.close == ConnectionClose::AfterFinish) {
        context_.connMenu.Close();
        Mark(LoadStats::Close);
    }
    ReportResult();
}

void LoadFrame::FinishTree()
{
    // Every statement has run by now.
    context_.connMenu.EndRead();
    TTreeNodes& items = context_.Items;
    items.Expand(items.GetNodeFromIndex(0), true);
    items.MakeVisible(items.GetFirstNode());
    Mark(LoadStats::Expand);
    // Cleared before EndUpdate, so that an exception from it does not make the destructor end the
    // bracket twice. An exception from Expand above still finds it set.
    bracketOpen_ = false;
    items.EndUpdate();
    Mark(LoadStats::Repaint);
}

void LoadFrame::ReportResult()
{
    const Clock::duration elapsed = Clock::now() - start_;
    context_.stats.elapsed = elapsed;
    // Set before the sink is called, so an exception from the sink does not start the destructor's
    // cleanup.
    reported_ = true;
    context_.result.ShowResult(FormatElapsed(elapsed, context_.result.TimeSeparator()), FormatCount(count));
}

// Sorting brings lists of the same id together, and only the first of each counts. A top level of
// 2 with the lists (5, 3), (7, 1) and (5, 3) gives 2 + 3 + 1 = 6 rows.
int64_t RowsPlacedOnce(int64_t topLevel, std::vector<std::pair<int32_t, int32_t>>& lists)
{
    std::sort(lists.begin(), lists.end());
    int64_t rows = topLevel;
    for (size_t i = 0; i < lists.size(); ++i)
        if (i == 0 || lists[i].first != lists[i - 1].first)
            rows += lists[i].second;
    return rows;
}

} // namespace quorelly
