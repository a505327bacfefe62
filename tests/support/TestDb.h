#pragma once

#include "tests/support/TempDir.h"
#include "tests/support/TestBackends.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quorelly {

// A menu database, removed with the object, with a fresh temporary directory:
// a file there, or a place of its own on a server (TestBackend).
class TestDb {
public:
    explicit TestDb(const std::vector<MenuRow>& rows, Backend backend = SqliteBackend());
    // A database built from arbitrary SQL.
    explicit TestDb(const std::string& sql, Backend backend = SqliteBackend());
    // An empty place, for Refill.
    explicit TestDb(Backend backend);
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;
    ~TestDb();

    const std::filesystem::path& Dir() const { return dir_.Root(); }
    // The data source the loaders open: the file's path, or a server URI.
    std::string Path() const { return backend_->ReaderUri(place_); }
    // A server's data source as a role that may write, for makedb; empty
    // for a file.
    std::string WriterPath() const { return backend_->WriterUri(place_); }
    void Exec(const std::string& sql) const { backend_->Exec(place_, sql); }
    // The place holding rows as a new TestDb of them would, every other
    // table in it gone: one place for many menus.
    void Refill(const std::vector<MenuRow>& rows) const;
    // The schema (PostgreSQL) or database (MariaDB) on the server; empty
    // for a file.
    const std::string& Schema() const { return place_.schema; }
    const MenuPlace& Place() const { return place_; }

private:
    Backend backend_;
    TempDir dir_;
    MenuPlace place_;
};

// Rows for a chain, a balanced tree and the like.
std::vector<MenuRow> ChainRows(int length);
std::vector<MenuRow> BalancedRows(int items, int fanout);

} // namespace quorelly
