/*
 * Turns the measured tables into aligned text, csv, markdown or json. RowCells lays one pair out
 * as cells in the order of kReportColumns, and the formats share those cells: csv and markdown
 * through ReportRecords, json with further fields in seconds, and the text table by picking some
 * columns by name. The text form also adds lines on identical trees, differences, node opening and
 * the fastest method, then a legend. CostsOf derives the per-visit, per-query and remaining costs
 * that the cells show.
 */
#include "cli/BenchReport.h"

#include "cli/BenchFastest.h"
#include "cli/Records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace quorelly {

// Names are matched to RowCells by position alone, so a column added, moved or removed here needs
// the same change there. median_ms, min_ms and max_ms must stay next to each other, because Table
// treats them as one range of indexes.
const std::vector<std::string> kReportColumns = {"menu",         "method",          "items",       "runs",
                                                 "median_ms",    "min_ms",          "max_ms",      "floor_ratio",
                                                 "queries",      "searches",        "visits",      "candidate_hits",
                                                 "unplaced",     "passes",          "search_ms",   "connect_ms",
                                                 "ns_per_visit", "us_per_query",    "other_ms",    "other_ratio",
                                                 "rtt_ms",       "measured_rtt_ms", "round_trips", "estimate_ms",
                                                 "first_picture_ms", "first_picture_queries", "open_node_ms",
                                                 "nodes_opened", "open_all_ms",
                                                 "tree",         "source"};

namespace {

// Rounds to the given number of decimals: 1.23456 with 3 gives "1.235". snprintf keeps within the
// buffer.
std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The first 26 trees get letters, 0 as A and 25 as Z. Later ones get T and their number counted
// from 1, so 26 is T27; the digits keep it apart from the plain T of tree 19.
std::string TreeLabel(int tree)
{
    if (tree < 26)
        return std::string(1, static_cast<char>('A' + tree));
    std::string label(1, 'T');
    label += std::to_string(tree + 1);
    return label;
}

// The floor is the pair without a method. The pointer is into the caller's vector and holds only
// while that is unchanged; it is null when the menu has no floor pair.
const PairResult* FloorOf(const std::vector<PairResult>& pairs, const std::string& menu)
{
    for (const PairResult& pair : pairs)
        if (pair.menu == menu && !pair.method)
            return &pair;
    return nullptr;
}

// The floor's time less its connection, which the costs compare with.
double FloorRest(const std::vector<PairResult>& pairs, const std::string& menu)
{
    // A floor of 12 ms with 2 ms of connecting gives 10. Without a floor the result is 0, which
    // makes CostsOf leave the ratio out.
    const PairResult* floor = FloorOf(pairs, menu);
    return floor ? floor->medianMs - floor->connectMs : 0;
}

// A node's dump line quoted; the end of a tree as it is.
std::string Shown(const std::string& node) { return node == "(end)" ? node : "'" + node + "'"; }

// "TREES DIFFER: simple method 3: 1 node differs from the floor's tree ...".
std::string DifferenceLine(const BenchTable& table, const PairResult& pair)
{
    // The caller must have checked that pair.difference is set. A missing floor is tolerated and
    // counts as 0 nodes.
    const TreeDifference& difference = *pair.difference;
    const PairResult* floor = FloorOf(table.pairs, pair.menu);
    return "TREES DIFFER: " + pair.menu + " " + MethodTitle(pair.method) + ": "
           + std::to_string(difference.nodes) + (difference.nodes == 1 ? " node differs" : " nodes differ")
           + " from the floor's tree (" + std::to_string(pair.items) + " nodes against "
           + std::to_string(floor ? floor->items : 0) + "); first at node " + std::to_string(difference.atNode) + ": "
           + Shown(difference.mine) + " instead of " + Shown(difference.floor) + "\n";
}

// "simple expand: first picture 1.2 ms (12 statements); each node opened
// after it 0.05 ms (median of 9990); every node open 120 ms later".
std::string OpeningLine(const PairResult& pair)
{
    // As with differences, the caller checks that pair.opening is set before asking for the line.
    const PairResult::Opening& o = *pair.opening;
    return pair.menu + " " + MethodLabel(pair.method) + ": first picture " + Fixed(o.firstPictureMs, 3) + " ms ("
           + std::to_string(o.firstPictureStatements) + " statements); each node opened after it "
           + Fixed(o.openNodeMs, 3) + " ms (median of " + std::to_string(o.nodesOpened) + "); every node open "
           + Fixed(o.openAllMs, 3) + " ms later\n";
}

// One row's values by column, text as it is written in csv; nullopt for none.
struct Cell {
    // Numbers are kept already rounded, so a reader of the cell gets no more decimals than csv
    // shows.
    std::string text;
    bool isText = false; // quoted in json
    bool empty = false;  // null in json, blank in csv, "-" in the table
};

// Builds the row in the order of kReportColumns. The floorRest passed in must be that of the
// pair's own menu, since one table can hold several menus with a floor each. A value that was not
// measured becomes an empty cell rather than 0, so the two can be told apart in each format.
std::vector<Cell> RowCells(const BenchTable& table, const PairResult& pair, double floorRest)
{
    const PairCosts costs = CostsOf(pair, floorRest);
    auto number = [](double value, int decimals) { return Cell{Fixed(value, decimals)}; };
    auto integer = [](int64_t value) { return Cell{std::to_string(value)}; };
    const Cell none{"", false, true};
    auto optional = [](const std::optional<double>& value, int decimals) {
        return value ? Cell{Fixed(*value, decimals)} : Cell{"", false, true};
    };
    return {
        Cell{pair.menu, true},
        Cell{MethodLabel(pair.method), true},
        integer(pair.items),
        integer(pair.runs),
        number(pair.medianMs, 4),
        number(pair.minMs, 4),
        number(pair.maxMs, 4),
        number(pair.floorRatio, 3),
        integer(pair.counters.queries),
        integer(pair.counters.searches),
        integer(pair.counters.visits),
        integer(pair.counters.candidateHits),
        integer(pair.counters.unplaced),
        integer(pair.counters.passes),
        number(pair.searchMedianMs, 4),
        number(pair.connectMs, 4),
        optional(costs.nsPerVisit, 3),
        optional(costs.usPerQuery, 3),
        optional(costs.otherMs, 4),
        optional(costs.otherRatio, 3),
        table.link ? number(table.link->rttMs, 3) : none,
        table.link ? number(table.link->measuredMs, 4) : none,
        pair.roundTrips ? integer(*pair.roundTrips) : none,
        optional(pair.estimateMs, 4),
        pair.opening ? number(pair.opening->firstPictureMs, 4) : none,
        pair.opening ? integer(pair.opening->firstPictureStatements) : none,
        pair.opening ? number(pair.opening->openNodeMs, 4) : none,
        pair.opening ? integer(pair.opening->nodesOpened) : none,
        pair.opening ? number(pair.opening->openAllMs, 4) : none,
        Cell{TreeLabel(pair.tree), true},
        Cell{table.source, true},
    };
}

// Empty is tested first, so an empty cell gives no value whatever its isText says.
RecordField FieldOf(const Cell& cell)
{
    return cell.empty    ? RecordField::None()
           : cell.isText ? RecordField::Of(cell.text)
                         : RecordField::NumberOf(cell.text);
}

Records ReportRecords(const std::vector<BenchTable>& tables)
{
    Records records{kReportColumns, {}};
    for (const BenchTable& table : tables)
        for (const PairResult& pair : table.pairs) {
            std::vector<RecordField> row;
            // The floor is looked up anew for each row because the next pair may belong to another
            // menu.
            for (const Cell& cell : RowCells(table, pair, FloorRest(table.pairs, pair.menu)))
                row.push_back(FieldOf(cell));
            records.rows.push_back(std::move(row));
        }
    return records;
}

// Each row with its table's database, and its times in seconds under the
// names hyperfine gives them, so that tools made for its JSON read ours.
std::string Json(const std::vector<BenchTable>& tables, const std::string& dataSource, const JsonError* error)
{
    // The error, if any, is written before the results, and the results array follows in either
    // case, so a stopped bench still gives a complete document with the loads it measured.
    JsonWriter json;
    BeginJsonDocument(json, "bench", dataSource);
    if (error)
        WriteJsonError(json, *error);
    json.Key("results").BeginArray();
    for (const BenchTable& table : tables)
        for (const PairResult& pair : table.pairs) {
            const std::vector<Cell> cells = RowCells(table, pair, FloorRest(table.pairs, pair.menu));
            json.BeginObject();
            json.Key("database").String(table.database);
            // Cell c takes its key from column c, which is where the shared order of RowCells and
            // kReportColumns matters.
            for (size_t c = 0; c < cells.size(); ++c)
                WriteJsonField(json.Key(kReportColumns[c]), FieldOf(cells[c]));
            json.Key("command").String(pair.menu + " " + MethodTitle(pair.method));
            const std::vector<double>& times = pair.timesMs;
            const double count = static_cast<double>(times.size());
            // Mean and deviation are worked out in milliseconds and divided by 1e3 only when
            // written. With no times the loop does not run and the mean stays 0.
            double mean = 0;
            for (const double ms : times)
                mean += ms / count;
            json.Key("mean").Number(mean / 1e3);
            // The sample's, as hyperfine gives it; none from a single run.
            if (times.size() > 1) {
                // For runs of 2 and 4 ms the mean is 3 and the squares sum to 1 + 1 = 2. Divided
                // by 2 - 1, the root is about 1.414 ms, written as about 0.001414 seconds.
                double squares = 0;
                for (const double ms : times)
                    squares += (ms - mean) * (ms - mean);
                json.Key("stddev").Number(std::sqrt(squares / (count - 1)) / 1e3);
            } else {
                json.Key("stddev").Null();
            }
            json.Key("median").Number(pair.medianMs / 1e3);
            json.Key("min").Number(pair.minMs / 1e3);
            json.Key("max").Number(pair.maxMs / 1e3);
            json.Key("times").BeginArray();
            for (const double ms : times)
                json.Number(ms / 1e3);
            json.EndArray();
            json.EndObject();
        }
    json.EndArray();
    json.EndObject();
    return json.Text();
}

std::string Table(const std::vector<BenchTable>& tables)
{
    // The columns a reader compares; csv and json have them all.
    struct Column {
        const char* title;
        size_t cell; // index into RowCells
    };
    // Cells by their csv name, so the table follows when columns change.
    const auto cellOf = [](const char* name) {
        // The name must be spelled as in kReportColumns: one that is not there gives the list's
        // size, an index past the last cell.
        return static_cast<size_t>(std::find(kReportColumns.begin(), kReportColumns.end(), name) - kReportColumns.begin());
    };
    // Titles may differ from the csv names, as x_floor does from floor_ratio. Menu and method must
    // stay the first two, because AlignedRows is told below to left-align two columns.
    std::vector<Column> columns = {{"menu", cellOf("menu")},
                                   {"method", cellOf("method")},
                                   {"items", cellOf("items")},
                                   {"runs", cellOf("runs")},
                                   {"median_ms", cellOf("median_ms")},
                                   {"min_ms", cellOf("min_ms")},
                                   {"max_ms", cellOf("max_ms")},
                                   {"connect_ms", cellOf("connect_ms")},
                                   {"x_floor", cellOf("floor_ratio")},
                                   {"queries", cellOf("queries")},
                                   {"searches", cellOf("searches")},
                                   {"visits", cellOf("visits")},
                                   {"cand_hits", cellOf("candidate_hits")},
                                   {"unplaced", cellOf("unplaced")},
                                   {"ns/visit", cellOf("ns_per_visit")},
                                   {"us/query", cellOf("us_per_query")},
                                   {"rest_x_floor", cellOf("other_ratio")},
                                   {"tree", cellOf("tree")}};
    // One table with a link is enough to give all the tables the two extra columns; pairs without
    // these values show "-" there.
    const bool linked = std::any_of(tables.begin(), tables.end(), [](const BenchTable& t) { return t.link.has_value(); });
    if (linked)
        columns.insert(columns.end(), {{"round_trips", cellOf("round_trips")}, {"est_ms", cellOf("estimate_ms")}});
    // The first and last of the three neighbouring time columns; min_ms is covered by lying
    // between them.
    const size_t firstMs = cellOf("median_ms");
    const size_t lastMs = cellOf("max_ms");
    const size_t estimateMs = cellOf("estimate_ms");
    const size_t connectMs = cellOf("connect_ms");
    std::string out;
    for (const BenchTable& table : tables) {
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> header;
        for (const Column& column : columns)
            header.push_back(column.title);
        rows.push_back(header);
        for (const PairResult& pair : table.pairs) {
            const std::vector<Cell> cells = RowCells(table, pair, FloorRest(table.pairs, pair.menu));
            std::vector<std::string> row;
            for (const Column& column : columns) {
                const Cell& cell = cells[column.cell];
                // The time columns are parsed back from this text below and rounded once more, so
                // 12.3456 is shown as 12.346. The empty check there matters, since std::stod would
                // throw on "-".
                std::string text = cell.empty ? "-" : cell.text;
                // Milliseconds to three places are enough to read.
                if (!cell.empty
                    && ((column.cell >= firstMs && column.cell <= lastMs) || column.cell == estimateMs
                        || column.cell == connectMs))
                    text = Fixed(std::stod(text), 3);
                row.push_back(text);
            }
            rows.push_back(row);
        }
        out += "database: " + table.database + "\n";
        if (table.link)
            out += LinkLine(*table.link) + "\n";
        out += AlignedRows(rows, 2);

        // Keyed by tree number, so the groups come out in the order of their labels' numbers,
        // whichever pair built a tree first.
        std::map<int, std::string> groups;
        for (const PairResult& pair : table.pairs) {
            std::string& members = groups[pair.tree];
            members += (members.empty() ? "" : ", ") + pair.menu + " " + MethodLabel(pair.method);
        }
        // One group means that all the pairs built the same tree, and a count is enough. Otherwise
        // each tree lists its members. A table without pairs has no groups and prints neither
        // line.
        if (groups.size() == 1)
            out += "identical trees: all " + std::to_string(table.pairs.size()) + " (tree " + TreeLabel(groups.begin()->first) + ")\n";
        else
            for (const auto& [tree, members] : groups)
                out += "identical trees " + TreeLabel(tree) + ": " + members + "\n";
        for (const PairResult& pair : table.pairs)
            if (pair.difference)
                out += DifferenceLine(table, pair);
        for (const PairResult& pair : table.pairs)
            if (pair.opening)
                out += OpeningLine(pair);
        // The menus once each, in the order they first appear, so the lines below follow the
        // table's rows.
        std::vector<std::string> menus;
        for (const PairResult& pair : table.pairs)
            if (std::find(menus.begin(), menus.end(), pair.menu) == menus.end())
                menus.push_back(pair.menu);
        for (const std::string& menu : menus) {
            std::vector<MethodTime> times;
            // The floor has no method and is kept out of the ranking.
            for (const PairResult& pair : table.pairs)
                if (pair.menu == menu && pair.method)
                    times.push_back(TimeOf(pair));
            // With a single method there is nothing to be faster than, so no line is written.
            if (times.size() > 1)
                out += menu + ": fastest " + FastestText(times) + "\n";
        }
        out += '\n';
    }
    // The legend is written once, after the last table.
    out += "connect_ms: opening the connection and its read, within the median; the ratios leave it out on both\n"
           "sides. x_floor: median over the floor's on the same table. ns/visit: time in parent searches over\n"
           "the nodes they compared. us/query: whole load over its statements. rest_x_floor: the load less its\n"
           "searches, over the floor; methods 2 to 4. fastest: by median; \"within noise\" when the middle\n"
           "halves of their runs overlap or the medians are within 5 %.\n";
    const bool keptConnection = std::any_of(tables.begin(), tables.end(), [](const BenchTable& table) {
        return std::any_of(table.pairs.begin(), table.pairs.end(),
                           [](const PairResult& pair) { return pair.menu == "simple" && pair.method == Strategy::One; });
    });
    // Explains why that row's connect_ms can differ from the others; it is left out when no table
    // has the row.
    if (keptConnection)
        out += "simple 1: method 1 on the simple layout keeps its connection between loads, as the window does, so\n"
               "only its first load opens it (a warm-up, if any); the others open theirs on every load.\n";
    if (linked)
        out += "round_trips: turns from request to answer through the relay, the handshake's included. est_ms: the\n"
               "loopback run's median plus round_trips times the round trip.\n";
    return out;
}

} // namespace

// The warning follows link.missed alone; the asked and measured times are printed here, not
// compared.
std::string LinkLine(const LinkFigures& link)
{
    return "round trip: " + Fixed(link.rttMs, 3) + " ms asked, " + Fixed(link.measuredMs, 3) + " ms measured (median; p95 "
           + Fixed(link.p95Ms, 3) + " ms)"
           + (link.missed ? "; WARNING: off by more than 10 % (or 20 us) of the round trip asked" : "");
}

// Works in two passes, because a column's width is known only after all the rows are seen. Rows
// may differ in length; widths grow to the longest. The first leftColumns columns are padded on
// the right and the others on the left, with two spaces between columns. Widths count bytes, not
// characters.
std::string AlignedRows(const std::vector<std::vector<std::string>>& rows, size_t leftColumns)
{
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            // The subtraction cannot go below zero, since the width is the largest size found in
            // that column.
            const std::string pad(widths[c] - row[c].size(), ' ');
            line += (c < leftColumns ? row[c] + pad : pad + row[c]) + (c + 1 < row.size() ? "  " : "");
        }
        // A left-aligned or empty last cell would otherwise leave its padding at the end of the
        // line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + '\n';
    }
    return out;
}

// One line for each differing pair, led by its database because tables are mixed here. An empty
// result means that no pair differs, which RunBenchCommand tests before it fails a run.
std::string TreeDifferences(const std::vector<BenchTable>& tables)
{
    std::string out;
    for (const BenchTable& table : tables)
        for (const PairResult& pair : table.pairs)
            if (pair.difference)
                out += table.database + ": " + DifferenceLine(table, pair);
    return out;
}

// A cost is left unset when its divisor is zero, so a load without searches or statements shows no
// value instead of infinity.
PairCosts CostsOf(const PairResult& pair, double floorRestMs)
{
    PairCosts costs;
    const LoadStats& stats = pair.counters;
    // 3 ms of searching over 2000 visits is 3 * 1e6 / 2000 = 1500 ns each.
    if (stats.visits > 0)
        costs.nsPerVisit = pair.searchMedianMs * 1e6 / static_cast<double>(stats.visits);
    // The whole median counts here, connecting included: 8 ms over 4 statements is 2000 us each.
    if (stats.queries > 0)
        costs.usPerQuery = pair.medianMs * 1e3 / static_cast<double>(stats.queries);
    // Method 1 and expand spend their time in statements; the rest is theirs.
    if (pair.method != Strategy::One && pair.method != Strategy::Expand) {
        // A median of 30 ms with 12 in searches and 3 in connecting leaves 15; against a floor
        // rest of 10 the ratio is 1.5. The floor itself has no method, so it comes through here as
        // well.
        costs.otherMs = pair.medianMs - pair.searchMedianMs - pair.connectMs;
        if (floorRestMs > 0)
            costs.otherRatio = *costs.otherMs / floorRestMs;
    }
    return costs;
}

// Only json carries the error inside the report. The other formats ignore it here, and
// RunBenchCommand adds its own closing sentence to the text form.
std::string FormatReport(const std::vector<BenchTable>& tables, ReportFormat format, const std::string& dataSource,
                         const JsonError* error)
{
    switch (format) {
    case ReportFormat::Csv:
        return CsvText(ReportRecords(tables));
    case ReportFormat::Markdown:
        return MarkdownText(ReportRecords(tables));
    case ReportFormat::Json:
        return Json(tables, dataSource, error);
    case ReportFormat::Text:
        break;
    }
    // The text format leaves the switch by its break and ends here.
    return Table(tables);
}

} // namespace quorelly
