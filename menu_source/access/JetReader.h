#pragma once

// The Access file reader's handles, freed with their owners, and the one
// error a damaged file ends in.

#include "menu_source/access/JetImportFrame.h"

// mdbtools.h uses glib's types without including glib itself in C++.
#include <glib.h>
#include <mdbtools.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quorelly {

[[noreturn]] inline void Damaged(const std::string& what)
{
    throw std::runtime_error(std::string(kAccessDamaged).append(what));
}

struct HandleCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
struct GFreer {
    void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFreer>;

} // namespace quorelly
