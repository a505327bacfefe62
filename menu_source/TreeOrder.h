#pragma once

// One statement that reads a layout's rows in tree order (each row before
// its children, siblings as the layout's other statements order them), each
// with its depth, for the loaders that place rows along the current path.

#include "menu_source/MenuLayout.h"

#include <string>
#include <string_view>

namespace quorelly {

// The depth column the statement adds: 0 for a top-level row.
inline constexpr const char* kTreeDepthColumn = "tree_depth";

// The columns in which the sorted-path form carries each row's path, of a
// fixed width: a deeper menu fails on one of them.
inline constexpr std::string_view kPathColumns[] = {"tree_sort", "tree_path"};

// The forms of recursive statement, by how they put the rows in tree order:
// the recursion's queue ordered, the standard SEARCH DEPTH FIRST clause, or
// a sort on each row's fixed-width path after a walk level by level.
enum class RecursiveDialect { OrderedQueue, SearchClause, SortedPath };

// The statement, or why the database has none.
struct TreeOrderStatement {
    std::string sql;
    std::string missing; // empty when there is a statement
};

// The statement in the dialect: the same rows as the top-level and list
// statements, the top level first in its order, each row followed by its
// descendants. A row whose id is already on its path is read, but not
// walked from again, so a cycle ends. The names are written as the
// layout's other statements write them.
std::string TreeOrderSQL(RecursiveDialect dialect, const MenuLayout& layout);

} // namespace quorelly
