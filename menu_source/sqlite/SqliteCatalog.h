#pragma once

#include "menu_source/TableCatalog.h"

namespace quorelly {

class Database;

// The tables of an SQLite database's main schema, from its schema table and
// the tables' pragmas; virtual tables and SQLite's own are left out.
TableCatalog ReadSqliteCatalog(Database& db);

} // namespace quorelly
