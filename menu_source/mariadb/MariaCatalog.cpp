// The tables of the connection's database, from information_schema.
#include "menu_source/mariadb/MariaDatabase.h"

namespace quorelly {

namespace {

// Base tables of the database the URI names; none when it names none. The
// server shows only tables the user holds some privilege on, each taken as
// readable.
constexpr const char* kColumns = "SELECT '' AS schema_name, c.TABLE_NAME AS table_name, c.COLUMN_NAME AS column_name,"
                                 " c.DATA_TYPE IN ('tinyint', 'smallint', 'mediumint', 'int', 'bigint') AS is_integer,"
                                 " c.DATA_TYPE IN ('char', 'varchar', 'tinytext', 'text', 'mediumtext', 'longtext') AS is_text,"
                                 " c.IS_NULLABLE = 'NO' AS not_null, c.COLUMN_KEY = 'PRI' AS primary_key, 1 AS readable "
                                 "FROM information_schema.COLUMNS AS c JOIN information_schema.TABLES AS t"
                                 " ON t.TABLE_SCHEMA = c.TABLE_SCHEMA AND t.TABLE_NAME = c.TABLE_NAME "
                                 "WHERE c.TABLE_SCHEMA = DATABASE() AND t.TABLE_TYPE = 'BASE TABLE' "
                                 "ORDER BY c.TABLE_NAME, c.ORDINAL_POSITION";

// Foreign keys of one column from a table to itself.
constexpr const char* kSelfReferences =
    "SELECT '' AS schema_name, k.TABLE_NAME AS table_name, k.COLUMN_NAME AS column_name,"
    " k.REFERENCED_COLUMN_NAME AS referenced_name "
    "FROM information_schema.KEY_COLUMN_USAGE AS k "
    "WHERE k.TABLE_SCHEMA = DATABASE() AND k.REFERENCED_TABLE_SCHEMA = k.TABLE_SCHEMA"
    " AND k.REFERENCED_TABLE_NAME = k.TABLE_NAME AND k.ORDINAL_POSITION = 1"
    " AND NOT EXISTS (SELECT 1 FROM information_schema.KEY_COLUMN_USAGE AS o"
    " WHERE o.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA AND o.TABLE_NAME = k.TABLE_NAME"
    " AND o.CONSTRAINT_NAME = k.CONSTRAINT_NAME AND o.ORDINAL_POSITION > 1)";

} // namespace

TableCatalog MariaDatabase::Tables() { return ReadCatalog(*this, kColumns, kSelfReferences); }

} // namespace quorelly
