// The tables of a PostgreSQL database, from pg_catalog, those the user may
// not read marked so.
#include "menu_source/postgresql/PgDatabase.h"

#include <string>

namespace quorelly {

namespace {

// A table the search path finds goes without its schema.
constexpr const char* kNames =
    "SELECT CASE WHEN pg_catalog.pg_table_is_visible(c.oid) THEN '' ELSE n.nspname::text END AS schema_name,"
    " c.relname::text AS table_name, ";

constexpr const char* kClass =
    " FROM pg_catalog.pg_class AS c JOIN pg_catalog.pg_namespace AS n ON n.oid = c.relnamespace ";

// Ordinary and partitioned tables (not their partitions) of every schema but
// the server's own.
constexpr const char* kTables = " WHERE c.relkind IN ('r', 'p') AND NOT c.relispartition"
                                " AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%'";

constexpr const char* kReadable =
    "pg_catalog.has_schema_privilege(n.oid, 'USAGE') AND pg_catalog.has_table_privilege(c.oid, 'SELECT')";

const std::string kColumns =
    std::string(kNames)
    + "a.attname::text AS column_name,"
      " CASE WHEN a.atttypid IN ('int2'::regtype, 'int4'::regtype, 'int8'::regtype) THEN 1 ELSE 0 END AS is_integer,"
      " CASE WHEN t.typcategory = 'S' THEN 1 ELSE 0 END AS is_text,"
      " CASE WHEN a.attnotnull THEN 1 ELSE 0 END AS not_null,"
      " CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_constraint AS k WHERE k.conrelid = c.oid"
      " AND k.contype = 'p' AND a.attnum = ANY (k.conkey)) THEN 1 ELSE 0 END AS primary_key,"
    + " CASE WHEN " + kReadable + " THEN 1 ELSE 0 END AS readable" + kClass
    + "JOIN pg_catalog.pg_attribute AS a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
      " JOIN pg_catalog.pg_type AS t ON t.oid = a.atttypid"
    + kTables + " ORDER BY n.nspname, c.relname, a.attnum";

// Foreign keys of one column from a table to itself, of the tables the user
// may read.
const std::string kSelfReferences =
    std::string(kNames) + "a.attname::text AS column_name, r.attname::text AS referenced_name" + kClass
    + "JOIN pg_catalog.pg_constraint AS k ON k.conrelid = c.oid AND k.confrelid = c.oid AND k.contype = 'f'"
      " AND pg_catalog.array_length(k.conkey, 1) = 1"
      " JOIN pg_catalog.pg_attribute AS a ON a.attrelid = c.oid AND a.attnum = k.conkey[1]"
      " JOIN pg_catalog.pg_attribute AS r ON r.attrelid = c.oid AND r.attnum = k.confkey[1]"
    + kTables + " AND " + kReadable;

} // namespace

TableCatalog PgDatabase::Tables() { return ReadCatalog(*this, kColumns, kSelfReferences); }

} // namespace quorelly
