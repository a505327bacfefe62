#include "ElapsedFormat.h"

#include <cstdio>

namespace quorelly {

std::string FormatElapsed(std::chrono::nanoseconds elapsed)
{
    using namespace std::chrono;
    if (elapsed < nanoseconds::zero())
        elapsed = nanoseconds::zero();
    const long long totalMs = duration_cast<milliseconds>(elapsed).count();
    const long long ms = totalMs % 1000;
    const long long totalSeconds = totalMs / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%02lld", (totalSeconds / 3600) % 24,
                  (totalSeconds / 60) % 60, totalSeconds % 60, ms);
    return text;
}

std::string FormatCount(int count) { return std::to_string(count) + " menu items added."; }

} // namespace quorelly
