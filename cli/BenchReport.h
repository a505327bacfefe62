#pragma once

#include "cli/Args.h"
#include "cli/Bench.h"

#include <optional>
#include <string>
#include <vector>

namespace quorelly {

// What a pair's numbers mean per unit of work.
struct PairCosts {
    std::optional<double> nsPerVisit; // search time over visits
    std::optional<double> usPerQuery; // the whole load over its statements
    std::optional<double> otherMs;    // the load less its searches and its connection
    std::optional<double> otherRatio; // that over the floor's less its connection; not for method 1, whose rest is statements
};
PairCosts CostsOf(const PairResult& pair, double floorRestMs);

// The simulated link a table's loads went through, and what the relay
// measured it at before them.
struct LinkFigures {
    std::string base;      // the table's database without the round trip
    double rttMs = 0;      // asked for
    double measuredMs = 0; // median added round trip of a trivial statement
    double p95Ms = 0;
    bool missed = false;   // off by more than 10 % or 20 us, the larger
};

// One database's results, the floor of each table among them.
struct BenchTable {
    std::string database; // as the user named it (a server without its password), or the generated size
    std::vector<PairResult> pairs;
    std::string source = "file"; // or "server"
    std::optional<LinkFigures> link{};
};

// "round trip: 1.000 ms asked, 1.013 ms measured (median; p95 1.061 ms)",
// with a warning when it missed.
std::string LinkLine(const LinkFigures& link);

struct JsonError;

// The report in a format; JSON also names the data source the bench read,
// and the error that stopped the bench when there was one.
std::string FormatReport(const std::vector<BenchTable>& tables, ReportFormat format, const std::string& dataSource = {},
                         const JsonError* error = nullptr);

// A line per method that built a tree unlike the floor's, each naming its
// table: which, how many nodes differ, and the first node where they part.
// Empty when every tree is the floor's.
std::string TreeDifferences(const std::vector<BenchTable>& tables);

// Rows as a table's lines: each column as wide as its widest cell, the first
// leftColumns to the left (names), the rest to the right (numbers).
std::string AlignedRows(const std::vector<std::vector<std::string>>& rows, size_t leftColumns);

// The columns of the csv report and the keys of the json one, in order.
extern const std::vector<std::string> kReportColumns;

} // namespace quorelly
