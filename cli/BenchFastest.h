#pragma once

// Which method was fastest, and which others the machine's noise cannot
// tell from it.

#include <string>
#include <vector>

namespace quorelly {

struct PairResult;

// A method's time: the median of its runs and their middle half.
struct MethodTime {
    std::string label; // "method 4"
    double medianMs = 0;
    double lowMs = 0;  // the runs' lower quartile
    double highMs = 0; // and upper
};

MethodTime TimeOf(const PairResult& pair);

// The same time moved by a fixed amount, as an estimate moves the loopback's.
MethodTime Shifted(MethodTime time, double byMs);

// The middle halves of their runs overlap, or the medians are within 5 %
// (a shared machine's medians wander that much between benches, and one
// run has no spread to tell it).
bool WithinNoise(const MethodTime& a, const MethodTime& b);

// "method 4", or "method 4 (method 2 within noise)"; empty for no times.
std::string FastestText(const std::vector<MethodTime>& times);

} // namespace quorelly
