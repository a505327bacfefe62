/*
 * Owns connections and statements through unique_ptr deleters, and turns a failed exec into an
 * exception carrying SQLite's text.
 */
#pragma once

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quorelly {

struct SqliteCloser {
    // With close_v2 a statement may outlive this handle: SQLite frees the connection once its last
    // statement is finalized.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStmt = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// Runs statements that return no rows; throws with SQLite's message.
inline void SqliteExec(sqlite3* db, const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string why = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw std::runtime_error(why);
    }
}

} // namespace quorelly
