#pragma once

#include "menu_source/SourceErrors.h"
#include "tests/support/TestDb.h"

#include <string>
#include <vector>

namespace quorelly {

struct MenuLayout;

// A file a menu cannot be loaded from, and the error it must give.
struct HostileFile {
    std::string name;
    std::string path;
    // The whole error text; "{id}" stands for the layout's id column.
    std::string error;
    ErrorKind kind;

    std::string ErrorFor(const MenuLayout& layout) const;
};

// Every kind of hostile file, in one temporary directory beside a good menu
// (Good()) that they are made from.
class HostileFiles {
public:
    HostileFiles();
    const std::vector<HostileFile>& Files() const { return files_; }
    std::string Good() const { return good_.Path(); }
    const std::filesystem::path& Dir() const { return good_.Dir(); }

private:
    TestDb good_;
    std::vector<HostileFile> files_;
};

// What a directory holds: every entry's name, size, modification time and
// bytes, so that a write of any kind shows as a difference.
std::string Snapshot(const std::filesystem::path& dir);

} // namespace quorelly
