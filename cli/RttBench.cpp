#include "cli/RttBench.h"

#include "cli/Relay.h"
#include "cli/RelayRoute.h"
#include "menu_source/Connection.h"
#include "menu_source/Query.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

struct Sample {
    double ms;
    long long roundTrips;
};

// A statement every server answers at once, timed on a connection of its
// own; through the relay, with the round trips it took.
std::vector<Sample> TrivialStatements(const std::string& dataSource, const Relay* relay)
{
    Connection connection(dataSource);
    connection.Open();
    std::vector<Sample> samples;
    for (int i = 0; i < kCalibrationWarmup + kCalibrationSamples; ++i) {
        const std::unique_ptr<Query> query = connection.CreateQuery();
        query->SetSQL("SELECT 1");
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
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// The relay's added time per round trip: each statement through it less the
// median of the same statement straight to the server.
LinkFigures Calibrate(const std::string& relayed, const Relay& relay, double directMs, double rttMs)
{
    std::vector<double> added;
    for (const Sample& sample : TrivialStatements(relayed, &relay))
        added.push_back((sample.ms - directMs) / static_cast<double>(std::max(sample.roundTrips, 1LL)));
    LinkFigures link;
    link.rttMs = rttMs;
    link.measuredMs = Median(added);
    link.p95Ms = Percentile(added, 0.95);
    link.missed = std::abs(link.measuredMs - rttMs) > std::max(0.1 * rttMs, 0.020);
    return link;
}

int NextTree(const std::vector<BenchTable>& tables, int first)
{
    int next = first;
    for (const BenchTable& table : tables)
        for (const PairResult& pair : table.pairs)
            next = std::max(next, pair.tree + 1);
    return next;
}

const PairResult* FindPair(const BenchTable& table, const PairResult& like)
{
    for (const PairResult& pair : table.pairs)
        if (pair.menu == like.menu && pair.method == like.method)
            return &pair;
    return nullptr;
}

std::optional<double> EstimateMs(const PairResult& loopback, double rttMs)
{
    if (!loopback.roundTrips)
        return std::nullopt;
    return loopback.medianMs + static_cast<double>(*loopback.roundTrips) * rttMs;
}

} // namespace

std::vector<BenchTable> RunRttBench(const std::string& name, const std::string& dataSource,
                                    const std::vector<double>& rttsMs, const BenchSetup& setup, TTreeNodes& store,
                                    int firstTree)
{
    const ServerAddress server = ServerAddressOf(dataSource);
    const double directMs = [&] {
        std::vector<double> times;
        for (const Sample& sample : TrivialStatements(dataSource, nullptr))
            times.push_back(sample.ms);
        return Median(times);
    }();

    std::vector<BenchTable> tables;
    for (const double rttMs : rttsMs) {
        const Relay relay(server.host, server.port,
                          std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<double, std::milli>(rttMs)));
        const std::string relayed = ThroughRelay(dataSource, relay.Port());
        LinkFigures link = Calibrate(relayed, relay, directMs, rttMs);
        link.base = name;
        if (link.missed)
            std::fprintf(stderr, "quorelly-cli: %s: %s\n", name.c_str(), LinkLine(link).c_str());

        BenchSetup through = setup;
        through.roundTrips = [&relay] { return relay.RoundTrips(); };
        BenchTable table{name + ", through the relay at " + Ms(rttMs) + " ms round trip",
                         RunBench(relayed, through, store, NextTree(tables, firstTree)), "server", link};
        tables.push_back(std::move(table));
    }
    // The loopback run is the first; its own estimate is itself.
    if (!tables.empty())
        for (BenchTable& table : tables)
            for (PairResult& pair : table.pairs)
                if (const PairResult* loopback = FindPair(tables.front(), pair))
                    pair.estimateMs = EstimateMs(*loopback, table.link->rttMs);
    return tables;
}

std::string FormatRttSummary(const std::vector<BenchTable>& tables)
{
    // Tables by data source, in order.
    std::vector<std::string> bases;
    for (const BenchTable& table : tables)
        if (table.link && std::find(bases.begin(), bases.end(), table.link->base) == bases.end())
            bases.push_back(table.link->base);

    std::string out;
    for (const std::string& base : bases) {
        std::vector<const BenchTable*> linked;
        for (const BenchTable& table : tables)
            if (table.link && table.link->base == base)
                linked.push_back(&table);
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
                std::vector<std::string> row{like.method ? "method " + MethodLabel(like.method) : "floor"};
                for (const BenchTable* table : linked) {
                    const PairResult* pair = FindPair(*table, like);
                    std::string cell = pair ? Fixed(pair->medianMs, 1) : "-";
                    if (pair && pair->estimateMs && table != linked.front())
                        cell += " (" + Fixed(*pair->estimateMs, 1) + ")";
                    row.push_back(cell);
                }
                rows.push_back(std::move(row));
            }
            std::vector<size_t> widths(rows[0].size(), 0);
            for (const auto& row : rows)
                for (size_t c = 0; c < row.size(); ++c)
                    widths[c] = std::max(widths[c], row[c].size());
            for (const auto& row : rows) {
                std::string line;
                for (size_t c = 0; c < row.size(); ++c) {
                    const std::string pad(widths[c] - row[c].size(), ' ');
                    line += (c == 0 ? row[c] + pad : pad + row[c]) + (c + 1 < row.size() ? "  " : "");
                }
                out += line + "\n";
            }

            // The closing line: the fastest method at each round trip.
            std::string closing = menu + ": fastest";
            for (const BenchTable* table : linked) {
                const PairResult* fastest = nullptr;
                const PairResult* one = nullptr;
                for (const PairResult& pair : table->pairs) {
                    if (pair.menu != menu || !pair.method)
                        continue;
                    if (!fastest || pair.medianMs < fastest->medianMs)
                        fastest = &pair;
                    if (*pair.method == Method::One)
                        one = &pair;
                }
                if (!fastest)
                    continue;
                closing += std::string(table == linked.front() ? "" : ";") + " at " + Ms(table->link->rttMs)
                           + " ms method " + MethodLabel(fastest->method);
                if (one && one != fastest && fastest->medianMs > 0)
                    closing += ", method 1 " + Fixed(one->medianMs / fastest->medianMs, 1) + "x slower";
            }
            out += closing + "\n";
        }
    }
    return out;
}

std::string FormatEstimates(const std::vector<BenchTable>& tables, const std::vector<double>& rttsMs,
                            ReportFormat format)
{
    struct Row {
        const BenchTable* table;
        const PairResult* pair;
        double rttMs;
        double estimateMs;
    };
    std::vector<Row> rows;
    for (const BenchTable& table : tables)
        if (table.link && table.link->rttMs == 0)
            for (const PairResult& pair : table.pairs)
                for (const double rttMs : rttsMs)
                    if (const auto estimate = EstimateMs(pair, rttMs))
                        rows.push_back({&table, &pair, rttMs, *estimate});

    std::string out;
    const auto jsonText = [](const std::string& text) {
        std::string quoted = "\"";
        for (const char c : text) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        return quoted + '"';
    };
    switch (format) {
    case ReportFormat::Csv:
        out = "menu,method,items,loopback_ms,round_trips,rtt_ms,estimate_ms\n";
        for (const Row& row : rows)
            out += row.pair->menu + "," + MethodLabel(row.pair->method) + "," + std::to_string(row.pair->items) + ","
                   + Fixed(row.pair->medianMs, 4) + "," + std::to_string(*row.pair->roundTrips) + ","
                   + Fixed(row.rttMs, 3) + "," + Fixed(row.estimateMs, 4) + "\n";
        return out;
    case ReportFormat::Json:
        out = "[";
        for (const Row& row : rows)
            out += std::string(out.size() > 1 ? ",\n  " : "\n  ") + "{\"menu\": " + jsonText(row.pair->menu)
                   + ", \"method\": " + jsonText(MethodLabel(row.pair->method))
                   + ", \"items\": " + std::to_string(row.pair->items) + ", \"loopback_ms\": "
                   + Fixed(row.pair->medianMs, 4) + ", \"round_trips\": " + std::to_string(*row.pair->roundTrips)
                   + ", \"rtt_ms\": " + Fixed(row.rttMs, 3) + ", \"estimate_ms\": " + Fixed(row.estimateMs, 4) + "}";
        return out + "\n]\n";
    case ReportFormat::Table:
        break;
    }
    const BenchTable* current = nullptr;
    for (const Row& row : rows) {
        if (row.table != current) {
            current = row.table;
            out += std::string(out.empty() ? "" : "\n") + "estimates from the loopback run: " + current->link->base
                   + "\n" + LinkLine(*current->link) + "\n";
            out += "menu     method  items  loopback_ms  round_trips    rtt_ms     estimate_ms\n";
        }
        char line[200];
        std::snprintf(line, sizeof line, "%-8s %-6s %6d %12.3f %12lld %9s %15.3f\n", row.pair->menu.c_str(),
                      MethodLabel(row.pair->method).c_str(), row.pair->items, row.pair->medianMs,
                      *row.pair->roundTrips, Ms(row.rttMs).c_str(), row.estimateMs);
        out += line;
    }
    out += "estimate_ms: loopback_ms plus round_trips times rtt_ms; the server's own time at a distance is "
           "taken as at loopback.\n";
    return out;
}

} // namespace quorelly
