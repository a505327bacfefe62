#pragma once

#include "tests/support/TempDir.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorelly {

// One menu row; an empty optional is stored as NULL.
struct MenuRow {
    std::optional<long long> id;
    std::optional<long long> parent;
    std::optional<std::string> text;
};

// Where a test menu lives: an SQLite file, a schema of its own on the
// suite's PostgreSQL server, or a database of its own on its MariaDB server.
enum class Backend { SQLite, PostgreSQL, MariaDB };

// Every backend, with what the tests need to know of it. The loader case
// table, the random menus and the window's sources run on each entry; a new
// source adds itself here (and a server its quorelly_test_server in CMake).
struct BackendEntry {
    Backend backend;
    const char* name; // as test names show it
    bool server;
    // How many random menus, and the variable that overrides it.
    const char* propertyCasesVariable;
    unsigned propertyCases;
    // The random menus run as this many tests, each a range of the cases,
    // so that the long ones share the cores.
    unsigned propertyShards;
};
inline constexpr BackendEntry kBackends[] = {
    {Backend::SQLite, "SQLite", false, "QUORELLY_PROPERTY_CASES", 4000, 2},
    // Each random menu is a schema and eight loads, each with its own
    // connection, on the server: fewer.
    {Backend::PostgreSQL, "PostgreSQL", true, "QUORELLY_PG_PROPERTY_CASES", 250, 2},
    {Backend::MariaDB, "MariaDB", true, "QUORELLY_MARIADB_PROPERTY_CASES", 150, 1},
};

const BackendEntry& EntryOf(Backend backend);
inline const char* BackendName(Backend backend) { return EntryOf(backend).name; }
inline bool IsServer(Backend backend) { return EntryOf(backend).server; }
// Every backend, for testing::ValuesIn.
std::vector<Backend> AllBackends();
// How test names show the backend.
void PrintTo(Backend backend, std::ostream* out);
// Names parameterized tests by their backend.
struct BackendTestName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo& info) const
    {
        return BackendName(info.param);
    }
};

// A menu database, removed with the object, with a fresh temporary directory.
// Both layouts hold the same rows, in the given physical order; SEQNO is the
// row's position among rows of the same parent. On the servers the ids are
// bigint, the texts text (longtext on MariaDB), and the loads connect as a
// role that may only read.
class TestDb {
public:
    explicit TestDb(const std::vector<MenuRow>& rows, Backend backend = Backend::SQLite);
    // A database built from arbitrary SQL.
    explicit TestDb(const std::string& sql, Backend backend = Backend::SQLite);
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;
    ~TestDb();

    const std::filesystem::path& Dir() const { return dir_.Root(); }
    // The data source the loaders open: the file's path, or a server URI.
    std::string Path() const;
    // A server's data source as a role that may write, for makedb; empty
    // for a file.
    std::string WriterPath() const;
    void Exec(const std::string& sql) const;
    // The schema (PostgreSQL) or database (MariaDB) on the server; empty
    // for a file.
    const std::string& Schema() const { return schema_; }

private:
    void CreateSchema();

    Backend backend_;
    TempDir dir_;
    std::filesystem::path path_;
    std::string schema_;
};

// Rows for a chain, a balanced tree and the like.
std::vector<MenuRow> ChainRows(int length);
std::vector<MenuRow> BalancedRows(int items, int fanout);

} // namespace quorelly
