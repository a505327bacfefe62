#include "menu_source/mariadb/MariaDatabase.h"

#include "menu_source/SourceErrors.h"
#include "menu_source/mariadb/MariaConnInfo.h"
#include "menu_source/mariadb/MariaErrors.h"
#include "menu_source/mariadb/MariaQuery.h"

namespace quorelly {

namespace {

// One consistent state of the menu for the whole load, even while others
// write (the session's isolation is REPEATABLE READ), and a transaction that
// cannot write.
constexpr std::string_view kBegin = "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY";

} // namespace

std::unique_ptr<MariaDatabase> MariaDatabase::Open(const std::string& uri)
{
    MariaConnInfo info(uri);
    MariaConn conn = info.Connect();
    auto session = std::make_shared<MariaSession>(info, std::move(conn));
    try {
        session->Configure();
    } catch (const std::runtime_error& e) {
        FailToOpen(info.Describe(), e.what());
    }
    return std::make_unique<MariaDatabase>(std::move(session));
}

MariaDatabase::MariaDatabase(std::shared_ptr<MariaSession> session) : session_(std::move(session)) {}

MariaDatabase::~MariaDatabase() { session_->Close(); }

std::unique_ptr<Query> MariaDatabase::CreateQuery() { return std::make_unique<MariaQuery>(session_); }

void MariaDatabase::BeginRead()
{
    if (inTransaction_)
        session_->ExecQuietly("ROLLBACK");
    inTransaction_ = false;
    // An earlier load found the server gone and could not reach it again.
    if (!session_->IsOpen())
        session_->Reconnect();
    // The library notices a dropped connection only when it next talks to
    // the server: a failed start on a connection now gone means the server
    // went away since the last load, and nothing of this load has run yet.
    try {
        session_->Exec(kBegin);
    } catch (const ServerStalled&) {
        throw;
    } catch (const std::runtime_error&) {
        if (!IsConnectionLost(mysql_errno(session_->Handle())))
            throw;
        session_->Reconnect();
        session_->Exec(kBegin);
    }
    inTransaction_ = true;
}

void MariaDatabase::EndRead()
{
    if (!inTransaction_ || !session_->IsOpen())
        return;
    inTransaction_ = false;
    // Nothing was written: ending either way only drops the snapshot.
    session_->ExecQuietly("ROLLBACK");
}

} // namespace quorelly

namespace quorelly {

TreeOrderStatement MariaDatabase::TreeOrder(const MenuLayout& layout) const
{
    return {TreeOrderSQL(RecursiveDialect::SortedPath, layout), {}};
}

} // namespace quorelly
