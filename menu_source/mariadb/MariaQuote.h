#pragma once

#include <string>
#include <string_view>

namespace quorelly {

// An identifier in backticks, which every sql_mode reads as a name
// (ANSI_QUOTES only adds double quotes).
inline std::string MariaQuoteIdentifier(std::string_view name)
{
    std::string quoted = "`";
    for (const char c : name) {
        if (c == '`')
            quoted += '`';
        quoted += c;
    }
    return quoted += '`';
}

} // namespace quorelly
