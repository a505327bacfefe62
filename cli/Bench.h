#pragma once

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

// What was measured for one menu type and method (or the floor) on one
// database.
struct PairResult {
    std::string menu;   // "simple", "complex" or the user's table
    std::optional<Method> method; // none for the floor
    int items = 0;
    int runs = 0;
    double medianMs = 0;
    double minMs = 0;
    double maxMs = 0;
    double floorRatio = 0;  // median over the floor's median on the same table
    LoadStats counters;     // of the first measured run; every run counts the same
    double searchMedianMs = 0; // time in parent searches
    int tree = 0;           // pairs with the same number gave identical trees
    // Through a relay: the median run's round trips, and the time the
    // loopback run predicts at this round trip.
    std::optional<long long> roundTrips;
    std::optional<double> estimateMs;
};

struct BenchSetup {
    std::vector<MenuType> menus;
    std::optional<UserLayoutNames> userLayout; // loaded after the menus

    std::vector<Method> methods;
    int runs = 5;
    int warmup = 1;
    LoaderTable loaders = DefaultLoaders();
    Progress* progress = nullptr;
    // Called before every load; it may throw to end the bench.
    std::function<void()> beforeLoad;
    // When set, read before and after every load: the round trips it made.
    std::function<long long()> roundTrips;
};

// Loads of one data source (a file or a server URI): per menu type the floor
// first, then each method, warm-ups and runs in the store given. Each load's
// tree is compared with the pair's first; a difference is an error. Tree
// numbers start at firstTree.
std::vector<PairResult> RunBench(const std::string& database, const BenchSetup& setup, TTreeNodes& store,
                                 int firstTree = 0);

// "floor", or the method's number.
std::string MethodLabel(const std::optional<Method>& method);

// Loads one bench makes, for progress.
long long BenchLoads(const BenchSetup& setup);

// The median of the values (mean of the middle two for an even count).
double Median(std::vector<double> values);

} // namespace quorelly
