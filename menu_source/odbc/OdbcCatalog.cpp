// The tables behind an ODBC connection, from the driver's catalog functions,
// and whether the user may read each. Keys come from the driver where it can
// tell them; where it cannot, the tables go by their column names alone.
#include "menu_source/odbc/OdbcDatabase.h"

#include <chrono>
#include <compare>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quorelly {

namespace {

// One catalog function's result.
class CatalogResult {
public:
    explicit CatalogResult(OdbcSession& session) : session_(session)
    {
        SQLHANDLE handle = nullptr;
        SQLHDBC dbc = session.Handle();
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle)))
            throw session.Error(SQL_HANDLE_DBC, dbc, "Making a statement");
        stmt_ = OdbcStmt(handle);
        session.LimitWait(handle);
    }

    SQLHSTMT Handle() const { return stmt_.get(); }

    // Throws with the driver's reason when the call failed.
    void Check(SQLRETURN rc, const char* what) const
    {
        if (!SQL_SUCCEEDED(rc))
            throw session_.Error(SQL_HANDLE_STMT, stmt_.get(), what);
    }

    // A call that waits for the server, under the session's stall watch:
    // on a stopped server it fails with the driver's own message instead of
    // waiting for ever.
    template <typename Call>
    SQLRETURN Watched(Call call) const
    {
        session_.CallBegins();
        const SQLRETURN rc = call();
        session_.CallEnds();
        return rc;
    }

    bool Fetch() const
    {
        const SQLRETURN rc = Watched([this] { return SQLFetch(stmt_.get()); });
        if (rc == SQL_NO_DATA)
            return false;
        Check(rc, "Reading the catalog");
        return true;
    }

    // NULL reads as "".
    std::string Text(SQLUSMALLINT column) const
    {
        std::string text;
        char buffer[512];
        for (;;) {
            SQLLEN length = 0;
            const SQLRETURN rc = SQLGetData(stmt_.get(), column, SQL_C_CHAR, buffer, sizeof buffer, &length);
            if (rc == SQL_NO_DATA || length == SQL_NULL_DATA)
                return text;
            Check(rc, "Reading the catalog");
            const size_t got = length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(sizeof buffer)
                                   ? sizeof buffer - 1
                                   : static_cast<size_t>(length);
            text.append(buffer, got);
            if (rc != SQL_SUCCESS_WITH_INFO)
                return text;
        }
    }

    // NULL reads as 0.
    long Number(SQLUSMALLINT column) const
    {
        SQLINTEGER value = 0;
        SQLLEN length = 0;
        Check(SQLGetData(stmt_.get(), column, SQL_C_SLONG, &value, 0, &length), "Reading the catalog");
        return length == SQL_NULL_DATA ? 0 : value;
    }

private:
    OdbcSession& session_;
    OdbcStmt stmt_;
};

SQLCHAR* Chars(std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); }
SQLSMALLINT Length(const std::string& text) { return static_cast<SQLSMALLINT>(text.size()); }

bool IsInteger(long type)
{
    return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT || type == SQL_BIGINT;
}

bool IsText(long type)
{
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == SQL_WCHAR
           || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}

// The catalog, schema and name, as the driver gives them.
struct TableKey {
    std::string catalog;
    std::string schema;
    std::string name;
    auto operator<=>(const TableKey&) const = default;
};

// The table's primary key columns; none where the driver cannot tell.
std::set<std::string> PrimaryKey(OdbcSession& session, TableKey key)
{
    std::set<std::string> columns;
    try {
        const CatalogResult keys(session);
        keys.Check(keys.Watched([&] {
            return SQLPrimaryKeys(keys.Handle(), key.catalog.empty() ? nullptr : Chars(key.catalog),
                                  Length(key.catalog), key.schema.empty() ? nullptr : Chars(key.schema),
                                  Length(key.schema), Chars(key.name), Length(key.name));
        }),
                   "Listing a primary key");
        while (keys.Fetch())
            columns.insert(keys.Text(4));
    } catch (const std::runtime_error&) {
        columns.clear();
    }
    return columns;
}

// Foreign keys of one column from the table to itself; none where the
// driver cannot tell.
std::vector<SelfReference> SelfReferences(OdbcSession& session, TableKey key)
{
    // By the key's name and the table it refers to; a key of several
    // columns has a column numbered 2.
    struct Key {
        std::vector<SelfReference> references;
        bool severalColumns = false;
    };
    std::map<std::string, Key> byKey;
    try {
        const CatalogResult keys(session);
        keys.Check(keys.Watched([&] {
            return SQLForeignKeys(keys.Handle(), nullptr, 0, nullptr, 0, nullptr, 0,
                                  key.catalog.empty() ? nullptr : Chars(key.catalog), Length(key.catalog),
                                  key.schema.empty() ? nullptr : Chars(key.schema), Length(key.schema), Chars(key.name),
                                  Length(key.name));
        }),
                   "Listing foreign keys");
        while (keys.Fetch()) {
            const std::string toSchema = keys.Text(2);
            const std::string toTable = keys.Text(3);
            const std::string toColumn = keys.Text(4);
            const std::string fromColumn = keys.Text(8);
            const long position = keys.Number(9);
            Key& found = byKey[keys.Text(12) + '\n' + toSchema + '\n' + toTable];
            found.severalColumns = found.severalColumns || position > 1;
            if (toTable == key.name && toSchema == key.schema)
                found.references.push_back({fromColumn, toColumn});
        }
    } catch (const std::runtime_error&) {
        return {};
    }
    std::vector<SelfReference> references;
    for (auto& [keyName, found] : byKey)
        if (!found.severalColumns)
            references.insert(references.end(), found.references.begin(), found.references.end());
    return references;
}

// The database the connection reads; empty where the driver cannot tell.
std::string CurrentCatalog(OdbcSession& session)
{
    char name[256] = {};
    SQLINTEGER length = 0;
    if (!SQL_SUCCEEDED(SQLGetConnectAttr(session.Handle(), SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &length))
        || length < 0 || length >= static_cast<SQLINTEGER>(sizeof name))
        return {};
    return std::string(name, static_cast<size_t>(length));
}

// Whether the user may read the table, by a statement on it as a load names
// it that reads no row: the catalog functions list tables whatever the
// user's rights, and the drivers' privilege lists name grantees, not what
// the user holds through roles. A failure that says the connection or the
// server is gone is the catalog's error, not the table's.
bool Readable(OdbcSession& session, const CatalogTable& table)
{
    if (session.Features().quote == ' ')
        return true; // no name can be quoted; no table of one's own loads anyway
    std::string sql = "SELECT * FROM " + (table.schema.empty() ? "" : session.QuoteExactName(table.schema) + ".")
                      + session.QuoteExactName(table.name) + " WHERE 1 = 0";
    const CatalogResult probe(session);
    const auto since = std::chrono::steady_clock::now();
    session.CallBegins(since);
    const SQLRETURN rc = SQLExecDirect(probe.Handle(), Chars(sql), static_cast<SQLINTEGER>(sql.size()));
    session.CallEnds();
    if (SQL_SUCCEEDED(rc))
        return true;
    session.CheckStall(probe.Handle(), since);
    if (OdbcFirstState(SQL_HANDLE_STMT, probe.Handle()).starts_with("08"))
        probe.Check(rc, "Reading a table");
    // A server that ends the transaction on a failed statement reads on in
    // a new one.
    session.EndTransaction();
    return false;
}

} // namespace

TableCatalog OdbcDatabase::Tables()
{
    BeginRead();
    try {
        OdbcSession& session = *session_;
        const OdbcFeatures& features = session.Features();
        // The connection's own database, as the native catalogs read it:
        // a driver that names catalogs would list every database's tables,
        // which the statements cannot reach by their names. Every schema
        // where statements name schemas, not only the default one.
        std::string catalog = features.catalogs ? CurrentCatalog(session) : "";
        std::string schemas = features.schemas ? "%" : "";
        const auto catalogArg = [&catalog] { return catalog.empty() ? nullptr : Chars(catalog); };
        const auto schemaArg = [&schemas] { return schemas.empty() ? nullptr : Chars(schemas); };
        std::map<TableKey, CatalogTable> tables;
        {
            const CatalogResult list(session);
            std::string all = "%";
            std::string type = "TABLE";
            list.Check(list.Watched([&] {
                return SQLTables(list.Handle(), catalogArg(), Length(catalog), schemaArg(), Length(schemas), Chars(all),
                                 Length(all), Chars(type), Length(type));
            }),
                       "Listing the tables");
            while (list.Fetch()) {
                CatalogTable table;
                table.schema = list.Text(2);
                table.name = list.Text(3);
                tables.emplace(TableKey{list.Text(1), table.schema, table.name}, std::move(table));
            }
        }
        for (auto& [key, table] : tables)
            table.readable = Readable(session, table);
        {
            // Every table's columns in one call; the names are patterns,
            // so the rows are matched to the tables exactly.
            const CatalogResult columns(session);
            std::string all = "%";
            columns.Check(columns.Watched([&] {
                return SQLColumns(columns.Handle(), catalogArg(), Length(catalog), schemaArg(), Length(schemas),
                                  Chars(all), Length(all), Chars(all), Length(all));
            }),
                          "Listing the columns");
            while (columns.Fetch()) {
                const auto found = tables.find({columns.Text(1), columns.Text(2), columns.Text(3)});
                if (found == tables.end())
                    continue;
                std::string name = columns.Text(4);
                const long type = columns.Number(5);
                // A column declared without a type (SQLite's) may hold either,
                // whatever type the driver reports for it.
                const bool untyped = columns.Text(6).empty();
                found->second.columns.push_back({std::move(name), untyped || IsInteger(type), untyped || IsText(type),
                                                 columns.Number(11) == SQL_NO_NULLS, false});
            }
        }
        TableCatalog result;
        for (auto& [key, table] : tables) {
            if (table.readable) {
                for (const std::string& column : PrimaryKey(session, key))
                    for (CatalogColumn& c : table.columns)
                        c.primaryKey = c.primaryKey || c.name == column;
                table.selfReferences = SelfReferences(session, key);
            }
            result.push_back(std::move(table));
        }
        EndRead();
        SortCatalog(result);
        return result;
    } catch (...) {
        EndRead();
        throw;
    }
}

} // namespace quorelly
