#pragma once

// Generated menus written into SQLite files, for makedb and the bench.

#include "menu_source/MenuWriter.h"

#include <memory>
#include <string>
#include <vector>

namespace quorelly {

// Writes the menu into both layouts' tables, or into the user's table, with
// an index on each parent column, in one transaction. The file must not
// hold tables of these names.
void WriteMenuDatabase(const std::string& path, const std::vector<GeneratedRow>& rows,
                       const WrittenTable& tables = std::nullopt);

// makedb's file. A new one is written as a temporary file beside the target
// and renamed, so a failure never leaves a half-written database. Into an
// existing database only the written tables go, in one transaction; tables
// of their names are refused unless replacing, when they are dropped and
// made again. Any other existing file is refused unless replacing, when it
// is replaced whole.
std::unique_ptr<MenuWriter> MakeSqliteMenuWriter(const std::string& path, bool replace, const WrittenTable& tables);

} // namespace quorelly
