#include "menu_source/Connection.h"

#include "menu_source/JetImport.h"

#include <sqlite3.h>

#include <stdexcept>
#include <sys/stat.h>

namespace {

// Long enough to ride out a writer's short transaction, short enough that a
// database held locked by another process ends in an error, not a hang.
constexpr int kBusyTimeoutMs = 2000;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

} // namespace

void Connection::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Connection::Connection(std::string dataSource) : dataSource_(std::move(dataSource)) {}

Connection::~Connection() = default;

void Connection::Open()
{
    if (db_)
        return;
    struct stat st {};
    if (::stat(dataSource_.c_str(), &st) != 0)
        throw std::runtime_error("Could not find file " + Quoted(dataSource_));
    if (S_ISDIR(st.st_mode))
        throw std::runtime_error("Cannot open database " + Quoted(dataSource_) + ": it is a directory");

    // An Access file is copied into memory; the statements then run on SQLite.
    if (SniffDatabaseFormat(dataSource_) == DatabaseFormat::Access) {
        db_.reset(ImportAccessDatabase(dataSource_));
        ++openCount_;
        return;
    }

    // SQLite's allocation statistics take a global mutex on every malloc; no
    // one reads them here. Only effective before SQLite initialises.
    static const int unusedStats = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)unusedStats;

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(dataSource_.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (rc != SQLITE_OK) {
        const std::string why = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        throw std::runtime_error("Cannot open database " + Quoted(dataSource_) + ": " + why);
    }
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    // SQLite reads the header lazily; touch the schema now so that a file that
    // is not a database fails here, like a provider refusing to open it.
    char* err = nullptr;
    if (sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string why = err ? err : sqlite3_errmsg(db.get());
        sqlite3_free(err);
        throw std::runtime_error("Cannot open database " + Quoted(dataSource_) + ": " + why);
    }
    db_ = std::move(db);
    ++openCount_;
}

void Connection::Close()
{
    db_.reset();
    reading_ = false;
}

void Connection::BeginRead()
{
    if (!db_ || reading_)
        return;
    if (sqlite3_exec(db_.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_.get()));
    reading_ = true;
}

void Connection::EndRead()
{
    if (!db_ || !reading_)
        return;
    reading_ = false;
    // A read transaction has nothing to lose; rolling back just drops the lock.
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}
