#pragma once

// advise's answer: which strategy to load a menu with, and why, from the
// menu's profile and what each strategy measured on it. A pure function, so
// every rule is tested on made-up measurements.

#include "cli/BenchFastest.h"
#include "cli/MenuProfile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorelly {

// One strategy as measured on the menu.
struct StrategyMeasure {
    std::string name;        // "1" to "4", "expand", "recursive"
    int runs = 0;            // timed runs behind the median
    double medianMs = 0;     // a whole load's median, at the measured round trip
    double lowMs = 0;        // its runs' lower quartile
    double highMs = 0;       // and upper
    int64_t statements = 0;  // statements (round trips) of one load
    bool sameTree = true;    // built the tree the others built
    // Opening nodes one at a time (expand): the first picture, and one
    // node's median open.
    std::optional<double> firstPictureMs;
    int64_t firstPictureStatements = 0;
    std::optional<double> openNodeMs;
};

struct AdviceInput {
    std::vector<StrategyMeasure> strategies;
    double measuredRttMs = 0;          // the round trip the medians include; 0 for a file
    std::optional<double> targetRttMs; // the round trip to advise for, when not the measured one
    bool server = false;
};

struct Advice {
    std::string strategy; // empty when nothing was measured
    std::string reason;   // a sentence or two with the numbers behind it
    // Where the ranking changes as the round trip grows: from this round
    // trip on, crossoverStrategy is faster than the recommended one.
    std::optional<double> crossoverRttMs;
    std::string crossoverStrategy;
    // What else matters: a strategy that grows too slow with distance, when
    // expand is worth it, what the profile holds.
    std::vector<std::string> notes;
};

// The round trip a file's advice is extended to, to say what a server at
// a short network's distance would change.
inline constexpr double kReferenceRttMs = 20;

// "0.50 ms", "25 ms", "2.0 s": a time as advise writes it.
std::string MsText(double ms);

// "method 4" for one of the window's methods, else the strategy's name.
std::string StrategyLabel(const std::string& name);

// A load's time at a round trip: its median, plus a round trip per
// statement beyond the one it was measured at.
double TimeAtRtt(const StrategyMeasure& measure, double measuredRttMs, double rttMs);

// The fastest strategy at the target round trip; of those the noise cannot
// tell from it, the one with the fewest statements, as it grows least with
// distance. Strategies that built another tree are never recommended.
Advice Recommend(const MenuProfile& profile, const AdviceInput& input);

} // namespace quorelly
