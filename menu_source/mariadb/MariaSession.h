#pragma once

#include "menu_source/SourceErrors.h"
#include "menu_source/mariadb/MariaConnInfo.h"
#include "menu_source/mariadb/MariaHandles.h"

#include <stdexcept>
#include <string>

namespace quorelly {

class MariaQuery;

// The server connection a database and its queries share. A query may
// outlive its database: then the handle is gone and the query says so
// instead of touching a closed connection.
class MariaSession {
public:
    MariaSession(MariaConnInfo info, MariaConn conn) : info_(std::move(info)), conn_(std::move(conn)) {}
    MariaSession(const MariaSession&) = delete;
    MariaSession& operator=(const MariaSession&) = delete;

    // "Connection is not open" once closed.
    MYSQL* Handle() const
    {
        if (!conn_)
            throw std::runtime_error("Connection is not open");
        return conn_.get();
    }
    bool IsOpen() const { return conn_ != nullptr; }
    // The server's message for the last statement, or, when the connection
    // broke, the same with the server named.
    SourceError Error() const;
    void Close();
    // A new connection with the same settings in place of this one.
    void Reconnect();
    // Settings every connection gets once it is open.
    void Configure();

    // The protocol carries one result at a time: before another statement
    // goes out, the query still streaming takes the rest of its rows into
    // memory. A query that starts streaming names itself.
    void Claim(MariaQuery* streaming);
    void Release(const MariaQuery* query)
    {
        if (streaming_ == query)
            streaming_ = nullptr;
    }

    // After a failed call, with errno as the call left it: when the server
    // sent nothing for the stall time, the statement is killed where the
    // server still answers, the connection closed (the next load opens a
    // new one) and ServerStalled thrown. Otherwise nothing happens.
    void CheckStall(int callerErrno);

    // Runs a statement without rows; throws with the server's message.
    void Exec(std::string_view sql);
    // The same, where a failure is of no consequence.
    void ExecQuietly(std::string_view sql) noexcept;

    const MariaConnInfo& Info() const { return info_; }

private:
    [[noreturn]] void Stalled();

    MariaConnInfo info_;
    MariaConn conn_;
    MariaQuery* streaming_ = nullptr;
};

} // namespace quorelly
