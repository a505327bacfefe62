#include "sqlite/SqliteDatabase.h"

#include "sqlite/SqliteQuery.h"

#include <unistd.h>

namespace quorelly {
namespace {

// Long enough to ride out a writer's short transaction, short enough that a
// database held locked by another process ends in an error, not a hang.
constexpr int kBusyTimeoutMs = 2000;

// The path as an SQLite URI: '%', '?' and '#' would otherwise be read as
// escapes, the query and the fragment.
std::string FileUri(const std::string& path)
{
    std::string uri = path.starts_with('/') ? "file://" : "file:";
    for (const char c : path) {
        switch (c) {
        case '%': uri += "%25"; break;
        case '?': uri += "%3f"; break;
        case '#': uri += "%23"; break;
        default: uri += c;
        }
    }
    return uri;
}

} // namespace

void SqliteDatabase::ConfigureLibrary()
{
    // SQLite's allocation statistics take a global mutex on every malloc, a
    // quarter of a small statement's cost; no one reads them here.
    static const int unusedStats = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)unusedStats;
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::OpenFile(const std::string& path, DatabaseFormat format)
{
    ConfigureLibrary();
    // Even read-only, SQLite creates the -wal and -shm files beside a WAL
    // database and leaves them there. With no -wal file every commit is in
    // the main file, so it is read as immutable: no lock, no file created.
    // A -wal file means another connection may hold commits in it; then it
    // is read through, as reading the menu right matters more.
    const bool immutable = format == DatabaseFormat::SQLiteWal && ::access((path + "-wal").c_str(), F_OK) != 0;
    const std::string name = immutable ? FileUri(path) + "?immutable=1" : path;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (immutable ? SQLITE_OPEN_URI : 0),
                                   nullptr);
    SqliteDb db(raw);
    if (rc != SQLITE_OK)
        FailToOpen(path, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    // SQLite reads the header lazily; touch the schema now so that a file that
    // is not a database fails here, like a provider refusing to open it.
    try {
        SqliteExec(db.get(), "SELECT count(*) FROM sqlite_master");
    } catch (const std::runtime_error& error) {
        FailToOpen(path, error.what());
    }
    return std::make_unique<SqliteDatabase>(std::move(db));
}

std::unique_ptr<Query> SqliteDatabase::CreateQuery() { return std::make_unique<SqliteQuery>(db_.get()); }

void SqliteDatabase::BeginRead()
{
    if (reading_)
        return;
    SqliteExec(db_.get(), "BEGIN");
    reading_ = true;
}

void SqliteDatabase::EndRead()
{
    if (!reading_)
        return;
    reading_ = false;
    // A read transaction has nothing to lose; rolling back just drops the lock.
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace quorelly
