#pragma once

// What a database's own catalog says of its tables, enough to tell which of
// them look like menus and how they are loaded, and which the user may read.
// No row of any table is read to make it.

#include <string>
#include <vector>

namespace quorelly {

class Database;
class Query;

struct CatalogColumn {
    std::string name;
    // What the column's type may hold: integers, as the loaders read ids;
    // text. A column of no type may hold both.
    bool integer = false;
    bool text = false;
    bool notNull = false;
    bool primaryKey = false;
};

// A foreign key of one column to a column of the same table.
struct SelfReference {
    std::string column;
    std::string referenced; // empty: the table's primary key
};

struct CatalogTable {
    std::string schema; // empty where the table's name alone finds it
    std::string name;
    std::vector<CatalogColumn> columns; // in the table's order
    std::vector<SelfReference> selfReferences;
    // False for a table the catalog shows but the user may not read.
    bool readable = true;

    // As --table names it: "schema.name" or "name".
    std::string QualifiedName() const { return schema.empty() ? name : schema + "." + name; }
    // The column of that name; ASCII case is ignored where no name matches
    // exactly. Null when there is none.
    const CatalogColumn* Column(const std::string& column) const;
};

using TableCatalog = std::vector<CatalogTable>;

// The catalog from two statements of the source's own SQL: one row per
// column (schema, table, column, integer, text, not null, primary key,
// whether the user may read the table; the flags 1 or 0), tables in any
// order and each table's columns in its order;
// and one row per self-reference (schema, table, column, referenced column
// or empty). The tables come out sorted by their qualified names.
TableCatalog ReadCatalog(Query& columns, Query& selfReferences);
// The same in one read of the database.
TableCatalog ReadCatalog(Database& db, const std::string& columnsSql, const std::string& selfReferencesSql);

// Sorts the tables by their qualified names.
void SortCatalog(TableCatalog& catalog);

} // namespace quorelly
