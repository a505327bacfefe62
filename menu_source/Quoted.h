#pragma once

#include <string>
#include <string_view>

namespace quorelly {

// A file name as messages show it: 'name'.
inline std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

} // namespace quorelly
