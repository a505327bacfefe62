#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quorelly {

// "hh:mm:ss.zz": two-digit hours (of a day, so they wrap), minutes and
// seconds joined by the time separator, a full stop, and the milliseconds with
// at least two digits.
std::string FormatElapsed(std::chrono::nanoseconds elapsed, std::string_view separator = ":");

// "N menu items added."
std::string FormatCount(int count);

} // namespace quorelly
