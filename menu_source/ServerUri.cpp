/*
 * Plain text helpers that take a data source's scheme from before its first colon and build
 * settings descriptions piece by piece in the caller's string.
 */
#include "menu_source/ServerUri.h"

#include "menu_source/AsciiCase.h"

#include <algorithm>

namespace quorelly {

bool HasScheme(std::string_view dataSource, std::span<const std::string_view> schemes)
{
    const size_t colon = dataSource.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view scheme = dataSource.substr(0, colon);
    return std::any_of(schemes.begin(), schemes.end(),
                       [&](std::string_view known) { return EqualNoCase(scheme, known.substr(0, known.find(':'))); });
}

void AppendSetting(std::string& text, std::string_view keyword, std::string_view value)
{
    if (!text.empty())
        text += ' ';
    text.append(keyword).append(1, '=');
    // An empty value is quoted as well, giving key='' instead of a bare "key=".
    if (!value.empty() && value.find_first_of(" \t\n'\\") == std::string_view::npos) {
        text.append(value);
        return;
    }
    text += '\'';
    for (const char c : value) {
        if (c == '\'' || c == '\\')
            text += '\\';
        text += c;
    }
    text += '\'';
}

} // namespace quorelly
