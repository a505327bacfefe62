#include "menu_source/postgresql/PgSession.h"

#include "menu_source/postgresql/PgConnInfo.h"
#include "menu_source/postgresql/PgQuery.h"

namespace quorelly {

void PgSession::Close()
{
    // A query still streaming finds the handle gone when it reads on.
    streaming_ = nullptr;
    conn_.reset();
}

void PgSession::Claim(PgQuery* streaming)
{
    if (streaming_ && streaming_ != streaming)
        streaming_->TakeRest(); // releases it
    streaming_ = streaming;
}

void PgSession::Exec(const char* sql)
{
    PGconn* conn = Handle();
    Claim(nullptr);
    const PgResult result(PQexec(conn, sql));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw std::runtime_error(PgErrorText(result.get(), conn));
}

void PgSession::ExecQuietly(const char* sql) noexcept
{
    if (!conn_)
        return;
    try {
        Claim(nullptr);
    } catch (const std::exception&) {
        // The stream's error belongs to its load, which has ended.
    }
    const PgResult ignored(PQexec(conn_.get(), sql));
}

} // namespace quorelly
