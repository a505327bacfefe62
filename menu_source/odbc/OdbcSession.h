#pragma once

#include "menu_source/SourceErrors.h"
#include "menu_source/odbc/OdbcConnString.h"
#include "menu_source/odbc/OdbcFeatures.h"
#include "menu_source/odbc/OdbcHandles.h"
#include "menu_source/odbc/OdbcStallWatch.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorelly {

class OdbcQuery;

// The connection a database and its queries share. A query may outlive its
// database: then its statement is gone and it says so instead of touching a
// closed connection.
class OdbcSession {
public:
    // Connects; throws "Cannot open database '<string without secrets>': <diagnostics>".
    static std::shared_ptr<OdbcSession> Connect(const OdbcConnString& connString);

    OdbcSession(OdbcEnv env, OdbcDbc dbc, OdbcConnString connString, std::vector<SocketId> sockets = {});
    ~OdbcSession();
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    // "Connection is not open" once closed.
    SQLHDBC Handle() const;
    bool IsOpen() const { return static_cast<bool>(dbc_); }
    void Close() noexcept;
    // Connects again after a stall closed the connection.
    void Reopen();

    // The connection string's stall time, set on every statement as its
    // query timeout (0: none).
    int StallSeconds() const { return connString_.StallSeconds(); }
    void LimitWait(SQLHSTMT stmt) const;
    // When the statement's diagnostics say the driver's timeout ran out
    // (the call began at since), or the stall watch shut the connection
    // under the call: the statement is cancelled, the connection dropped
    // (nobody knows its state any more) and ServerStalled thrown.
    // Otherwise nothing happens.
    void CheckStall(SQLHSTMT stmt, std::chrono::steady_clock::time_point since);

    // Around a call that may wait for the server, for the stall watch.
    void CallBegins(std::chrono::steady_clock::time_point now) noexcept
    {
        if (watch_)
            watch_->Begin(now);
    }
    // The same, for calls that need no start time of their own: no clock
    // is read where nothing watches.
    void CallBegins() noexcept
    {
        if (watch_)
            watch_->Begin(std::chrono::steady_clock::now());
    }
    void CallEnds() noexcept
    {
        if (watch_)
            watch_->End();
    }

    const OdbcFeatures& Features() const { return features_; }
    // For tests of drivers that hold one result at a time.
    void SetMaxActive(int maxActive) { features_.maxActive = maxActive; }

    // The driver's ways of writing a name (OdbcFeatures).
    std::string QuoteIdentifier(std::string_view name) const { return features_.BareName(name); }
    std::string QuoteExactName(std::string_view name) const { return features_.ExactName(name); }
    // The handle's diagnostics without any secret of the connection string,
    // with their kind; a broken connection's first sentence, its server
    // named.
    SourceError Error(SQLSMALLINT type, SQLHANDLE handle, std::string_view what) const;

    const OdbcConnString& ConnString() const { return connString_; }

    // Ends the open transaction, if any; nothing was written, so it rolls back.
    void EndTransaction() noexcept;

    // Queries register themselves so that closing the connection can take
    // their statements first.
    void Register(OdbcQuery* query) { queries_.push_back(query); }
    void Unregister(OdbcQuery* query) noexcept;

    // A query is about to open a result: where the driver holds fewer results
    // at once than are open, the oldest takes the rest of its rows into
    // memory and lets its statement go.
    void Claim(OdbcQuery* query);
    void Release(const OdbcQuery* query) noexcept;

private:
    struct Handles {
        OdbcEnv env;
        OdbcDbc dbc;
        std::vector<SocketId> sockets; // those the connection opened
    };
    static Handles OpenHandles(const OdbcConnString& connString);
    void Watch(std::vector<SocketId> sockets);

    OdbcEnv env_;
    OdbcDbc dbc_;
    OdbcConnString connString_;
    OdbcFeatures features_;
    std::vector<OdbcQuery*> queries_;
    std::vector<OdbcQuery*> active_;
    std::unique_ptr<OdbcStallWatch> watch_; // null without a stall time or sockets
};

} // namespace quorelly
