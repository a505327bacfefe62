#pragma once

#include "support/TempDir.h"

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

// A menu database in a fresh temporary directory, removed with the object.
// Both layouts hold the same rows, in the given physical order; SEQNO is the
// row's position among rows of the same parent.
class TestDb {
public:
    explicit TestDb(const std::vector<MenuRow>& rows);
    // A database built from arbitrary SQL.
    explicit TestDb(const std::string& sql);
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    const std::filesystem::path& Dir() const { return dir_.Root(); }
    std::string Path() const { return path_.string(); }
    void Exec(const std::string& sql) const;

private:
    TempDir dir_;
    std::filesystem::path path_;
};

// Rows for a chain, a balanced tree and the like.
std::vector<MenuRow> ChainRows(int length);
std::vector<MenuRow> BalancedRows(int items, int fanout);

} // namespace quorelly
