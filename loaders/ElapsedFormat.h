#pragma once

#include <chrono>
#include <string>

namespace quorelly {

// "hh:mm:ss.zz": two-digit hours (of a day, so they wrap), minutes and
// seconds, a full stop, and the milliseconds with at least two digits.
std::string FormatElapsed(std::chrono::nanoseconds elapsed);

// "N menu items added."
std::string FormatCount(int count);

} // namespace quorelly
