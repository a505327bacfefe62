#pragma once

#include "cli/Strategy.h"
#include "loaders/LoadStats.h"
#include "loaders/Loaders.h"
#include "menu_source/UserLayout.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorelly {

class TTreeNodes;
class Progress;

// Where a method's tree parts from the floor's on the same table.
struct TreeDifference {
    long long nodes = 0;  // nodes of either tree with no equal node (depth, ids, text) in the other
    long long atNode = 0; // the first node, counted from 1 in pre-order, where they part
    std::string mine;     // that node in each tree as the dump writes it, or "(end)"
    std::string floor;
};

// Compares two dumps of DumpTree; nothing when they are equal.
std::optional<TreeDifference> CompareTrees(const std::string& tree, const std::string& floorTree);

// What was measured for one menu type and method (or the floor) on one
// database.
struct PairResult {
    std::string menu;   // "simple", "complex" or the user's table
    std::optional<Strategy> method; // none for the floor
    int items = 0;
    int runs = 0;
    std::vector<double> timesMs; // every timed run's, in the order they ran
    double medianMs = 0;
    double minMs = 0;
    double maxMs = 0;
    double lowMs = 0; // the runs' lower and upper quartiles
    double highMs = 0;
    double connectMs = 0;   // median time opening the connection and its read; 0 where it was kept
    double floorRatio = 0;  // median over the floor's on the same table, both less their connectMs
    LoadStats counters;     // of the first measured run; every run counts the same
    double searchMedianMs = 0; // time in parent searches
    int tree = 0;           // pairs with the same number gave identical trees
    std::optional<TreeDifference> difference; // from the floor's tree on the same table
    // Through a relay: the median run's round trips, and the time the
    // loopback run predicts at this round trip.
    std::optional<long long> roundTrips;
    std::optional<double> estimateMs;
    // expand: the median time to the first picture and its statements; the
    // median open of one later node (of the first measured run), and of the
    // time from the first picture until every node was open.
    struct Opening {
        double firstPictureMs = 0;
        long long firstPictureStatements = 0;
        double openNodeMs = 0;
        long long nodesOpened = 0;
        double openAllMs = 0;
    };
    std::optional<Opening> opening;
};

struct BenchSetup {
    std::vector<MenuType> menus;
    std::optional<UserLayoutNames> userLayout; // loaded after the menus

    std::vector<Strategy> methods;
    int runs = 5;
    int warmup = 1;
    // Above 0, a time in ms: each strategy gets the runs its first load says
    // fit in it, at least one and at most runs. A slow load needs fewer runs
    // to be ranked, and advise stays quick.
    double runBudgetMs = 0;
    LoaderTable loaders = DefaultLoaders();
    Progress* progress = nullptr;
    // Called before every load; it may throw to end the bench.
    std::function<void()> beforeLoad;
    // Told each strategy the data source lacks, with why, instead of its loads.
    std::function<void(const std::string&)> leftOut;
    // When set, read before and after every load: the round trips it made.
    std::function<long long()> roundTrips;
};

// Loads of one data source (a file or a server URI): per menu type the floor
// first, then each method, warm-ups and runs in the store given. Each load's
// tree is compared with the pair's first; a difference is an error. Each
// method's first tree is compared with the floor's. Tree numbers start at
// firstTree. Each pair is appended to results when it is measured, so an
// error leaves those before it there.
void RunBench(const std::string& database, const BenchSetup& setup, TTreeNodes& store, std::vector<PairResult>& results,
              int firstTree = 0);
std::vector<PairResult> RunBench(const std::string& database, const BenchSetup& setup, TTreeNodes& store,
                                 int firstTree = 0);

// The pair's median over the floor's, each less its connection's cost: a
// server's connection can cost more than all the reading.
double FloorRatio(const PairResult& pair, const PairResult& floor);

// "floor", or the method's number.
std::string MethodLabel(const std::optional<Strategy>& method);
// As prose names it: "method 1" to "method 4", "expand", "recursive", "floor".
std::string MethodTitle(const std::optional<Strategy>& method);

// Loads one bench makes, for progress.
long long BenchLoads(const BenchSetup& setup);

// The median of the values (mean of the middle two for an even count).
double Median(std::vector<double> values);

} // namespace quorelly
