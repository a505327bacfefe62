#pragma once

#include "cli/Args.h"

#include <string>

namespace quorelly {

// The bench command, on the database named or on one generated per size;
// returns the report for standard output and writes the plot when asked.
std::string RunBenchCommand(const BenchOptions& options);

} // namespace quorelly
