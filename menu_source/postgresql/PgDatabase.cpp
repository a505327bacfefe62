#include "menu_source/postgresql/PgDatabase.h"

#include "menu_source/SourceErrors.h"
#include "menu_source/postgresql/PgConnInfo.h"
#include "menu_source/postgresql/PgErrors.h"
#include "menu_source/postgresql/PgQuery.h"

namespace quorelly {

namespace {

// One consistent state of the menu for the whole load, even while others
// write, and a transaction that cannot write.
constexpr const char* kBegin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";

// Read-only also outside the loads' transactions: no statement on this
// connection can write.
constexpr const char* kReadOnly = "-c default_transaction_read_only=on";

} // namespace

std::unique_ptr<PgDatabase> PgDatabase::Open(const std::string& uri)
{
    const PgConnInfo info(uri);
    PgConn conn = info.Connect(kReadOnly);
    auto db = std::make_unique<PgDatabase>(std::make_shared<PgSession>(std::move(conn), info.StallSeconds(), info.Describe()),
                                           info.Describe());
    db->info_ = info;
    return db;
}

PgDatabase::PgDatabase(std::shared_ptr<PgSession> session, std::string description)
    : session_(std::move(session)), description_(std::move(description))
{
}

PgDatabase::~PgDatabase() { session_->Close(); }

std::unique_ptr<Query> PgDatabase::CreateQuery() { return std::make_unique<PgQuery>(session_); }

void PgDatabase::Reconnect()
{
    PGconn* conn = session_->Handle();
    PQreset(conn);
    if (PQstatus(conn) != CONNECTION_OK)
        FailToOpen(description_, PgMessageText(PQerrorMessage(conn)), PgConnectErrorKind(conn));
}

void PgDatabase::BeginRead()
{
    if (!session_->IsOpen() && info_)
        session_->Reopen(info_->Connect(kReadOnly));
    PGconn* conn = session_->Handle();
    // libpq notices a dropped connection only when it next talks to the
    // server: a failed BEGIN on a connection now gone means the server went
    // away since the last load, and nothing of this load has run yet.
    if (PQstatus(conn) != CONNECTION_OK) {
        Reconnect();
    } else {
        if (PQtransactionStatus(conn) != PQTRANS_IDLE)
            session_->ExecQuietly("ROLLBACK");
        try {
            session_->Exec(kBegin);
            return;
        } catch (const std::runtime_error&) {
            if (PQstatus(conn) == CONNECTION_OK)
                throw;
        }
        Reconnect();
    }
    session_->Exec(kBegin);
}

void PgDatabase::EndRead()
{
    if (!session_->IsOpen() || PQtransactionStatus(session_->Handle()) == PQTRANS_IDLE)
        return;
    // Nothing was written: ending either way only drops the snapshot.
    session_->ExecQuietly("ROLLBACK");
}

} // namespace quorelly

namespace quorelly {

TreeOrderStatement PgDatabase::TreeOrder(const MenuLayout& layout) const
{
    // The depth-first order and the cycle mark are clauses of 14 and later.
    if (PQserverVersion(Handle()) < 140000)
        return {{}, "PostgreSQL before 14 has no SEARCH and CYCLE clauses"};
    return {TreeOrderSQL(RecursiveDialect::SearchClause, layout), {}};
}

} // namespace quorelly
