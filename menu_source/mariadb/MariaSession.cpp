#include "menu_source/mariadb/MariaSession.h"

#include "menu_source/mariadb/MariaQuery.h"

namespace quorelly {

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

void MariaSession::Exec(std::string_view sql)
{
    MYSQL* const conn = Handle();
    Claim(nullptr);
    if (mysql_real_query(conn, sql.data(), sql.size()) != 0)
        throw std::runtime_error(MariaErrorText(conn));
    // A statement that gives rows anyway: they are of no use here.
    if (MYSQL_RES* rows = mysql_store_result(conn))
        mysql_free_result(rows);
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
    if (mysql_real_query(conn_.get(), sql.data(), sql.size()) == 0)
        if (MYSQL_RES* rows = mysql_store_result(conn_.get()))
            mysql_free_result(rows);
}

} // namespace quorelly
