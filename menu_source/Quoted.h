#pragma once

#include <string>
#include <string_view>

namespace quorelly {

// A file name as messages show it: 'name'.
inline std::string Quoted(std::string_view name)
{
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted.append(1, '\'').append(name).append(1, '\'');
    return quoted;
}

// "name" with inner double quotes doubled: the standard SQL form.
inline std::string DoubleQuotedIdentifier(std::string_view name)
{
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '"';
    for (const char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace quorelly
