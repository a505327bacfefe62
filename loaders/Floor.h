#pragma once

#include "loaders/LoadContext.h"

namespace quorelly {

struct MenuLayout;

// The least any loader has to do, loaded the way the loaders load: the
// top-level statement and the ascending statement read once, every node
// placed under its parent found through a hash index from id to node, then
// the same expand and end of update. Rows whose parent is not there yet (ids
// not growing from parent to child) wait for later passes, as in methods 2
// to 4, so on well-formed data the tree is theirs.
void LoadFloor(LoadContext& context, const MenuLayout& layout);

} // namespace quorelly
