#pragma once

// Writing a generated menu, for makedb and the bench: the program's only
// writes, made apart from the read-only connection the loads use.

#include "menu_source/UserLayout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorelly {

// One menu item as both tables store it; its text is "Item <id>".
struct GeneratedRow {
    int32_t id;
    int32_t parent; // 0 for a top-level item
    int32_t seqno;  // position among its siblings, from 1
};

// What a writer writes: the built-in tables, or a table of the user's names,
// its top level marked as the names say and its order column holding the
// positions among siblings.
using WrittenTable = std::optional<UserLayoutNames>;

// One menu written into both layouts' tables (MENU and menu_tree), or into
// one table of the user's names, with an index on each parent column, all
// or nothing.
class MenuWriter {
public:
    virtual ~MenuWriter() = default;
    // The database as the report names it.
    virtual const std::string& Where() const = 0;
    virtual void Write(const std::vector<GeneratedRow>& rows) = 0;

protected:
    MenuWriter() = default;
    MenuWriter(const MenuWriter&) = delete;
    MenuWriter& operator=(const MenuWriter&) = delete;
};

// A place of its own on a server for a bench's generated menus, one at a
// time, removed with the object.
class ScratchMenus {
public:
    virtual ~ScratchMenus() = default;
    // Replaces the menu there.
    virtual void Write(const std::vector<GeneratedRow>& rows) = 0;
    // What the loads open to read it.
    virtual const std::string& DataSource() const = 0;
    // Where it is, as the report names it.
    virtual std::string Where() const = 0;

protected:
    ScratchMenus() = default;
    ScratchMenus(const ScratchMenus&) = delete;
    ScratchMenus& operator=(const ScratchMenus&) = delete;
};

} // namespace quorelly
