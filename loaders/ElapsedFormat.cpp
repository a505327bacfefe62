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
    const double ms = static_cast<double>(std::max<long long>(elapsed.count(), 0)) / 1e6;
    const int decimals = ms >= 100 ? 0 : ms >= 10 ? 1 : ms >= 1 ? 2 : 3;
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.*f", decimals, ms);
    std::string text = digits;
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text + " ms";
}

std::string FormatCount(int count) { return std::to_string(count) + " menu items added."; }

} // namespace quorelly
