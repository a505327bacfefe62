// The tables of the connection's database, from information_schema, and
// whether the user may read each.
#include "menu_source/mariadb/MariaConnInfo.h"
#include "menu_source/mariadb/MariaDatabase.h"
#include "menu_source/mariadb/MariaQuote.h"

#include <mysqld_error.h>

#include <stdexcept>

namespace quorelly {

namespace {

// Base tables of the database the URI names; none when it names none.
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

TableCatalog MariaDatabase::Tables()
{
    TableCatalog catalog = ReadCatalog(*this, kColumns, kSelfReferences);
    // The server shows the tables the user holds any privilege on; a
    // statement that reads no row tells those the user may not read. The
    // privilege tables would need the user's roles worked out.
    for (CatalogTable& table : catalog) {
        try {
            session_->Exec("SELECT * FROM " + MariaQuoteIdentifier(table.name) + " WHERE 1 = 0");
        } catch (const std::runtime_error&) {
            if (!session_->IsOpen())
                throw;
            const unsigned error = mysql_errno(Handle());
            if (error != ER_TABLEACCESS_DENIED_ERROR && error != ER_COLUMNACCESS_DENIED_ERROR)
                throw;
            table.readable = false;
        }
    }
    return catalog;
}

} // namespace quorelly
