/*
 * Runs one loader on a fresh connection and an empty tree, and turns an exception into the
 * outcome's error text.
 */
#include "tests/support/OneLoad.h"

#include "loaders/LoadStats.h"
#include "menu_source/Connection.h"
#include "tree_store/TreeDump.h"
#include "tree_store/TreeNodes.h"

namespace quorelly {

const NamedLoader kEveryStrategy[6] = {{"method 1", LoadMethod1}, {"method 2", LoadMethod2},
                                       {"method 3", LoadMethod3}, {"method 4", LoadMethod4},
                                       {"expand", LoadExpand},     {"recursive", LoadRecursive}};

LoadOutcome LoadOnce(const std::string& source, const Loader& load, const MenuLayout& layout)
{
    LoadOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    try {
        Connection connection(source);
        TTreeNodes items;
        LoadStats stats;
        LoadContext context{connection, items, outcome, stats};
        load(context, layout);
        // Dumped last, so a load that throws midway leaves tree empty.
        outcome.tree = DumpTree(items);
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    // The connection and the tree are already destroyed here, so took covers opening, loading,
    // dumping and teardown.
    outcome.took = std::chrono::steady_clock::now() - start;
    return outcome;
}

} // namespace quorelly
