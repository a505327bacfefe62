#pragma once

#include "cli/Args.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorelly {

// One menu item as both tables store it; its text is "Item <id>".
struct GeneratedRow {
    int32_t id;
    int32_t parent; // 0 for a top-level item
    int32_t seqno;  // position among its siblings, from 1
};

struct GeneratedMenu {
    std::vector<GeneratedRow> rows; // in the order they are inserted
    int fanout = 0;            // as used by the shape
    int depth = 0;             // levels, 1 for top-level items only
};

// The menu of a shape, the same for the same seed. Ids grow from parent to
// child unless shuffled, which maps them through a seeded permutation and
// shuffles the insert order too.
GeneratedMenu GenerateMenu(int items, const MenuShape& shape);

// Writes the menu into both layouts' tables with an index on each parent
// column, in one transaction. The file must not hold tables of these names.
void WriteMenuDatabase(const std::string& path, const std::vector<GeneratedRow>& rows);

// The makedb command: refuses an existing file unless forced, writes a
// temporary file beside the target and renames it, so a failure never leaves
// a half-written database. A server URI instead gets both tables in one
// transaction. Returns the line it reports.
std::string MakeDatabase(const MakeDbOptions& options);

} // namespace quorelly
