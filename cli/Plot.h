#pragma once

#include "cli/BenchReport.h"

#include <string>
#include <vector>

namespace quorelly {

// Draws median load time against items (against the round trip for tables
// loaded through the relay) on log-log axes, one line per menu
// type and method and one per floor, to an .svg or .png file. Needs a
// QApplication.
void WritePlot(const std::string& path, const std::vector<BenchTable>& tables, const std::string& title);

// The values a log axis from low to high labels between its decades: 2 and 5
// times each decade where the range spans three decades or fewer, so that a
// short range still reads; none over more.
std::vector<double> IntermediateLabels(double low, double high);

} // namespace quorelly
