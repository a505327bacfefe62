#include "menu_source/odbc/OdbcSession.h"

#include "menu_source/SourceErrors.h"
#include "menu_source/odbc/OdbcQuery.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace quorelly {

namespace {

// A server that does not answer must end in an error, not a hang of the window.
constexpr SQLULEN kLoginTimeoutSeconds = 10;

constexpr const char* kListHint = "; odbcinst -q -s lists the data sources, odbcinst -q -d the drivers";

} // namespace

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
        FailToOpen(where, why,
                   OdbcErrorKind(state) == ErrorKind::Authentication ? ErrorKind::Authentication : ErrorKind::CannotOpen);
    }
    return {std::move(env), std::move(dbc), NewSockets(before, OpenSockets())};
}

OdbcSession::OdbcSession(OdbcEnv env, OdbcDbc dbc, OdbcConnString connString, std::vector<SocketId> sockets)
    : env_(std::move(env)), dbc_(std::move(dbc)), connString_(std::move(connString))
{
    features_ = OdbcFeatures::Read(dbc_.get(), static_cast<SQLULEN>(StallSeconds()));
    features_.SetUpReads(dbc_.get());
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
    features_ = OdbcFeatures::Read(dbc_.get(), static_cast<SQLULEN>(StallSeconds()));
    features_.maxActive = maxActive;
    features_.SetUpReads(dbc_.get());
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

SourceError OdbcSession::Error(SQLSMALLINT type, SQLHANDLE handle, std::string_view what) const
{
    std::string text = OdbcDiagnostics(type, handle);
    if (text.empty())
        return {ErrorKind::Other, std::string(what) + " failed; the driver gave no reason"};
    text = connString_.Scrub(std::move(text));
    // A connection that broke: the first message's first sentence, without
    // the driver's guesses after it, and the data source named.
    const ErrorKind kind = OdbcErrorKind(OdbcFirstState(type, handle));
    if (kind != ErrorKind::LostConnection)
        return {kind, text};
    size_t end = text.find(" (SQLSTATE ");
    for (const std::string_view stop : {"\t", ". ", " ; "})
        end = std::min(end, text.find(stop));
    std::string why = text.substr(0, end);
    while (!why.empty() && (why.back() == ' ' || why.back() == '.'))
        why.pop_back();
    return LostConnection(connString_.Describe(), why);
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
