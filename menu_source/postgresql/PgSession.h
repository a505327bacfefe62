#pragma once

#include "menu_source/SourceErrors.h"
#include "menu_source/postgresql/PgClientText.h"
#include "menu_source/postgresql/PgHandles.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorelly {

class PgQuery;

// The server connection a database and its queries share. A query may
// outlive its database: then the handle is gone and the query says so
// instead of touching a closed connection.
class PgSession {
public:
    // description names the server in a lost connection's message.
    explicit PgSession(PgConn conn, int stallSeconds = 0, std::string description = {});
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
    // A new connection in place of one closed, for the next load.
    void Reopen(PgConn conn);

    // Why a statement failed: the server's message, or, when the connection
    // broke, the client library's first sentence with the server named.
    SourceError Error(const PGresult* result) const;

    // PQgetResult, waiting at most the stall time for the server to send
    // anything. A server that sends nothing for that long has its statement
    // cancelled and its connection closed, and the load ends with an error.
    PgResult GetResult();
    // PQexec under the same watch: the last result, as PQexec gives it.
    PgResult Run(const char* sql);

    // COPY FROM STDIN's data and its end, as PQputCopyData and
    // PQputCopyEnd (false: the connection failed, its message in the
    // handle), never waiting more than the stall time for a server that
    // takes nothing: a full socket would otherwise hold the send for ever.
    // Each returns once all it queued is sent.
    bool PutCopyData(std::string_view data);
    bool PutCopyEnd();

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

    // A text field as UTF-8, whatever the connection's client encoding.
    std::string Text(std::string_view bytes) const { return text_->Converts() ? text_->ToUtf8(bytes) : std::string(bytes); }

    // Runs a statement without rows; throws with the server's message.
    void Exec(const char* sql);
    // The same, for the end of a read: a failure is of no consequence.
    void ExecQuietly(const char* sql) noexcept;

private:
    [[noreturn]] void Stalled();
    // Waits for room to send, at most the stall time, and sends what it can.
    bool WaitToSend();
    // Runs a libpq put (1 queued, 0 no room, -1 failed) until it is queued,
    // waiting for room at most the stall time each time.
    template <typename Put>
    bool Queue(Put put);
    // Sends all that libpq has queued, each wait at most the stall time.
    bool SendQueued();
    void ReadClientEncoding();

    PgConn conn_;
    int stallSeconds_;
    std::string description_;
    std::unique_ptr<PgClientText> text_;
    PgQuery* streaming_ = nullptr;
};

} // namespace quorelly
