/*
 * Runs one loader on the runner's own connection and store, with the result texts cleared first so
 * none remain from an earlier load.
 */
#include "tests/support/LoadRunner.h"

#include "loaders/Loaders.h"
#include "tree_store/TreeDump.h"

namespace quorelly {

std::string LoadRunner::Load(int method, const MenuLayout& layout)
{
    time.clear();
    count.clear();
    LoadContext context{connection, items, *this, stats};
    // Methods count from 1 here, so method 4 passes 3 to MethodAt.
    DefaultLoaders()[MethodAt(method - 1)](context, layout);
    return DumpTree(items);
}

std::string LoadRunner::LoadInTreeOrder(const MenuLayout& layout)
{
    time.clear();
    count.clear();
    LoadContext context{connection, items, *this, stats};
    LoadRecursive(context, layout);
    return DumpTree(items);
}

} // namespace quorelly
