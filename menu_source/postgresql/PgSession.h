#pragma once

#include "menu_source/SourceErrors.h"
#include "menu_source/postgresql/PgHandles.h"

#include <stdexcept>
#include <string>

namespace quorelly {

class PgQuery;

// The server connection a database and its queries share. A query may
// outlive its database: then the handle is gone and the query says so
// instead of touching a closed connection.
class PgSession {
public:
    explicit PgSession(PgConn conn) : conn_(std::move(conn)) {}
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // "Connection is not open" once closed.
    PGconn* Handle() const
    {
        if (!conn_)
            FailNotConnected();
        return conn_.get();
    }
    bool IsOpen() const { return conn_ != nullptr; }
    void Close();

    // One connection streams one result at a time: before another statement
    // goes out, the query still streaming takes the rest of its rows into
    // memory. A query that starts streaming names itself.
    void Claim(PgQuery* streaming);
    // The query's rows have all arrived, or it let go of them.
    void Release(const PgQuery* query)
    {
        if (streaming_ == query)
            streaming_ = nullptr;
    }

    // Runs a statement without rows; throws with the server's message.
    void Exec(const char* sql);
    // The same, for the end of a read: a failure is of no consequence.
    void ExecQuietly(const char* sql) noexcept;

private:
    PgConn conn_;
    PgQuery* streaming_ = nullptr;
};

} // namespace quorelly
