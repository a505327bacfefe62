#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quorelly {

// "hh:mm:ss.zz": two-digit hours (of a day, so they wrap), minutes and
// seconds joined by the time separator, a full stop, and the milliseconds with
// at least two digits.
std::string FormatElapsed(std::chrono::nanoseconds elapsed, std::string_view separator = ":");

// "131 ms", "30 ms", "4.27 ms", "0.083 ms": three significant digits below
// 100 ms (cut, trailing zeros dropped), whole milliseconds from there. Unlike
// the window's time it reads the same way at every size.
std::string FormatMilliseconds(std::chrono::nanoseconds elapsed);

// "N menu items added."
std::string FormatCount(int count);

} // namespace quorelly
