/*
 * Maps Access column types to SQLite declarations and renders dates and currency as text. The
 * functions share no state and can be called in any order. DeclaredType never fails, MoneyText
 * accepts every 64-bit value, and DateText throws through Damaged on a stamp outside its range.
 */
#include "menu_source/access/JetValues.h"

#include "menu_source/access/JetReader.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quorelly {

const char* DeclaredType(int type)
{
    switch (type) {
    case MDB_BOOL:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_COMPLEX:
        return "INTEGER";
    case MDB_FLOAT:
    case MDB_DOUBLE:
        return "REAL";
    case MDB_TEXT:
    case MDB_MEMO:
    case MDB_DATETIME:
    case MDB_MONEY:
    case MDB_NUMERIC:
    case MDB_REPID:
        return "TEXT";
    default:
        return "BLOB";
    }
}

std::string DateText(double stamp)
{
    // Must precede the integer cast, which is undefined for NaN, infinities and values that do not
    // fit.
    if (!std::isfinite(stamp) || std::fabs(stamp) > 3e6)
        Damaged("a date is out of range");
    // Truncates toward zero, so -1.25 is day -1 plus 0.25: 1899-12-29 06:00:00.
    auto days = static_cast<int64_t>(stamp);
    auto seconds = static_cast<int64_t>(std::llround(std::fabs(stamp - static_cast<double>(days)) * 86400.0));
    // Rounding can fill the whole day: 1.999999 becomes day 2 at 00:00:00, not 24:00:00.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++days;
    }
    // Civil date from a day count (proleptic Gregorian), counted from 1970-01-01.
    const int64_t z = days - 25569 + 719468;
    // Rounds down for negative z too, keeping doe within 0 to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // Months count from March, so January and February belong to the next year.
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day), static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return text;
}

std::string MoneyText(int64_t value)
{
    const bool negative = value < 0;
    // Negating as unsigned keeps the lowest int64_t from overflowing.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude / 10000).ptr;
    std::string text = negative ? "-" : "";
    text.append(digits, end).append(1, '.');
    const auto fraction = static_cast<unsigned>(magnitude % 10000);
    // Keeps leading zeros: -50 gives -0.0050.
    for (unsigned unit = 1000; unit > 0; unit /= 10)
        text.append(1, static_cast<char>('0' + fraction / unit % 10));
    return text;
}

} // namespace quorelly
