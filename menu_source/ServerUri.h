#pragma once

// What every server's settings share: a URI's scheme told case-blind, and
// the settings described for messages in "keyword=value" form.

#include <span>
#include <string>
#include <string_view>

namespace quorelly {

// Whether the data source's scheme (before its first ':') is one of these
// ("scheme://"), in any case.
bool HasScheme(std::string_view dataSource, std::span<const std::string_view> schemes);

// Adds "keyword=value" to a description, a space before it; a value that is
// empty or holds a blank, a quote or a backslash is quoted, its quotes and
// backslashes escaped.
void AppendSetting(std::string& text, std::string_view keyword, std::string_view value);

} // namespace quorelly
