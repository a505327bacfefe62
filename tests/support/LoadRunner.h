#pragma once

#include "loaders/LoadContext.h"
#include "loaders/LoadStats.h"
#include "menu_source/Connection.h"
#include "tree_store/TreeNodes.h"

#include <string>

namespace quorelly {

struct MenuLayout;

// A store, a connection and a result sink: what the window gives a loader.
struct LoadRunner : ResultSink {
    explicit LoadRunner(const std::string& path) : connection(path) {}

    // Runs method 1 to 4 on the layout; returns the tree's dump.
    std::string Load(int method, const MenuLayout& layout);
    // Runs the command line's recursive strategy on the layout.
    std::string LoadInTreeOrder(const MenuLayout& layout);

    void ShowResult(const std::string& t, const std::string& c) override
    {
        time = t;
        count = c;
    }

    Connection connection;
    TTreeNodes items;
    LoadStats stats;
    std::string time;
    std::string count;
};

} // namespace quorelly
