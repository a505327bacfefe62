#pragma once

#include "cli/Args.h"
#include "menu_source/MenuWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorelly {

struct GeneratedMenu {
    std::vector<GeneratedRow> rows; // in the order they are inserted
    int fanout = 0;            // as used by the shape
    int depth = 0;             // levels, 1 for top-level items only
};

// The menu of a shape, the same for the same seed. Ids grow from parent to
// child unless shuffled, which maps them through a seeded permutation and
// shuffles the insert order too.
GeneratedMenu GenerateMenu(int items, const MenuShape& shape);

// The makedb command, through the writer of the target's source: an
// existing file or table is refused unless forced, and a failure leaves
// nothing half-written. Returns the line it reports.
std::string MakeDatabase(const MakeDbOptions& options);

} // namespace quorelly
