#include "menu_source/sqlite/SqliteCatalog.h"

namespace quorelly {

namespace {

// A virtual table's module may be missing here, and its pragmas would fail.
constexpr const char* kTables = "FROM sqlite_schema AS m "
                                "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                                "AND m.sql NOT LIKE 'CREATE VIRTUAL%'";

// Column types as SQLite's type affinity reads them; a column without a
// type may hold either.
constexpr const char* kColumns =
    "SELECT '' AS schema_name, t.name AS table_name, p.name AS column_name,"
    " (p.type = '' OR upper(p.type) LIKE '%INT%') AS is_integer,"
    " (p.type = '' OR upper(p.type) LIKE '%CHAR%' OR upper(p.type) LIKE '%CLOB%' OR upper(p.type) LIKE '%TEXT%')"
    " AS is_text,"
    " p.\"notnull\" AS not_null, p.pk > 0 AS primary_key, 1 AS readable "
    "FROM (SELECT m.name AS name {tables}) AS t JOIN pragma_table_xinfo(t.name) AS p "
    "WHERE p.hidden <> 1 ORDER BY t.name, p.cid";

// Keys of one column only: the loaders follow one parent column.
constexpr const char* kSelfReferences =
    "SELECT '' AS schema_name, t.name AS table_name, f.\"from\" AS column_name,"
    " coalesce(f.\"to\", '') AS referenced_name "
    "FROM (SELECT m.name AS name {tables}) AS t JOIN pragma_foreign_key_list(t.name) AS f "
    "WHERE f.\"table\" = t.name COLLATE NOCASE AND NOT EXISTS "
    "(SELECT 1 FROM pragma_foreign_key_list(t.name) AS g WHERE g.id = f.id AND g.seq > 0)";

std::string WithTables(std::string sql)
{
    const std::string mark = "{tables}";
    sql.replace(sql.find(mark), mark.size(), kTables);
    return sql;
}

} // namespace

TableCatalog ReadSqliteCatalog(Database& db)
{
    return ReadCatalog(db, WithTables(kColumns), WithTables(kSelfReferences));
}

} // namespace quorelly
