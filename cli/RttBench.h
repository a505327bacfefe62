#pragma once

#include "cli/Bench.h"
#include "cli/BenchReport.h"

#include <string>
#include <vector>

namespace quorelly {

// The bench of one server data source through the relay, a table per round
// trip in the order given (the loopback run, 0 ms, first): before each round
// trip's loads the relay's real added round trip is measured with a trivial
// statement. Every pair gets its round trips and the loopback run's estimate
// for the table's round trip. name is how the tables name the source. The
// tables are appended to tables, each filled as its pairs are measured.
void RunRttBench(const std::string& name, const std::string& dataSource, const std::vector<double>& rttsMs,
                 const BenchSetup& setup, TTreeNodes& store, std::vector<BenchTable>& tables, int firstTree);

// The server's round trip as a client of it sees one: the median time of
// a statement it answers at once.
double RoundTripMs(const std::string& dataSource);

// Whether the relay's measured round trip missed the one asked by more than
// 10 % or 20 us, the larger. At 0 nothing is asked: what it measures is the
// relay's own cost.
bool MissedRoundTrip(double askedMs, double measuredMs);

// Per data source and menu type: median time against round trip per method,
// and a closing line naming the fastest method at each round trip and how
// many times slower method 1 is.
std::string FormatRttSummary(const std::vector<BenchTable>& tables);

// The loopback tables' estimates at the round trips given, alone.
struct JsonError;

std::string FormatEstimates(const std::vector<BenchTable>& tables, const std::vector<double>& rttsMs,
                            ReportFormat format, const std::string& dataSource = {}, const JsonError* error = nullptr);

} // namespace quorelly
