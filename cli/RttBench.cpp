/*
 * Benches one server at several round trips through a relay and formats the resulting tables as
 * reports. RunRttBench starts a new relay for each round trip, calibrates it against the server's
 * direct answer time, then has RunBench fill the table just appended. The first table it appends
 * is the loopback run, whose medians and round trip counts give the estimates for the later ones.
 * The formatters only read the tables, and pick out those that went through a relay by their link.
 * FormatEstimates computes from the 0 ms tables alone, so the other distances need not have been
 * benched.
 */
#include "cli/RttBench.h"

#include "cli/Records.h"

#include "cli/BenchFastest.h"
#include "cli/Relay.h"
#include "cli/RelayRoute.h"
#include "menu_source/Connection.h"
#include "menu_source/Query.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace quorelly {

namespace {

// Enough sleeps for the relay to learn how late they end.
constexpr int kCalibrationWarmup = 10;
constexpr int kCalibrationSamples = 31;

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "0.1", "1", "12.5": a round trip as the user wrote it.
std::string Ms(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// ms covers the query's Open alone, not its creation or Close. roundTrips is a fixed 1 when there
// is no relay to count, and the direct callers read only ms.
struct Sample {
    double ms;
    long long roundTrips;
};

// A statement every server answers at once, timed on a connection of its
// own; through the relay, with the round trips it took.
std::vector<Sample> TrivialStatements(const std::string& dataSource, const Relay* relay)
{
    // One connection serves all the samples and is opened ahead of the loop, so connecting is not
    // part of a statement's time.
    Connection connection(dataSource);
    connection.Open();
    std::vector<Sample> samples;
    for (int i = 0; i < kCalibrationWarmup + kCalibrationSamples; ++i) {
        const std::unique_ptr<Query> query = connection.CreateQuery();
        query->SetSQL("SELECT 1");
        // The relay counts over all its connections, so the difference belongs to this statement
        // only while nothing else talks through the relay.
        const long long before = relay ? relay->RoundTrips() : 0;
        const auto start = std::chrono::steady_clock::now();
        query->Open();
        const auto end = std::chrono::steady_clock::now();
        query->Close();
        if (i >= kCalibrationWarmup)
            samples.push_back({std::chrono::duration<double, std::milli>(end - start).count(),
                               relay ? relay->RoundTrips() - before : 1});
    }
    return samples;
}

// Nearest rank.
double Percentile(std::vector<double> values, double fraction)
{
    // Sorts its own copy, so the caller's order stays. values must not be empty.
    std::sort(values.begin(), values.end());
    // With 31 values and 0.95, 29.45 rounds up to rank 30, which is index 29: the second largest.
    // The clamp keeps a fraction of 0 at the first value.
    const auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// The relay's added time per round trip: each statement through it less the
// same statement's least time straight to the server.
LinkFigures Calibrate(const std::string& relayed, const Relay& relay, double directMs, double rttMs)
{
    std::vector<double> added;
    // A statement of 10.3 ms with 2 round trips, against 0.3 ms direct, gives 5 ms added per round
    // trip. The lower bound of 1 keeps a count of zero from dividing.
    for (const Sample& sample : TrivialStatements(relayed, &relay))
        added.push_back((sample.ms - directMs) / static_cast<double>(std::max(sample.roundTrips, 1LL)));
    LinkFigures link;
    link.rttMs = rttMs;
    link.measuredMs = Median(added);
    link.p95Ms = Percentile(added, 0.95);
    // Judged by the median, so a few late samples raise p95Ms without marking the link as missed.
    link.missed = MissedRoundTrip(rttMs, link.measuredMs);
    return link;
}

// One past the highest tree number in the tables, and never below first: with first 1 and pairs
// holding trees 1 to 8 it gives 9, with no pairs 1.
int NextTree(const std::vector<BenchTable>& tables, int first)
{
    int next = first;
    for (const BenchTable& table : tables)
        for (const PairResult& pair : table.pairs)
            next = std::max(next, pair.tree + 1);
    return next;
}

// Matches by menu and method, the first such pair winning. The pointer goes into table.pairs and
// lasts only as long as that vector is not changed.
const PairResult* FindPair(const BenchTable& table, const PairResult& like)
{
    for (const PairResult& pair : table.pairs)
        if (pair.menu == like.menu && pair.method == like.method)
            return &pair;
    return nullptr;
}

// A loopback median of 3 ms with 4 round trips gives 43 ms at 10 ms. A pair whose round trips were
// not counted has no estimate, which differs from a count of 0, whose estimate is the median
// itself.
std::optional<double> EstimateMs(const PairResult& loopback, double rttMs)
{
    if (!loopback.roundTrips)
        return std::nullopt;
    return loopback.medianMs + static_cast<double>(*loopback.roundTrips) * rttMs;
}

// " at 1 ms method 4 (method 2 within noise), method 1 37.5x slower", each
// method's time as timeOf gives it; empty for no methods.
std::string ClosingPart(const std::vector<const PairResult*>& pairs, double rttMs, bool first,
                        const std::function<MethodTime(const PairResult&)>& timeOf)
{
    if (pairs.empty())
        return {};
    std::vector<MethodTime> times;
    const MethodTime* one = nullptr;
    for (const PairResult* pair : pairs)
        times.push_back(timeOf(*pair));
    // Runs after times is complete: a pointer taken while it still grew could be left dangling by
    // a reallocation.
    for (size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i]->method == Strategy::One)
            one = &times[i];
    // A reference into times, not a copy, so that its address can be compared with one below.
    // Among equal medians the earliest pair wins.
    const MethodTime& fastest = *std::min_element(
        times.begin(), times.end(), [](const MethodTime& a, const MethodTime& b) { return a.medianMs < b.medianMs; });
    std::string part = std::string(first ? "" : ";") + " at " + Ms(rttMs) + " ms " + FastestText(times);
    // 75 ms against a fastest 2 ms reads "37.5x slower". Nothing is added when method 1 is itself
    // the fastest, or when a fastest time of 0 would be the divisor.
    if (one && one != &fastest && fastest.medianMs > 0)
        part += ", method 1 " + Fixed(one->medianMs / fastest.medianMs, 1) + "x slower";
    return part;
}

} // namespace

double RoundTripMs(const std::string& dataSource)
{
    std::vector<double> times;
    for (const Sample& sample : TrivialStatements(dataSource, nullptr))
        times.push_back(sample.ms);
    return Median(times);
}

bool MissedRoundTrip(double askedMs, double measuredMs)
{
    // Too fast counts as well as too slow. The 0.020 ms floor rules below 0.2 ms asked: at 0.1 ms
    // a measured 0.115 passes and 0.125 misses, while at 10 ms the tolerance is 1 ms.
    return askedMs > 0 && std::abs(measuredMs - askedMs) > std::max(0.1 * askedMs, 0.020);
}

void RunRttBench(const std::string& name, const std::string& dataSource, const std::vector<double>& rttsMs,
                 const BenchSetup& setup, TTreeNodes& store, std::vector<BenchTable>& tables, int firstTree)
{
    // Comes before any measuring, so a data source the relay cannot stand in for throws before a
    // table is appended.
    const ServerAddress server = ServerAddressOf(dataSource);
    // The server's own answer: a busy moment of the machine only adds to a
    // statement's time, so the least is the closest to it, and what the relay
    // adds above it cannot come out below nothing.
    const double directMs = [&] {
        double least = std::numeric_limits<double>::max();
        for (const Sample& sample : TrivialStatements(dataSource, nullptr))
            least = std::min(least, sample.ms);
        return least;
    }();

    // The loopback run is the first; its own estimate is itself.
    const size_t loopback = tables.size();
    // loopback is kept as an index because push_back may move the tables. The first round trip
    // must be 0, since the estimates add the whole of each later round trip to that run's medians.
    for (const double rttMs : rttsMs) {
        // Lives for one pass of the loop: its counts start at zero, and its end cuts the
        // connections still open. Rounding to the nearest nanosecond avoids losing one when the
        // double lies just below the value meant.
        const Relay relay(server.host, server.port,
                          std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<double, std::milli>(rttMs)));
        const std::string relayed = ThroughRelay(dataSource, relay.Port());
        LinkFigures link = Calibrate(relayed, relay, directMs, rttMs);
        link.base = name;
        // A miss is only reported. The loads still run, and the link keeps the flag with the
        // table.
        if (link.missed)
            std::fprintf(stderr, "quorelly-cli: %s: %s\n", name.c_str(), LinkLine(link).c_str());

        // A copy, as the counter refers to this pass's relay and must not outlive it in the
        // caller's setup.
        BenchSetup through = setup;
        through.roundTrips = [&relay] { return relay.RoundTrips(); };
        const int tree = NextTree(tables, firstTree);
        // Appended before the run so that RunBench fills the pairs in place. tables must not grow
        // until it returns, or the reference to these pairs would dangle.
        tables.push_back({name + ", through the relay at " + Ms(rttMs) + " ms round trip", {}, "server", link});
        RunBench(relayed, through, store, tables.back().pairs, tree);
        // In the loopback table itself each pair finds its own kind and adds 0 ms.
        for (PairResult& pair : tables.back().pairs)
            if (const PairResult* measured = FindPair(tables[loopback], pair))
                pair.estimateMs = EstimateMs(*measured, rttMs);
    }
}

std::string FormatRttSummary(const std::vector<BenchTable>& tables)
{
    // Tables by data source, in order.
    std::vector<std::string> bases;
    // Tables without a link did not go through the relay and are left out.
    for (const BenchTable& table : tables)
        if (table.link && std::find(bases.begin(), bases.end(), table.link->base) == bases.end())
            bases.push_back(table.link->base);

    std::string out;
    for (const std::string& base : bases) {
        std::vector<const BenchTable*> linked;
        for (const BenchTable& table : tables)
            if (table.link && table.link->base == base)
                linked.push_back(&table);
        // The first linked table decides which menus and methods get rows; linked is never empty
        // here, since base was taken from one of these tables.
        std::vector<std::string> menus;
        for (const PairResult& pair : linked.front()->pairs)
            if (std::find(menus.begin(), menus.end(), pair.menu) == menus.end())
                menus.push_back(pair.menu);

        out += "\nmedian ms (estimate) against round trip: " + base + "\n";
        for (const std::string& menu : menus) {
            std::vector<std::vector<std::string>> rows{{menu}};
            for (const BenchTable* table : linked)
                rows[0].push_back(Ms(table->link->rttMs) + " ms");
            for (const PairResult& like : linked.front()->pairs) {
                if (like.menu != menu)
                    continue;
                std::vector<std::string> row{MethodTitle(like.method)};
                for (const BenchTable* table : linked) {
                    // A pair this table lacks shows as "-", which keeps the columns in step with
                    // the heading row.
                    const PairResult* pair = FindPair(*table, like);
                    std::string cell = pair ? Fixed(pair->medianMs, 1) : "-";
                    // The first column shows no estimate, as it is the run the estimates come
                    // from.
                    if (pair && pair->estimateMs && table != linked.front())
                        cell += " (" + Fixed(*pair->estimateMs, 1) + ")";
                    row.push_back(cell);
                }
                rows.push_back(std::move(row));
            }
            out += AlignedRows(rows, 1);

            // The closing line: the fastest method at each round trip.
            std::string closing = menu + ": fastest";
            for (const BenchTable* table : linked) {
                std::vector<const PairResult*> pairs;
                // Pairs without a method have a row above but do not compete for the fastest.
                for (const PairResult& pair : table->pairs)
                    if (pair.menu == menu && pair.method)
                        pairs.push_back(&pair);
                closing += ClosingPart(pairs, table->link->rttMs, table == linked.front(),
                                       [](const PairResult& pair) { return TimeOf(pair); });
            }
            out += closing + "\n";
        }
    }
    return out;
}

std::string FormatEstimates(const std::vector<BenchTable>& tables, const std::vector<double>& rttsMs,
                            ReportFormat format, const std::string& dataSource, const JsonError* error)
{
    // Points into the caller's tables, which must stay unchanged while the rows are in use.
    struct Row {
        const BenchTable* table;
        const PairResult* pair;
        double rttMs;
        double estimateMs;
    };
    std::vector<Row> rows;
    // Rows come out by table, then pair, then round trip; the text report relies on each table's
    // rows being adjacent. Pairs without counted round trips give no row, so the rows below can
    // read roundTrips without a test.
    for (const BenchTable& table : tables)
        if (table.link && table.link->rttMs == 0)
            for (const PairResult& pair : table.pairs)
                for (const double rttMs : rttsMs)
                    if (const auto estimate = EstimateMs(pair, rttMs))
                        rows.push_back({&table, &pair, rttMs, *estimate});

    std::string out;
    if (format != ReportFormat::Text) {
        Records records{{"menu", "method", "items", "loopback_ms", "round_trips", "rtt_ms", "estimate_ms"}, {}};
        for (const Row& row : rows)
            records.rows.push_back(
                {RecordField::Of(row.pair->menu), RecordField::Of(MethodLabel(row.pair->method)),
                 RecordField::NumberOf(row.pair->items), RecordField::NumberOf(Fixed(row.pair->medianMs, 4)),
                 RecordField::NumberOf(*row.pair->roundTrips), RecordField::NumberOf(Fixed(row.rttMs, 3)),
                 RecordField::NumberOf(Fixed(row.estimateMs, 4))});
        if (format == ReportFormat::Csv)
            return CsvText(records);
        if (format == ReportFormat::Markdown)
            return MarkdownText(records);
        JsonWriter json;
        // error reaches the JSON document only; the other formats leave it out.
        BeginJsonDocument(json, "bench", dataSource);
        if (error)
            WriteJsonError(json, *error);
        json.Key("estimates");
        WriteJsonRows(json, records);
        json.EndObject();
        return json.Text();
    }
    // Per loopback table: its rows aligned, then per menu type the fastest
    // method by estimate at each round trip.
    for (size_t first = 0; first < rows.size();) {
        const BenchTable* table = rows[first].table;
        size_t end = first;
        // Finds the end of this table's run of rows, so first to end covers one loopback table.
        while (end < rows.size() && rows[end].table == table)
            ++end;
        out += std::string(out.empty() ? "" : "\n") + "estimates from the loopback run: " + table->link->base + "\n"
               + LinkLine(*table->link) + "\n";
        std::vector<std::vector<std::string>> cells{
            {"menu", "method", "items", "loopback_ms", "round_trips", "rtt_ms", "estimate_ms"}};
        for (size_t i = first; i < end; ++i) {
            const Row& row = rows[i];
            cells.push_back({row.pair->menu, MethodLabel(row.pair->method), std::to_string(row.pair->items),
                             Fixed(row.pair->medianMs, 3), std::to_string(*row.pair->roundTrips), Ms(row.rttMs),
                             Fixed(row.estimateMs, 3)});
        }
        out += AlignedRows(cells, 2);
        std::vector<std::string> menus;
        for (const PairResult& pair : table->pairs)
            if (std::find(menus.begin(), menus.end(), pair.menu) == menus.end())
                menus.push_back(pair.menu);
        for (const std::string& menu : menus) {
            std::vector<const PairResult*> pairs;
            // Needs roundTrips here because the lambda below reads it without a test, and the
            // menus come from all the table's pairs, even those that gave no row.
            for (const PairResult& pair : table->pairs)
                if (pair.menu == menu && pair.method && pair.roundTrips)
                    pairs.push_back(&pair);
            std::string closing = menu + ": fastest by estimate";
            for (const double rttMs : rttsMs)
                closing += ClosingPart(pairs, rttMs, rttMs == rttsMs.front(), [rttMs](const PairResult& pair) {
                    // The same sum as EstimateMs: 4 round trips at 10 ms shift the loopback time
                    // by 40 ms.
                    return Shifted(TimeOf(pair), static_cast<double>(*pair.roundTrips) * rttMs);
                });
            // A menu with no pair to estimate gets no closing line.
            if (!pairs.empty())
                out += closing + "\n";
        }
        first = end;
    }
    out += "estimate_ms: loopback_ms plus round_trips times rtt_ms; the server's own time at a distance is "
           "taken as at loopback.\n";
    return out;
}

} // namespace quorelly
