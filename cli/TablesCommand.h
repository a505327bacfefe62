#pragma once

#include "cli/Args.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace quorelly {

// The tables of the data source that look like menus, a line each: the
// table's name, then the options that load it, and notes on indented lines
// after it. When none does, says so and names the tables the user may read.
// Reads the catalog, and counts each such table's top-level marks with one
// statement where a look at its rows costs less than a load. Throws on any
// error, before anything is written.
std::string RunTables(const TablesOptions& options);

// An error of the work with a line after it saying what to try.
class HintedError : public std::runtime_error {
public:
    HintedError(const std::string& what, std::string hint) : std::runtime_error(what), hint_(std::move(hint)) {}
    const std::string& Hint() const { return hint_; }

private:
    std::string hint_;
};

// After a load's error: the line pointing at the tables command when the
// data source lacks one of the built-in tables the load asked for, else
// empty. An error of another kind (a stall, a refused password) is not
// looked into: the look would only meet it again.
std::string TablesHint(const std::exception& error, const std::string& database, const std::vector<MenuType>& menus);
// Called while a load's error is handled: rethrows it, as a HintedError
// with that line where there is one.
[[noreturn]] void RethrowWithTablesHint(const std::string& database, const std::vector<MenuType>& menus);

} // namespace quorelly
