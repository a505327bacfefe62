#pragma once

// Generated menus written into new SQLite files, for makedb and the bench.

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

// makedb's file: refuses an existing file unless replacing, writes a
// temporary file beside the target and renames it, so a failure never
// leaves a half-written database.
std::unique_ptr<MenuWriter> MakeSqliteMenuWriter(const std::string& path, bool replace, const WrittenTable& tables);

} // namespace quorelly
