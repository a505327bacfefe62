#pragma once

#include "Database.h"
#include "FileFormat.h"
#include "sqlite/SqliteHandles.h"

#include <memory>
#include <string>

namespace quorelly {

// An SQLite database opened read-only: a menu file, or the in-memory copy of
// an Access file.
class SqliteDatabase final : public Database {
public:
    explicit SqliteDatabase(SqliteDb db) : db_(std::move(db)) {}

    // Opens the file read-only; never creates it. Throws, naming the file.
    static std::unique_ptr<SqliteDatabase> OpenFile(const std::string& path, DatabaseFormat format);

    // SQLite's process-wide options; they take effect only before its first use.
    static void ConfigureLibrary();

    std::unique_ptr<Query> CreateQuery() override;
    // Without a read transaction SQLite takes and drops its file lock, and
    // checks the file, around every statement.
    void BeginRead() override;
    void EndRead() override;

    sqlite3* Handle() const { return db_.get(); }

private:
    SqliteDb db_;
    bool reading_ = false;
};

} // namespace quorelly
