#pragma once

#include "menu_source/Database.h"
#include "menu_source/FileWatch.h"
#include "menu_source/SourceErrors.h"
#include "menu_source/sqlite/SqliteHandles.h"

#include <memory>
#include <optional>
#include <string>

namespace quorelly {

// An SQLite database opened read-only: a menu file, or the in-memory copy of
// an Access file. Every load sees the file as committed at one instant, and
// every commit finished before the load began.
class SqliteDatabase final : public Database {
public:
    // A database already in memory.
    explicit SqliteDatabase(SqliteDb db) : db_(std::move(db)) {}

    // Opens the file read-only; never creates it, nor anything beside it.
    // Throws, naming the file.
    static std::unique_ptr<SqliteDatabase> OpenFile(const std::string& path, bool wal);

    // SQLite's process-wide options; they take effect only before its first use.
    static void ConfigureLibrary();

    std::unique_ptr<Query> CreateQuery() override;
    TableCatalog Tables() override;
    TreeOrderStatement TreeOrder(const MenuLayout& layout) const override;
    // Without a read transaction SQLite takes and drops its file lock, and
    // checks the file, around every statement.
    void BeginRead() override;
    void EndRead() override;

    sqlite3* Handle() const { return db_.get(); }
    // For tests: whether the file is read from a copy in memory.
    bool ReadsCopy() const { return file_ && file_->copy; }

private:
    struct File {
        std::string path;
        FileWatch watch;
        bool copy; // a WAL database no writer has open, read from memory
    };
    SqliteDatabase(SqliteDb db, File file) : db_(std::move(db)), file_(std::move(file)) {}
    void ReopenIfStale();

    SqliteDb db_;
    std::optional<File> file_;
    bool reading_ = false;
};

// The message for an SQLite error on the file: a database held by a writer
// and one left mid-change by a writer that stopped say what to do.
std::string SqliteErrorText(sqlite3* db, const std::string& path);
// The kind of the connection's last error.
ErrorKind SqliteErrorKind(sqlite3* db);

} // namespace quorelly
