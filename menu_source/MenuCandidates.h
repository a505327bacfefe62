#pragma once

// Which tables of a catalog look like menus, and the names that load each:
// a foreign key from a column to the same table's key, or integer columns
// named like an item id and a parent id, with a text column beside them.
// Where no integer columns do, text columns that hold the ids do.

#include "menu_source/TableCatalog.h"
#include "menu_source/UserLayout.h"

#include <optional>
#include <string>
#include <vector>

namespace quorelly {

// The table's layout when it looks like a menu, else nullopt. A table the
// user may not read, or whose name a --table option could not carry (a dot
// inside a name), is none.
std::optional<UserLayoutNames> MenuCandidate(const CatalogTable& table);

// Whether the candidate's id or parent column holds text, not integers:
// its ids load where each reads as a whole number.
bool TextIds(const CatalogTable& table, const UserLayoutNames& names);

// The catalog's candidates, in its order.
std::vector<UserLayoutNames> MenuCandidates(const TableCatalog& catalog);

// A word as a POSIX shell reads it back unchanged: bare when it holds only
// harmless characters, else in single quotes.
std::string ShellQuoted(const std::string& word);

// "--table T --id C --parent C --text C [--order C] --top-level zero|null",
// every name shell-quoted.
std::string LayoutOptions(const UserLayoutNames& names);

} // namespace quorelly
