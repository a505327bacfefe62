#pragma once

#include "tests/support/LoadRunner.h"
#include "tests/support/TestDb.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace quorelly {

// A row as the loaders read it: NULL ids as 0, NULL text as "".
using Record = std::tuple<int32_t, int32_t, std::string>;

// What every load of a menu must give, whatever order the statements leave
// open among rows that tie (duplicate or NULL ids): checks that hold for any
// such order.
struct MenuChecker {
    std::multiset<Record> topRows;                     // parent exactly 0
    std::map<int32_t, std::multiset<Record>> byParent; // by parent, NULL left out
    std::vector<std::string> failures;

    explicit MenuChecker(const std::vector<MenuRow>& rows);

    void Fail(const std::string& where, const std::string& what) { failures.push_back(where + ": " + what); }

    // Every node's ParentID is its parent's id; the count and the store agree;
    // the update bracket is closed.
    void CheckShape(const std::string& where, const LoadRunner& run);
    // Method 1 lists each item's children by statement: an item gets all rows
    // under its id, unless the id is 0 or already on its path.
    void CheckMethod1(const std::string& where, const TTreeNodes& items);
    // Methods 2 to 4 place each row at most once: the top-level rows, and
    // every deeper row whose parent id some placed node carries.
    void CheckPlacedOnce(const std::string& where, const TTreeNodes& items);
    // The three above, as they apply to the method.
    void CheckLoad(const std::string& where, int method, const LoadRunner& run);
};

} // namespace quorelly
