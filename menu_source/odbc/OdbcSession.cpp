#include "menu_source/odbc/OdbcSession.h"

#include "menu_source/AsciiCase.h"
#include "menu_source/SourceErrors.h"
#include "menu_source/odbc/OdbcQuery.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quorelly {

namespace {

// A server that does not answer must end in an error, not a hang of the window.
constexpr SQLULEN kLoginTimeoutSeconds = 10;

constexpr const char* kListHint = "; odbcinst -q -s lists the data sources, odbcinst -q -d the drivers";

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

} // namespace

std::string OdbcFirstState(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLCHAR message[1];
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length)))
        return {};
    return reinterpret_cast<const char*>(state);
}

std::string OdbcDiagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    std::string out;
    for (SQLSMALLINT record = 1; record < 20; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::string message(512, '\0');
        SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native, reinterpret_cast<SQLCHAR*>(message.data()),
                                     static_cast<SQLSMALLINT>(message.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            message.assign(static_cast<size_t>(length) + 1, '\0');
            rc = SQLGetDiagRec(type, handle, record, state, &native, reinterpret_cast<SQLCHAR*>(message.data()),
                               static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc))
            break;
        message.resize(std::min(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)), message.size()));
        message.resize(message.find('\0') == std::string::npos ? message.size() : message.find('\0'));
        // One line: drivers end their messages with newlines and split them.
        std::replace_if(message.begin(), message.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        while (!message.empty() && (message.back() == ' ' || message.back() == ';'))
            message.pop_back();
        if (!out.empty())
            out += "; ";
        out += message + " (SQLSTATE " + reinterpret_cast<const char*>(state) + ")";
    }
    return out;
}

std::shared_ptr<OdbcSession> OdbcSession::Connect(const OdbcConnString& connString)
{
    Handles handles = OpenHandles(connString);
    return std::make_shared<OdbcSession>(std::move(handles.env), std::move(handles.dbc), connString,
                                         std::move(handles.sockets));
}

OdbcSession::Handles OdbcSession::OpenHandles(const OdbcConnString& connString)
{
    const std::string where = connString.Describe();
    SQLHANDLE handle = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle)))
        FailToOpen(where, "the ODBC driver manager cannot start");
    OdbcEnv env(handle);
    SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, AttrValue(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env.get(), &handle)))
        FailToOpen(where, OdbcDiagnostics(SQL_HANDLE_ENV, env.get()));
    OdbcDbc dbc(handle);
    const auto stall = static_cast<SQLULEN>(connString.StallSeconds());
    SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                      AttrValue(stall > 0 ? std::min(stall, kLoginTimeoutSeconds) : kLoginTimeoutSeconds), 0);
    // For the calls that are no statement; a driver may not take it.
    SQLSetConnectAttr(dbc.get(), SQL_ATTR_CONNECTION_TIMEOUT, AttrValue(stall), 0);

    const std::string& text = connString.Text();
    if (text.size() > 32000)
        FailToOpen(where, "the connection string is longer than ODBC takes");
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const std::vector<SocketId> before = OpenSockets();
    const SQLRETURN rc = SQLDriverConnect(dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                          static_cast<SQLSMALLINT>(text.size()), out, sizeof out, &outLength,
                                          SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        std::string why = connString.Scrub(OdbcDiagnostics(SQL_HANDLE_DBC, dbc.get()));
        if (why.empty())
            why = "the driver gave no reason";
        const std::string state = OdbcFirstState(SQL_HANDLE_DBC, dbc.get());
        if (state == "IM002" || state == "IM003" || why.find("Can't open lib") != std::string::npos)
            why += kListHint;
        FailToOpen(where, why);
    }
    return {std::move(env), std::move(dbc), NewSockets(before, OpenSockets())};
}

OdbcSession::OdbcSession(OdbcEnv env, OdbcDbc dbc, OdbcConnString connString, std::vector<SocketId> sockets)
    : env_(std::move(env)), dbc_(std::move(dbc)), connString_(std::move(connString))
{
    ReadFeatures();
    SetUpReads();
    Watch(std::move(sockets));
}

void OdbcSession::Watch(std::vector<SocketId> sockets)
{
    // A driver without sockets reads a file, where nothing stalls.
    if (StallSeconds() > 0 && !sockets.empty())
        watch_ = std::make_unique<OdbcStallWatch>(std::chrono::seconds(StallSeconds()), std::move(sockets));
}

OdbcSession::~OdbcSession() { Close(); }

SQLHDBC OdbcSession::Handle() const
{
    if (!dbc_)
        throw std::runtime_error("Connection is not open");
    return dbc_.get();
}

void OdbcSession::Close() noexcept
{
    if (!dbc_)
        return;
    // Statements go before their connection.
    for (OdbcQuery* query : std::vector<OdbcQuery*>(queries_))
        query->Detach();
    active_.clear();
    EndTransaction();
    SQLDisconnect(dbc_.get());
    dbc_.reset();
    env_.reset();
    watch_.reset();
}

void OdbcSession::Reopen()
{
    Close();
    Handles handles = OpenHandles(connString_);
    env_ = std::move(handles.env);
    dbc_ = std::move(handles.dbc);
    const int maxActive = features_.maxActive;
    ReadFeatures();
    features_.maxActive = maxActive;
    SetUpReads();
    Watch(std::move(handles.sockets));
}

void OdbcSession::LimitWait(SQLHSTMT stmt) const
{
    // A driver that cannot time a statement says so; it then waits as it would.
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, AttrValue(static_cast<SQLULEN>(StallSeconds())), 0);
}

void OdbcSession::CheckStall(SQLHSTMT stmt, std::chrono::steady_clock::time_point since)
{
    if (watch_ && watch_->Tripped()) {
        Close();
        throw ServerStalled(StallSeconds(), connString_.Describe());
    }
    if (StallSeconds() == 0 || !stmt)
        return;
    const std::string state = OdbcFirstState(SQL_HANDLE_STMT, stmt);
    // The PostgreSQL driver times a statement on the server and passes on
    // the server's "query cancelled"; only one that came at the stall time
    // is ours (a cancel from elsewhere comes when it likes). The server's
    // clock is not ours: its cancel may come a little early by our count.
    const auto ours = std::chrono::seconds(StallSeconds()) - std::chrono::milliseconds(100);
    const bool timedOut = state == "HYT00" || state == "HYT01"
                          || (state == "57014" && std::chrono::steady_clock::now() - since >= ours);
    if (!timedOut)
        return;
    SQLCancel(stmt);
    Close();
    throw ServerStalled(StallSeconds(), connString_.Describe());
}

void OdbcSession::ReadFeatures()
{
    SQLHDBC dbc = dbc_.get();
    features_.driver = InfoText(dbc, SQL_DRIVER_NAME);
    features_.dbms = InfoText(dbc, SQL_DBMS_NAME);
    const std::string quote = InfoText(dbc, SQL_IDENTIFIER_QUOTE_CHAR);
    features_.quote = quote.empty() ? ' ' : quote[0];
    features_.identifierCase = InfoNumber<SQLUSMALLINT>(dbc, SQL_IDENTIFIER_CASE, SQL_IC_SENSITIVE);
    features_.maxActive = InfoNumber<SQLUSMALLINT>(dbc, SQL_MAX_CONCURRENT_ACTIVITIES, 0);
    // Rows in arrays need a text cut short in its cell to be read again at
    // its row: SQLGetData on a bound column within a block of rows.
    const auto getData = InfoNumber<SQLUINTEGER>(dbc, SQL_GETDATA_EXTENSIONS, 0);
    SQLUSMALLINT setPos = SQL_FALSE;
    SQLGetFunctions(dbc, SQL_API_SQLSETPOS, &setPos);
    features_.blockFetch = (getData & SQL_GD_BLOCK) && (getData & SQL_GD_BOUND) && setPos == SQL_TRUE;
    features_.positionedReads = features_.blockFetch && ProbePositionedReads();
    features_.transactions = InfoNumber<SQLUSMALLINT>(dbc, SQL_TXN_CAPABLE, SQL_TC_NONE) != SQL_TC_NONE;
    features_.schemas = (InfoNumber<SQLUINTEGER>(dbc, SQL_SCHEMA_USAGE, 0) & SQL_SU_DML_STATEMENTS) != 0;
    features_.catalogs = (InfoNumber<SQLUINTEGER>(dbc, SQL_CATALOG_USAGE, 0) & SQL_CU_DML_STATEMENTS) != 0;
}

// Some drivers that say they can (MariaDB's 3.1) move their cursor by the
// row number instead of within the block, read the block's first row and
// then end the result early. So the driver reads a cut value again in a
// block of two rows, and the row after must still come.
bool OdbcSession::ProbePositionedReads() const
{
    SQLHANDLE handle = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_.get(), &handle)))
        return false;
    const OdbcStmt stmt(handle);
    LimitWait(handle);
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

void OdbcSession::SetUpReads()
{
    SQLHDBC dbc = dbc_.get();
    // A load's statements share one transaction, which ends with the load.
    if (features_.transactions
        && !SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, AttrValue(SQL_AUTOCOMMIT_OFF), 0)))
        features_.transactions = false;
    if (features_.transactions) {
        // Repeatable read first: where it is a snapshot it blocks no writer,
        // where serializable may lock every row read.
        const auto offered = InfoNumber<SQLUINTEGER>(dbc, SQL_TXN_ISOLATION_OPTION, 0);
        for (const SQLUINTEGER level : {SQLUINTEGER{SQL_TXN_REPEATABLE_READ}, SQLUINTEGER{SQL_TXN_SERIALIZABLE}})
            if ((offered & level)
                && SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, AttrValue(level), 0))) {
                features_.isolation = level;
                break;
            }
    }
    // A driver that cannot honour it may ignore it; what it says it took is
    // what reports show.
    SQLUINTEGER mode = SQL_MODE_READ_WRITE;
    if (SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, AttrValue(SQL_MODE_READ_ONLY), 0))
        && SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, &mode, sizeof mode, nullptr)))
        features_.readOnly = mode == SQL_MODE_READ_ONLY;
}

std::string OdbcSession::QuoteIdentifier(std::string_view name) const
{
    if (features_.quote == ' ')
        return std::string(name);
    const char open = features_.quote;
    const char close = open == '[' ? ']' : open;
    std::string quoted(1, open);
    for (const char c : name) {
        const char stored = features_.identifierCase == SQL_IC_UPPER   ? AsciiUpper(c)
                            : features_.identifierCase == SQL_IC_LOWER ? AsciiLower(c)
                                                                       : c;
        quoted += stored;
        if (stored == close)
            quoted += close;
    }
    return quoted + close;
}

std::string OdbcSession::QuoteExactName(std::string_view name) const
{
    // A name pasted in bare could change the statement.
    if (features_.quote == ' ')
        throw std::runtime_error("This ODBC driver cannot quote names, so it cannot read a table of your own");
    const char open = features_.quote;
    const char close = open == '[' ? ']' : open;
    std::string quoted(1, open);
    for (const char c : name) {
        quoted += c;
        if (c == close)
            quoted += close;
    }
    return quoted += close;
}

std::string OdbcSession::Error(SQLSMALLINT type, SQLHANDLE handle, std::string_view what) const
{
    std::string text = OdbcDiagnostics(type, handle);
    if (text.empty())
        return std::string(what) + " failed; the driver gave no reason";
    text = connString_.Scrub(std::move(text));
    // A connection that broke: the first message's first sentence, without
    // the driver's guesses after it, and the data source named.
    const std::string state = OdbcFirstState(type, handle);
    if (state != "08S01" && state != "08003" && state != "08007")
        return text;
    size_t end = text.find(" (SQLSTATE ");
    for (const std::string_view stop : {"\t", ". ", " ; "})
        end = std::min(end, text.find(stop));
    std::string why = text.substr(0, end);
    while (!why.empty() && (why.back() == ' ' || why.back() == '.'))
        why.pop_back();
    return LostConnectionText(connString_.Describe(), why);
}

void OdbcSession::EndTransaction() noexcept
{
    if (dbc_ && features_.transactions)
        SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK);
}

void OdbcSession::Unregister(OdbcQuery* query) noexcept
{
    std::erase(queries_, query);
    std::erase(active_, query);
}

void OdbcSession::Claim(OdbcQuery* query)
{
    if (features_.maxActive > 0)
        while (!active_.empty() && active_.size() >= static_cast<size_t>(features_.maxActive)) {
            OdbcQuery* oldest = active_.front();
            std::erase(active_, oldest);
            oldest->TakeRest();
        }
    active_.push_back(query);
}

void OdbcSession::Release(const OdbcQuery* query) noexcept { std::erase(active_, query); }

} // namespace quorelly
