// What a driver offers, asked once per connection, and the names it writes.
#include "menu_source/odbc/OdbcFeatures.h"

#include "menu_source/AsciiCase.h"

#include <algorithm>
#include <stdexcept>

namespace quorelly {

namespace {

std::string InfoText(SQLHDBC dbc, SQLUSMALLINT type)
{
    char text[256] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, type, text, sizeof text, &length)))
        return {};
    return std::string(text, static_cast<size_t>(std::clamp<SQLSMALLINT>(length, 0, sizeof text - 1)));
}

template <typename T>
T InfoNumber(SQLHDBC dbc, SQLUSMALLINT type, T fallback)
{
    T value = fallback;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, type, &value, sizeof value, nullptr)))
        return fallback;
    return value;
}


// Some drivers that say they can (MariaDB's 3.1) move their cursor by the
// row number instead of within the block, read the block's first row and
// then end the result early. So the driver reads a cut value again in a
// block of two rows, and the row after must still come.
bool ProbePositionedReads(SQLHDBC dbc, SQLULEN stallSeconds)
{
    SQLHANDLE handle = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle)))
        return false;
    const OdbcStmt stmt(handle);
    SQLSetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT, AttrValue(stallSeconds), 0);
    constexpr SQLULEN kRows = 2;
    constexpr SQLLEN kCell = 8;
    const std::string longValue(100, 'x');
    SQLULEN fetched = 0;
    char cells[kRows][kCell] = {};
    SQLLEN lengths[kRows] = {};
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(handle, SQL_ATTR_ROW_ARRAY_SIZE, AttrValue(kRows), 0))
        || !SQL_SUCCEEDED(SQLSetStmtAttr(handle, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)))
        return false;
    std::string sql = "SELECT 'a' UNION ALL SELECT '" + longValue + "' UNION ALL SELECT 'c'";
    if (!SQL_SUCCEEDED(SQLExecDirect(handle, reinterpret_cast<SQLCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size())))
        || !SQL_SUCCEEDED(SQLBindCol(handle, 1, SQL_C_CHAR, cells, kCell, lengths)))
        return false;
    std::string seen;
    for (SQLRETURN rc = SQLFetch(handle); rc != SQL_NO_DATA; rc = SQLFetch(handle)) {
        if (!SQL_SUCCEEDED(rc) || fetched > kRows)
            return false;
        for (SQLULEN row = 0; row < fetched; ++row) {
            if (lengths[row] < kCell) {
                seen.append(cells[row], static_cast<size_t>(std::max<SQLLEN>(lengths[row], 0))) += '|';
                continue;
            }
            char whole[128] = {};
            SQLLEN length = 0;
            if (!SQL_SUCCEEDED(SQLSetPos(handle, static_cast<SQLSETPOSIROW>(row + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE))
                || !SQL_SUCCEEDED(SQLGetData(handle, 1, SQL_C_CHAR, whole, sizeof whole, &length)))
                return false;
            seen.append(whole, static_cast<size_t>(std::clamp<SQLLEN>(length, 0, sizeof whole - 1))) += '|';
        }
    }
    return seen == "a|" + longValue + "|c|";
}

} // namespace

OdbcFeatures OdbcFeatures::Read(SQLHDBC dbc, SQLULEN stallSeconds)
{
    OdbcFeatures features;
    features.driver = InfoText(dbc, SQL_DRIVER_NAME);
    features.dbms = InfoText(dbc, SQL_DBMS_NAME);
    const std::string quote = InfoText(dbc, SQL_IDENTIFIER_QUOTE_CHAR);
    features.quote = quote.empty() ? ' ' : quote[0];
    features.identifierCase = InfoNumber<SQLUSMALLINT>(dbc, SQL_IDENTIFIER_CASE, SQL_IC_SENSITIVE);
    features.maxActive = InfoNumber<SQLUSMALLINT>(dbc, SQL_MAX_CONCURRENT_ACTIVITIES, 0);
    // Rows in arrays need a text cut short in its cell to be read again at
    // its row: SQLGetData on a bound column within a block of rows.
    const auto getData = InfoNumber<SQLUINTEGER>(dbc, SQL_GETDATA_EXTENSIONS, 0);
    SQLUSMALLINT setPos = SQL_FALSE;
    SQLGetFunctions(dbc, SQL_API_SQLSETPOS, &setPos);
    features.blockFetch = (getData & SQL_GD_BLOCK) && (getData & SQL_GD_BOUND) && setPos == SQL_TRUE;
    features.positionedReads = features.blockFetch && ProbePositionedReads(dbc, stallSeconds);
    features.transactions = InfoNumber<SQLUSMALLINT>(dbc, SQL_TXN_CAPABLE, SQL_TC_NONE) != SQL_TC_NONE;
    features.schemas = (InfoNumber<SQLUINTEGER>(dbc, SQL_SCHEMA_USAGE, 0) & SQL_SU_DML_STATEMENTS) != 0;
    features.catalogs = (InfoNumber<SQLUINTEGER>(dbc, SQL_CATALOG_USAGE, 0) & SQL_CU_DML_STATEMENTS) != 0;
    return features;
}

void OdbcFeatures::SetUpReads(SQLHDBC dbc)
{
    // A load's statements share one transaction, which ends with the load.
    if (transactions
        && !SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, AttrValue(SQL_AUTOCOMMIT_OFF), 0)))
        transactions = false;
    if (transactions) {
        // Repeatable read first: where it is a snapshot it blocks no writer,
        // where serializable may lock every row read.
        const auto offered = InfoNumber<SQLUINTEGER>(dbc, SQL_TXN_ISOLATION_OPTION, 0);
        for (const SQLUINTEGER level : {SQLUINTEGER{SQL_TXN_REPEATABLE_READ}, SQLUINTEGER{SQL_TXN_SERIALIZABLE}})
            if ((offered & level)
                && SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, AttrValue(level), 0))) {
                isolation = level;
                break;
            }
    }
    // A driver that cannot honour it may ignore it; what it says it took is
    // what reports show.
    SQLUINTEGER mode = SQL_MODE_READ_WRITE;
    if (SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, AttrValue(SQL_MODE_READ_ONLY), 0))
        && SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, &mode, sizeof mode, nullptr)))
        readOnly = mode == SQL_MODE_READ_ONLY;
}


std::string OdbcFeatures::BareName(std::string_view name) const
{
    if (quote == ' ')
        return std::string(name);
    const char open = quote;
    const char close = open == '[' ? ']' : open;
    std::string quoted(1, open);
    for (const char c : name) {
        const char stored = identifierCase == SQL_IC_UPPER   ? AsciiUpper(c)
                            : identifierCase == SQL_IC_LOWER ? AsciiLower(c)
                                                                       : c;
        quoted += stored;
        if (stored == close)
            quoted += close;
    }
    return quoted + close;
}

std::string OdbcFeatures::ExactName(std::string_view name) const
{
    // A name pasted in bare could change the statement.
    if (quote == ' ')
        throw std::runtime_error("This ODBC driver cannot quote names, so it cannot read a table of your own");
    const char open = quote;
    const char close = open == '[' ? ']' : open;
    std::string quoted(1, open);
    for (const char c : name) {
        quoted += c;
        if (c == close)
            quoted += close;
    }
    return quoted += close;
}

} // namespace quorelly
