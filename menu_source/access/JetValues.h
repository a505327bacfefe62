#pragma once

// How the Access file's values are written into the SQLite copy: text
// made here, never through the C locale.

#include <cstdint>
#include <string>

namespace quorelly {

// How each Access type is kept in SQLite. Dates, currency, decimals and
// replication ids become text.
const char* DeclaredType(int type);

// Days since 1899-12-30 and the fraction of a day; before that date the
// fraction still counts forward from midnight.
std::string DateText(double stamp);

// Currency is a 64-bit count of ten-thousandths.
std::string MoneyText(int64_t value);

} // namespace quorelly
