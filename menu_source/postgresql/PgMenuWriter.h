#pragma once

// Generated menus written onto a server, for makedb and the bench.

#include "menu_source/MenuWriter.h"
#include "menu_source/postgresql/PgSession.h"

#include <memory>
#include <string>
#include <vector>

namespace quorelly {

// Writes the menu into MENU and menu_tree, with an index on each parent
// column, in one transaction on the connection, in the first schema of its
// search path; or into the user's table, as its name finds it. With
// replace, the rows of tables of these names there are
// replaced, keeping the tables (their grants, views and indexes); without,
// an existing table is an error and nothing is changed. where names the
// database in messages. A statement the server answers nothing to for the
// session's stall time is cancelled, and the write ends with an error.
void WriteServerMenu(PgSession& session, const std::vector<GeneratedRow>& rows, bool replace, const std::string& where,
                     const WrittenTable& tables);

// makedb's server: reads the URI now, connects when writing.
std::unique_ptr<MenuWriter> MakePgMenuWriter(const std::string& uri, bool replace, const WrittenTable& tables);

// A schema of its own on the server for a bench's generated menus, dropped
// with the object. The loads find the tables there, not in the schemas the
// URI would search, through the search path of their connection.
std::unique_ptr<ScratchMenus> MakePgScratchSchema(const std::string& uri);

} // namespace quorelly
