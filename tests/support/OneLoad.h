#pragma once

// One load on a connection of its own, by any strategy, for the tests that
// run every strategy under a fault: what it showed, or why it failed.

#include "loaders/LoadContext.h"
#include "loaders/Loaders.h"

#include <chrono>
#include <string>

namespace quorelly {

struct MenuLayout;

// Every strategy the command line has, by the name the tests print.
struct NamedLoader {
    const char* name;
    Loader load;
};
extern const NamedLoader kEveryStrategy[6];

struct LoadOutcome : ResultSink {
    void ShowResult(const std::string&, const std::string& c) override { count = c; }
    std::string tree;  // the dump, when it ended well
    std::string count; // the count label's text
    std::string error; // else why not
    std::chrono::steady_clock::duration took{};
};

LoadOutcome LoadOnce(const std::string& source, const Loader& load, const MenuLayout& layout);

} // namespace quorelly
