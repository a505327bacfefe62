#include "menu_source/Connection.h"

#include "menu_source/JetImport.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Long enough to ride out a writer's short transaction, short enough that a
// database held locked by another process ends in an error, not a hang.
constexpr int kBusyTimeoutMs = 2000;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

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

void Connection::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

void Connection::ConfigureLibrary()
{
    // SQLite's allocation statistics take a global mutex on every malloc, a
    // quarter of a small statement's cost; no one reads them here.
    static const int unusedStats = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)unusedStats;
}

Connection::Connection(std::string dataSource) : dataSource_(std::move(dataSource)) {}

Connection::~Connection() = default;

void Connection::Open()
{
    if (db_)
        return;
    ConfigureLibrary();
    struct stat st {};
    if (::stat(dataSource_.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw std::runtime_error("Could not find file " + Quoted(dataSource_));
        throw std::runtime_error("Cannot open database " + Quoted(dataSource_) + ": " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode))
        throw std::runtime_error("Cannot open database " + Quoted(dataSource_) + ": it is a directory");

    // An Access file is copied into memory; the statements then run on SQLite.
    const DatabaseFormat format = SniffDatabaseFormat(dataSource_);
    if (format == DatabaseFormat::Access) {
        db_.reset(ImportAccessDatabase(dataSource_));
        ++openCount_;
        return;
    }

    // Even read-only, SQLite creates the -wal and -shm files beside a WAL
    // database and leaves them there. With no -wal file every commit is in
    // the main file, so it is read as immutable: no lock, no file created.
    // A -wal file means another connection may hold commits in it; then it
    // is read through, as reading the menu right matters more.
    const bool immutable = format == DatabaseFormat::SQLiteWal && ::access((dataSource_ + "-wal").c_str(), F_OK) != 0;
    const std::string name = immutable ? FileUri(dataSource_) + "?immutable=1" : dataSource_;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (immutable ? SQLITE_OPEN_URI : 0),
                                   nullptr);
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
