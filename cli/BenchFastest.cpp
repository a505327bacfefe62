/*
 * Ranks methods by median time and names the fastest, together with those too close to it to tell
 * apart.
 */
#include "cli/BenchFastest.h"

#include "cli/Bench.h"

#include <algorithm>

namespace quorelly {

namespace {

constexpr double kNoiseFloor = 0.05;

} // namespace

MethodTime TimeOf(const PairResult& pair)
{
    return {MethodTitle(pair.method), pair.medianMs, pair.lowMs, pair.highMs};
}

MethodTime Shifted(MethodTime time, double byMs)
{
    time.medianMs += byMs;
    time.lowMs += byMs;
    time.highMs += byMs;
    return time;
}

// Ranges that only touch count as overlapping. With ranges apart, medians 10.0 and 10.4 are within
// noise (0.4 <= 0.5), 10.0 and 10.6 are not.
bool WithinNoise(const MethodTime& a, const MethodTime& b)
{
    const bool overlap = a.lowMs <= b.highMs && b.lowMs <= a.highMs;
    const double smaller = std::min(a.medianMs, b.medianMs);
    return overlap || std::max(a.medianMs, b.medianMs) - smaller <= kNoiseFloor * smaller;
}

std::string FastestText(const std::vector<MethodTime>& times)
{
    if (times.empty())
        return {};
    // On equal medians the first in the list wins. The others are compared with it alone, not with
    // each other.
    const auto fastest = std::min_element(times.begin(), times.end(), [](const MethodTime& a, const MethodTime& b) {
        return a.medianMs < b.medianMs;
    });
    std::string close;
    for (auto time = times.begin(); time != times.end(); ++time)
        if (time != fastest && WithinNoise(*fastest, *time))
            close += (close.empty() ? "" : ", ") + time->label;
    return fastest->label + (close.empty() ? "" : " (" + close + " within noise)");
}

} // namespace quorelly
