#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quorelly {

// What one load did, for the command line's report and for tests. Counting
// is a few integer additions per search, so it is always on.
struct LoadStats {
    enum Phase { Open, Clear, TopLevel, List, Placing, Release, Expand, Repaint, Close, PhaseCount };

    int64_t queries = 0;        // statements run
    int64_t passes = 0;         // passes over the list
    int64_t searches = 0;       // parent searches that walked the tree
    int64_t visits = 0;         // nodes compared over all walks
    int64_t candidateHits = 0;  // searches the successor candidate saved
    int64_t unplaced = 0;       // rows read that found no parent (orphans, their descendants, cycles)
    std::vector<int32_t> unplacedIds; // the smallest few of their ids, where the method knows them
    std::chrono::nanoseconds phase[PhaseCount]{};
    std::chrono::nanoseconds search{}; // spent in parent searches (with their successors), within the phases
    std::chrono::nanoseconds elapsed{};
    // Children read as nodes are opened (expand): the time until the top
    // level and the first item's subtree stand, and each later node's open
    // (its statement and its rows).
    std::chrono::nanoseconds firstPicture{};
    int64_t firstPictureQueries = 0;
    std::vector<std::chrono::nanoseconds> opens;
};

const char* PhaseName(LoadStats::Phase phase);

// How many of the left-out rows' ids the report names.
inline constexpr size_t kShownUnplacedIds = 5;

// "5 rows were left out (no parent in the menu, or in a cycle): ids 7, 8, 9,
// 12, 13", or empty when every row read was placed.
std::string LeftOutText(const LoadStats& stats);

} // namespace quorelly
