#pragma once

// Generated menus written onto a MariaDB or MySQL server, for makedb and the
// bench.

#include "menu_source/MenuWriter.h"
#include "menu_source/mariadb/MariaConnInfo.h"
#include "menu_source/mariadb/MariaHandles.h"

#include <memory>
#include <string>
#include <vector>

namespace quorelly {

// Writes the menu into MENU and menu_tree (InnoDB, utf8mb4), or into the
// user's table, with an index on each parent column, in the connection's
// database. The tables are filled
// under names of their own and renamed in place in one step, so a failure
// leaves the database as it was. With replace, tables of these names are
// dropped; without, an existing table is an error. where names the database
// in messages. A statement the server answers nothing to for info's stall
// time is killed, and the write ends with an error.
void WriteMariaMenu(MYSQL* conn, const MariaConnInfo& info, const std::vector<GeneratedRow>& rows, bool replace,
                    const std::string& where, const WrittenTable& tables);

// makedb's server: reads the URI now, connects when writing.
std::unique_ptr<MenuWriter> MakeMariaMenuWriter(const std::string& uri, bool replace, const WrittenTable& tables);

// A database of its own on the server for a bench's generated menus, dropped
// with the object; the loads name it in their URI.
std::unique_ptr<ScratchMenus> MakeMariaScratchDatabase(const std::string& uri);

// The URI with its database replaced.
std::string MariaUriWithDatabase(const std::string& uri, const std::string& database);

} // namespace quorelly
