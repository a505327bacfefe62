#include "FieldValue.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace quorelly {

int32_t CheckedInt32(int64_t value, std::string_view column)
{
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw std::runtime_error("Value " + std::to_string(value) + " of field '" + std::string(column)
                                 + "' is out of range for a 32-bit integer");
    return static_cast<int32_t>(value);
}

int32_t TextToInt32(std::string_view text, std::string_view column)
{
    int64_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first != last && *first == ' ')
        ++first;
    while (last != first && last[-1] == ' ')
        --last;
    if (first != last && *first == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc() || end != last)
        throw std::runtime_error("'" + std::string(text) + "' is not a valid integer value for field '"
                                 + std::string(column) + "'");
    return CheckedInt32(value, column);
}

int32_t RealToInt32(double value, std::string_view column)
{
    if (std::trunc(value) != value || std::fabs(value) > 2147483648.0)
        throw std::runtime_error("Value " + std::to_string(value) + " of field '" + std::string(column)
                                 + "' is not a valid 32-bit integer");
    return CheckedInt32(static_cast<int64_t>(value), column);
}

} // namespace quorelly
