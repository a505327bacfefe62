// What the tests need of one source: where a test menu lives on it, how it
// is filled, the URIs the loads open, its SQL's quoting and its messages.
// One implementation per source in tests/support/backends/, each listed once
// in tests/support/TestBackends.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorelly {

// One menu row; an empty optional is stored as NULL.
struct MenuRow {
    std::optional<long long> id;
    std::optional<long long> parent;
    std::optional<std::string> text;
};

// Where one test menu lives: a file in a folder of its own, or a schema
// (PostgreSQL) or database (MariaDB) of its own on the suite's server.
struct MenuPlace {
    std::filesystem::path file;
    std::string schema; // empty for a file
};

// A name for a server's new place, unique among the test programs that
// share the server.
std::string NewPlaceName();

class TestBackend {
public:
    // How test names show it; whether it is a server; how many random menus
    // it runs (and the variable that overrides that), as how many tests.
    struct Traits {
        const char* name;
        bool server;
        const char* propertyCasesVariable;
        unsigned propertyCases;
        // The random menus run as this many tests, each a range of the
        // cases, so that the long ones share the cores.
        unsigned propertyShards;
    };

    explicit constexpr TestBackend(Traits traits) : traits_(traits) {}
    virtual ~TestBackend() = default;
    TestBackend(const TestBackend&) = delete;
    TestBackend& operator=(const TestBackend&) = delete;

    const Traits& Info() const { return traits_; }

    // A new place for a menu, its schema's name (empty for a file); and its
    // removal.
    virtual std::string CreatePlace() const = 0;
    virtual void DropPlace(const MenuPlace& place) const = 0;
    // Both layouts' tables holding rows, in the given physical order; SEQNO
    // is the row's position among rows of the same parent. On servers the
    // ids are bigint and the texts hold megabytes.
    virtual void WriteMenu(const MenuPlace& place, const std::vector<MenuRow>& rows) const = 0;
    // The place holding the menu as WriteMenu writes it into a new place,
    // every other table in it gone: one place for many menus. MENU and
    // menu_tree, where there, must be as WriteMenu made them.
    virtual void RewriteMenu(const MenuPlace& place, const std::vector<MenuRow>& rows) const = 0;
    // Statements in the source's own SQL, run with the right to write.
    virtual void Exec(const MenuPlace& place, const std::string& sql) const = 0;
    // The data source the loads open (as a role that may only read), and one
    // that may write, for makedb (empty for a file: the file itself).
    virtual std::string ReaderUri(const MenuPlace& place) const = 0;
    virtual std::string WriterUri(const MenuPlace& place) const = 0;

    // Its quoting of names, and whether it folds unquoted names to lower case.
    virtual char IdentifierQuote() const = 0;
    virtual bool FoldsUnquotedNames() const = 0;
    // Its message for a table that is not there, and a part of its message
    // for a database named as the place's with "_gone" added (servers).
    virtual std::string NoSuchTable(const MenuPlace& place, const std::string& table) const = 0;
    virtual std::string NoSuchDatabase(const MenuPlace& place) const = 0;

private:
    Traits traits_;
};

} // namespace quorelly
