/*
 * Turns durations and a count of menu items into short display texts. Both duration formats raise
 * a negative duration to zero and work in integers.
 */
#include "loaders/ElapsedFormat.h"

#include <algorithm>
#include <cstdio>

namespace quorelly {

std::string FormatElapsed(std::chrono::nanoseconds elapsed, std::string_view separator)
{
    using namespace std::chrono;
    if (elapsed < nanoseconds::zero())
        elapsed = nanoseconds::zero();
    const long long totalMs = duration_cast<milliseconds>(elapsed).count();
    const long long ms = totalMs % 1000;
    const long long totalSeconds = totalMs / 1000;
    const auto twoDigits = [](long long value) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%02lld", value);
        return std::string(digits);
    };
    // 90,061,007 ms is 25 h 1 min 1 s and 7 ms, so the text reads 01:01:01.07: the day is dropped,
    // and the last part is a count of milliseconds, not a decimal fraction.
    std::string text = twoDigits((totalSeconds / 3600) % 24);
    text += separator;
    text += twoDigits((totalSeconds / 60) % 60);
    text += separator;
    text += twoDigits(totalSeconds % 60);
    text += '.';
    text += twoDigits(ms);
    return text;
}

std::string FormatMilliseconds(std::chrono::nanoseconds elapsed)
{
    const long long ns = std::max<long long>(elapsed.count(), 0);
    const int decimals = ns >= 100'000'000 ? 0 : ns >= 10'000'000 ? 1 : ns >= 1'000'000 ? 2 : 3;
    // Cut, not rounded, as the window's label cuts to whole milliseconds:
    // the two agree in the digits they share.
    long long scale = 1;
    for (int d = 0; d < decimals; ++d)
        scale *= 10;
    // For 4,279,999 ns there are two decimals and scale is 100, so units is 427 and the text 4.27
    // ms.
    const long long units = ns / (1'000'000 / scale);
    std::string text = std::to_string(units / scale);
    if (decimals > 0) {
        std::string fraction = std::to_string(units % scale);
        // The remainder loses its leading zeros as a number: 83,000 ns leaves 83 of 1000, which
        // must be padded to 083.
        fraction.insert(0, static_cast<size_t>(decimals) - fraction.size(), '0');
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
        if (!fraction.empty())
            text += "." + fraction;
    }
    return text + " ms";
}

std::string FormatCount(int count) { return std::to_string(count) + " menu items added."; }

} // namespace quorelly
