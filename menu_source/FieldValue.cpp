/*
 * Turns the integers, text and real numbers that sources read into 32-bit ids, or throws a
 * ValueError naming the field. Text and reals are first checked for being whole numbers and
 * brought to 64 bits. Both then end in CheckedInt32, which holds the one 32-bit range test.
 */
#include "menu_source/FieldValue.h"

#include "menu_source/SourceErrors.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace quorelly {

namespace {

[[noreturn]] void NotAnInteger(const std::string& value, std::string_view column)
{
    throw ValueError(value + " is not a valid integer value for field '" + std::string(column) + "'");
}

// The shortest text that reads back as the same number: 2.5, 1e+300.
std::string RealText(double value)
{
    char text[32];
    // to_chars writes no terminating null, so the string's end comes from result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace

int32_t CheckedInt32(int64_t value, std::string_view column)
{
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw ValueError("Value " + std::to_string(value) + " of field '" + std::string(column)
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
    // from_chars accepts a leading minus but no plus, so the plus is skipped here.
    if (first != last && *first == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    // Blank text leaves first at last, and "12a" stops at the 'a'. Text too big for 64 bits also
    // fails here, while "3000000000" parses and is refused by CheckedInt32 as out of range.
    if (first == last || ec != std::errc() || end != last)
        NotAnInteger("'" + std::string(text) + "'", column);
    return CheckedInt32(value, column);
}

int32_t RealToInt32(double value, std::string_view column)
{
    // Infinity equals its own truncation, and NaN never equals itself, so isfinite leaves both to
    // the next test.
    if (std::isfinite(value) && std::trunc(value) != value)
        NotAnInteger("a real number " + RealText(value), column);
    // The negated comparison is also true for NaN. It must precede the cast, which is undefined
    // for values an int64_t cannot hold.
    if (!(std::fabs(value) < 9.0e18)) // beyond a 64-bit integer, or infinite
        throw ValueError("Value " + RealText(value) + " of field '" + std::string(column)
                         + "' is out of range for a 32-bit integer");
    return CheckedInt32(static_cast<int64_t>(value), column);
}

void RejectBlob(std::string_view column) { NotAnInteger("a BLOB", column); }

} // namespace quorelly
