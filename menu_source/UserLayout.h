#pragma once

// A menu table of the user's own: its name, its columns, and how its top
// level is marked, made into a layout with the same statements, one per
// purpose, as the built-in ones.

#include "menu_source/MenuLayout.h"

#include <functional>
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

// Quotes one name as the source's statements write it.
using IdentifierQuote = std::function<std::string(std::string_view)>;

// Throws when a name is empty or holds a character no statement can carry.
void CheckUserLayoutNames(const UserLayoutNames& names);

// The layout, every name quoted for the source: never pasted in as written.
MenuLayout MakeUserLayout(const UserLayoutNames& names, const IdentifierQuote& quote);

// Throws "column "x" not found in "t"; it has: a, b" for the first of the
// layout's columns that the result's columns (any case) lack.
void RequireLayoutColumns(const MenuLayout& layout, const std::vector<std::string>& columns);

} // namespace quorelly
