#pragma once

// What a menu table holds, as advise reports it: its size and shape, and the
// rows no loading method can place, each kind counted with a few of its ids.

#include <cstdint>
#include <string>
#include <vector>

namespace quorelly {

// One row as the profile reads it: the values as text, so that ids that are
// no integers are seen as they are.
struct ProfileRow {
    std::string id;
    std::string parent;     // "" when NULL
    bool parentNull = false;
    std::string orderKey;   // the order column's value; "" without one
};

// A count and the first few ids (in the table's order) it counts.
struct IdSample {
    int64_t count = 0;
    std::vector<std::string> ids;

    void Add(const std::string& id);
};

// How many ids an IdSample keeps.
inline constexpr size_t kProfileSampleIds = 10;

struct MenuProfile {
    int64_t items = 0;
    int64_t topLevel = 0;      // rows the layout's mark puts at the top
    int64_t nullParents = 0;   // rows whose parent is NULL
    int64_t zeroParents = 0;   // rows whose parent is 0
    bool nullTopLevel = false; // the layout reads NULL, not 0, as the top

    // Depth 1 is the top level; itemsAtDepth[d - 1] items stand at depth d.
    int depthMax = 0;
    std::vector<int64_t> itemsAtDepth;
    int64_t maxChildren = 0;
    std::string widestItem; // an item with maxChildren children

    // Rows no method places, by why: a parent that names no row, or the top
    // level's other mark (orphans); a row of a cycle of two or more rows; a
    // row that is its own parent; and rows that hang below one of those.
    IdSample orphans;
    IdSample inCycles;
    IdSample selfParents;
    IdSample below;
    int64_t Unplaced() const { return orphans.count + inCycles.count + selfParents.count + below.count; }

    IdSample duplicateIds;      // ids held by more than one row, each counted once
    bool hasOrderColumn = false;
    IdSample equalOrderKeys;    // rows sharing their order key with a sibling
    IdSample nonIntegerIds;     // rows whose id is no 32-bit integer
};

// The profile of the rows, the top level marked as the layout marks it.
// Linear in the rows (hashing aside); never recursive, whatever the depth.
MenuProfile ProfileMenu(const std::vector<ProfileRow>& rows, bool nullTopLevel, bool hasOrderColumn);

} // namespace quorelly
