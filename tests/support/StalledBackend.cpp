/*
 * Leaves a menu load facing a PostgreSQL process that is frozen while its connection stays open.
 * The gatekeeper connection holds an advisory lock exclusively, the menu's views ask for the same
 * lock shared, and Stop() finds the waiting process in pg_locks. Stop() blocks its caller, so the
 * load has to run on another thread or in another process.
 */
#include "tests/support/StalledBackend.h"

#include "tests/support/PgTestServer.h"

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace quorelly {

namespace {

std::string GatedMenuSql(long long key, int items)
{
    std::string sql = "CREATE TABLE menu_rows (MENU_ID integer, PARENT_MENU_ID integer, NAME text, SEQNO integer);"
                      "INSERT INTO menu_rows SELECT i, 0, 'Item ' || i, i FROM generate_series(1, "
                      + std::to_string(items) + ") i;";
    // The one-row subquery takes the lock for the reading transaction. Shared requests don't block
    // each other; the gatekeeper's exclusive lock blocks them.
    const std::string gate = "(SELECT pg_advisory_xact_lock_shared(" + std::to_string(key) + ")) gate";
    sql += "CREATE VIEW MENU AS SELECT r.* FROM menu_rows r, " + gate + ";";
    sql += "CREATE VIEW menu_tree AS SELECT r.MENU_ID AS menu_id, r.PARENT_MENU_ID AS parent_id, "
           "r.NAME AS menu_caption FROM menu_rows r, " + gate + ";";
    return sql;
}

} // namespace

// key_ must be initialised before db_, whose SQL contains it. The pid gives programs running at
// the same time different keys.
StalledBackend::StalledBackend(int items)
    : key_(700000000LL + ::getpid()), db_(GatedMenuSql(key_, items), PostgreSQLBackend()),
      gatekeeper_(PgTestServer::Shared().Admin())
{
    PgExec(gatekeeper_.get(), "SELECT pg_advisory_lock(" + std::to_string(key_) + ")");
}

StalledBackend::~StalledBackend()
{
    // Runs before db_ is destroyed, since dropping the place could wait for locks the stopped
    // backend holds.
    Resume();
}

std::string StalledBackend::Uri(const std::string& parameters) const { return db_.Path() + "&" + parameters; }

int StalledBackend::Stop()
{
    // An advisory key of one int8 shows as its high and low halves.
    const std::string waiting = "SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND classid = "
                                + std::to_string(key_ >> 32) + " AND objid = " + std::to_string(key_ & 0xffffffffLL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string pid;
    while ((pid = PgRows(gatekeeper_.get(), waiting)).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (pid.empty())
        return 0;
    stopped_ = std::stoi(pid);
    ::kill(stopped_, SIGSTOP);
    // Only after SIGSTOP: opened earlier, the gate would let the backend answer.
    PgExec(gatekeeper_.get(), "SELECT pg_advisory_unlock(" + std::to_string(key_) + ")");
    return stopped_;
}

void StalledBackend::Resume()
{
    // A pid of 0 would signal the test's own process group.
    if (stopped_)
        ::kill(stopped_, SIGCONT);
}

bool StalledBackend::StillConnected() const
{
    const std::string query = "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(stopped_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PgRows(gatekeeper_.get(), query) != "0") {
        if (std::chrono::steady_clock::now() > deadline)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace quorelly
