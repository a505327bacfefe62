#pragma once

#include "cli/Advice.h"
#include "cli/Args.h"
#include "cli/MenuProfile.h"

#include <optional>
#include <string>
#include <vector>

namespace quorelly {

// What advise found: the menu's profile, each strategy measured on it, and
// the recommendation with the statements it runs.
struct AdviseResult {
    std::string dataSource; // described, without a password
    std::string menu;       // the layout's name
    bool server = false;
    MenuProfile profile;
    double floorMs = 0;
    int floorRuns = 0;
    double rttMs = 0;                  // the round trip the medians include
    std::optional<double> relayRttMs;  // --rtt: what the relay added, as asked
    std::optional<double> targetRttMs; // --estimate-rtt
    std::vector<StrategyMeasure> strategies;
    std::vector<std::string> leftOut; // "recursive left out: why", a strategy the database cannot run
    Advice advice;
    std::vector<std::string> statements; // the recommended strategy's, quoted for the source
};

// Profiles the menu, benches every strategy on it and recommends one.
AdviseResult RunAdvise(const AdviseOptions& options);

// The report in the format asked for.
std::string FormatAdvice(const AdviseResult& result, ReportFormat format);

} // namespace quorelly
