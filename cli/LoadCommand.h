#pragma once

#include "cli/Args.h"

#include <string>
#include <utility>
#include <vector>

namespace quorelly {

struct LoadStats;

// Runs one load as the window's Load does and returns what goes to standard
// output: the dump when asked for, the time ("131 ms") and count lines, the
// stats line.
// Throws on any error, before anything is written.
std::string RunLoad(const LoadOptions& options);

// The stats line's keys and values, in its order.
std::vector<std::pair<std::string, std::string>> StatsFields(const LoadStats& stats);

// "stats: queries=... passes=... ... open_ms=... ... elapsed_ms=..."
std::string StatsLine(const LoadStats& stats);

} // namespace quorelly
