#pragma once

#include "cli/Args.h"

#include <string>

namespace quorelly {

// The tables of the data source that look like menus, a line each: the
// table's name, then the options that load it. When none does, says so and
// names the tables there are. Reads the catalog only. Throws on any error,
// before anything is written.
std::string RunTables(const TablesOptions& options);

} // namespace quorelly
