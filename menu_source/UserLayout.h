#pragma once

// A menu table of the user's own: its name, its columns, and how its top
// level is marked, made into a layout with the same statements, one per
// purpose, as the built-in ones.

#include "menu_source/MenuLayout.h"

#include <string>
#include <string_view>
#include <vector>

namespace quorelly {

// How a top-level item is marked in the parent column.
enum class TopLevel { Zero, Null };

struct UserLayoutNames {
    std::string table; // "schema.table" names a table of a schema
    std::string id;
    std::string parent;
    std::string text;
    std::string order; // empty: siblings by id
    TopLevel topLevel = TopLevel::Zero;

    bool operator==(const UserLayoutNames&) const = default;
};

// Throws when a name is empty or holds a character no statement can carry.
void CheckUserLayoutNames(const UserLayoutNames& names);

// The layout, every name quoted for the source: never pasted in as written.
MenuLayout MakeUserLayout(const UserLayoutNames& names, const IdentifierQuote& quote);

// A user table's names quoted for one source, for the statements that
// write such a table.
struct QuotedUserTable {
    std::string schema; // with its dot; empty without a schema
    std::string table;  // without the schema
    std::string id;
    std::string parent;
    std::string text;
    std::string order; // empty without an order column

    std::string Qualified() const { return schema + table; }
};

// The names quoted; suffix is added to the table's own name before quoting,
// for the names a writer derives from it.
QuotedUserTable QuoteUserTable(const UserLayoutNames& names, const IdentifierQuote& quote,
                               std::string_view suffix = {});

// Throws "column "x" not found in "t"; it has: a, b" for the first of the
// layout's columns that the result's columns (any case) lack; for a
// built-in layout "Field 'x' not found", as a field looked up by name.
void RequireLayoutColumns(const MenuLayout& layout, const std::vector<std::string>& columns);

} // namespace quorelly
