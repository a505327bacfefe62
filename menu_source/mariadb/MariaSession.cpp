#include "menu_source/mariadb/MariaSession.h"

#include "menu_source/SourceErrors.h"
#include "menu_source/mariadb/MariaErrors.h"
#include "menu_source/mariadb/MariaQuery.h"

#include <cerrno>

namespace quorelly {

SourceError MariaSession::Error() const
{
    MYSQL* const conn = conn_.get();
    const std::string why = MariaErrorText(conn);
    if (!conn)
        return {ErrorKind::Other, why};
    const unsigned error = mysql_errno(conn);
    return IsConnectionLost(error) ? LostConnection(info_.Describe(), why) : SourceError(MariaErrorKind(error), why);
}

void MariaSession::Close()
{
    // A query still streaming finds the handle gone when it reads on.
    if (streaming_)
        streaming_->Orphan();
    streaming_ = nullptr;
    conn_.reset();
}

void MariaSession::Configure()
{
    // No statement on this connection can write, and each load's
    // transaction sees one snapshot.
    Exec("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
}

void MariaSession::Reconnect()
{
    Close();
    conn_ = info_.Connect();
    Configure();
}

void MariaSession::Claim(MariaQuery* streaming)
{
    if (streaming_ && streaming_ != streaming)
        streaming_->TakeRest(); // releases it
    streaming_ = streaming;
}

void MariaSession::Stalled()
{
    // The statement may yet run on, or wake up and run: ask the server to
    // stop it, and drop the connection, whose state nobody knows any more.
    const unsigned long threadId = mysql_thread_id(conn_.get());
    Close();
    info_.KillQuery(threadId);
    throw ServerStalled(info_.StallSeconds(), info_.Describe());
}

void MariaSession::CheckStall(int callerErrno)
{
    if (conn_ && IsStall(conn_.get(), callerErrno))
        Stalled();
}

void MariaSession::Exec(std::string_view sql)
{
    MYSQL* const conn = Handle();
    Claim(nullptr);
    errno = 0;
    if (mysql_real_query(conn, sql.data(), sql.size()) != 0) {
        CheckStall(errno);
        throw Error();
    }
    // A statement that gives rows anyway: they are of no use here.
    if (MYSQL_RES* rows = mysql_store_result(conn))
        mysql_free_result(rows);
    else if (mysql_errno(conn) != 0) {
        CheckStall(errno);
        throw Error();
    }
}

void MariaSession::ExecQuietly(std::string_view sql) noexcept
{
    if (!conn_)
        return;
    try {
        Claim(nullptr);
    } catch (const std::exception&) {
        // The stream's error belongs to its load, which has ended.
    }
    try {
        Exec(sql);
    } catch (const std::exception&) {
        // A stall has closed the connection: the next load opens a new one.
    }
}

} // namespace quorelly
