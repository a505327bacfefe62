/*
 * Measures how long each loading method takes against a floor loader and checks that they build
 * the same tree. For each layout RunBench sends the floor and then each available method through
 * RunPair, which repeats the load, drops the warm-ups and reduces the timings to medians and
 * quartiles. Trees are compared as text dumps, one line per node: within a pair a difference
 * throws, while between a method and the floor it is recorded in the result. All pairs share one
 * connection and one store, so they must run one after another. Progress is told of loads that
 * will not happen, to keep its total right.
 */
#include "cli/Bench.h"

#include "cli/Progress.h"
#include "loaders/Floor.h"
#include "loaders/LoadContext.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "tree_store/TreeDump.h"
#include "tree_store/TreeNodes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace quorelly {

namespace {

// Loaders need somewhere to show their result; the bench takes its figures from LoadStats and
// drops the text.
class DiscardResult : public ResultSink {
public:
    void ShowResult(const std::string&, const std::string&) override {}
};

double Ms(std::chrono::nanoseconds duration) { return static_cast<double>(duration.count()) / 1e6; }

// The views point into the dump, which must outlive them. A final newline adds no empty line:
// "a\nb\n" gives two lines, as "a\nb" does.
std::vector<std::string_view> Lines(std::string_view dump)
{
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < dump.size();) {
        const size_t end = std::min(dump.find('\n', start), dump.size());
        lines.push_back(dump.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The first line where two dumps part, from 1; nothing when equal.
std::optional<size_t> FirstParting(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b)
{
    const size_t common = std::min(a.size(), b.size());
    // This form of mismatch reads as many elements from b as from a, so the range is cut to the
    // shorter length first.
    const auto parted = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin());
    const auto at = static_cast<size_t>(parted.first - a.begin());
    if (at == common && a.size() == b.size())
        return std::nullopt;
    // When one dump is the beginning of the other, they part just past the shorter one: 3 lines
    // against 5 with the first 3 equal gives 4, which LineAt shows as "(end)" for the shorter.
    return at + 1;
}

std::string LineAt(const std::vector<std::string_view>& lines, size_t number)
{
    return number <= lines.size() ? EscapeText(lines[number - 1]) : "(end)";
}

// Where two dumps first differ, as "line N: '<a>' instead of '<b>'", for the
// error text.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    const std::vector<std::string_view> linesA = Lines(a);
    const std::vector<std::string_view> linesB = Lines(b);
    const size_t line = FirstParting(linesA, linesB).value_or(1);
    return "line " + std::to_string(line) + ": '" + LineAt(linesA, line) + "' instead of '" + LineAt(linesB, line) + "'";
}

struct PairRuns {
    PairResult result;
    std::string firstTree;
};

// Needs setup.runs of at least 1: the clamp below and the minimum and maximum of the timings have
// no meaning without a timed run. A null method stands for the floor.
PairRuns RunPair(const Loader& loader, const MenuLayout& layout, std::optional<Strategy> method, Connection& connection,
                 TTreeNodes& store, const BenchSetup& setup)
{
    const std::string label = std::string(layout.Name) + " " + MethodTitle(method);
    PairRuns runs;
    PairResult& result = runs.result;
    result.menu = std::string(layout.Name);
    result.method = method;
    // The first load may lower this when there is a time budget, so the loop condition reads it
    // anew each time.
    int timedRuns = setup.runs;
    std::vector<double> elapsed;
    std::vector<double> search;
    std::vector<double> connect;
    std::vector<long long> trips;
    std::vector<double> pictures;
    std::vector<double> rests;
    for (int load = 0; load < setup.warmup + timedRuns; ++load) {
        if (setup.beforeLoad)
            setup.beforeLoad();
        DiscardResult sink;
        LoadStats stats;
        LoadContext context{connection, store, sink, stats};
        const long long tripsBefore = setup.roundTrips ? setup.roundTrips() : 0;
        loader(context, layout);
        const long long tripsMade = setup.roundTrips ? setup.roundTrips() - tripsBefore : 0;

        std::string tree = DumpTree(store);
        // The reference is the very first load, warm-up or not, so a warm-up that builds another
        // tree is caught too.
        if (load == 0)
            runs.firstTree = std::move(tree);
        else if (tree != runs.firstTree)
            throw std::runtime_error(label + ": run " + std::to_string(load + 1) + " gave a different tree from run 1, "
                                     + FirstDifference(tree, runs.firstTree));

        if (load == 0 && setup.runBudgetMs > 0) {
            // With a budget of 1000 ms and 5 runs, a first load of 300 ms gives 3 runs, one of 50
            // ms gives 5 and one of 4000 ms gives 1. The lower bound of 0.001 ms prevents a
            // division by zero.
            const double took = std::max(Ms(stats.elapsed), 1e-3);
            timedRuns = static_cast<int>(std::clamp(setup.runBudgetMs / took, 1.0, static_cast<double>(setup.runs)));
        }
        if (load >= setup.warmup) {
            // Counters and the item count come from the first timed run alone; the timings are
            // gathered from all of them.
            if (load == setup.warmup) {
                result.counters = stats;
                result.items = static_cast<int>(store.Count());
            }
            elapsed.push_back(Ms(stats.elapsed));
            pictures.push_back(Ms(stats.firstPicture));
            rests.push_back(Ms(stats.elapsed - stats.firstPicture));
            search.push_back(Ms(stats.search));
            connect.push_back(Ms(stats.phase[LoadStats::Open]));
            trips.push_back(tripsMade);
        }
        if (setup.progress)
            setup.progress->Step(label + ", run " + std::to_string(load + 1) + " of "
                                 + std::to_string(setup.warmup + timedRuns));
    }
    result.runs = timedRuns;
    // BenchLoads counted the full number of runs, so those the budget cut are taken off: 5 runs
    // reduced to 2 drop 3.
    if (setup.progress)
        setup.progress->Drop(setup.runs - timedRuns);
    result.timesMs = elapsed;
    result.medianMs = Median(elapsed);
    if (method == Strategy::Expand) {
        std::vector<double> opens;
        // The node openings are those of the first timed run, whereas the first picture and the
        // rest are medians over all timed runs.
        for (const std::chrono::nanoseconds open : result.counters.opens)
            opens.push_back(Ms(open));
        result.opening = PairResult::Opening{Median(pictures), result.counters.firstPictureQueries, Median(opens),
                                             static_cast<long long>(opens.size()), Median(rests)};
    }
    result.minMs = *std::min_element(elapsed.begin(), elapsed.end());
    result.maxMs = *std::max_element(elapsed.begin(), elapsed.end());
    result.searchMedianMs = Median(search);
    result.connectMs = Median(connect);
    // timesMs already holds its own copy in running order; the sort is for the quartiles only.
    std::sort(elapsed.begin(), elapsed.end());
    // Nearest rank: with five runs the second and the fourth.
    const auto quartile = [&](double fraction) {
        // With four runs the ranks are 1 and 3. A single run gives rank 1 for both, so low and
        // high are equal.
        const auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(elapsed.size())));
        return elapsed[std::clamp<size_t>(rank, 1, elapsed.size()) - 1];
    };
    result.lowMs = quartile(0.25);
    result.highMs = quartile(0.75);
    // A load that opens the connection pays its handshake; the runs after a
    // reused one do not, so the middle run's count stands for them.
    if (setup.roundTrips) {
        std::sort(trips.begin(), trips.end());
        // An even count takes the upper of the middle two instead of their mean, so the result is
        // a number some run really made. Counts of 9, 6 and 6 give 6.
        result.roundTrips = trips[trips.size() / 2];
    }
    if (setup.progress)
        setup.progress->Note(label + " done");
    return runs;
}

} // namespace

std::optional<TreeDifference> CompareTrees(const std::string& tree, const std::string& floorTree)
{
    std::vector<std::string_view> mine = Lines(tree);
    std::vector<std::string_view> floor = Lines(floorTree);
    const std::optional<size_t> at = FirstParting(mine, floor);
    if (!at)
        return std::nullopt;
    TreeDifference difference;
    // The position and the two texts must be taken before the sorting below, which destroys the
    // pre-order.
    difference.atNode = static_cast<long long>(*at);
    difference.mine = LineAt(mine, *at);
    difference.floor = LineAt(floor, *at);
    // Nodes present in one tree only; a moved node counts in both.
    std::sort(mine.begin(), mine.end());
    std::sort(floor.begin(), floor.end());
    std::vector<std::string_view> unmatched;
    // Works on sorted lines and respects repeats: a line found twice in one tree and once in the
    // other counts once. A, B, C against A, B, D gives 2. Equal lines in another order give 0,
    // although atNode still tells where they part.
    std::set_symmetric_difference(mine.begin(), mine.end(), floor.begin(), floor.end(), std::back_inserter(unmatched));
    difference.nodes = static_cast<long long>(unmatched.size());
    return difference;
}

double FloorRatio(const PairResult& pair, const PairResult& floor)
{
    // Medians of 30 and 15 ms with connections of 10 and 5 ms give 20 / 10 = 2. If nothing is left
    // of the floor's time, the ratio is 0 instead of a division by zero.
    const double floorRest = floor.medianMs - floor.connectMs;
    return floorRest > 0 ? (pair.medianMs - pair.connectMs) / floorRest : 0;
}

std::string MethodLabel(const std::optional<Strategy>& method) { return method ? StrategyName(*method) : "floor"; }

std::string MethodTitle(const std::optional<Strategy>& method)
{
    if (method && MethodOf(*method))
        return "method " + StrategyName(*method);
    return MethodLabel(method);
}

// Takes its values by copy, so the caller's order survives the sort. 4, 1, 3, 2 gives 2.5, and an
// empty list gives 0.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The extra method is the floor. Two menus, six methods, one warm-up and five runs make 2 * 7 * 6
// = 84 loads. This is the upper limit; RunBench and RunPair drop what they skip.
long long BenchLoads(const BenchSetup& setup)
{
    const size_t layouts = setup.menus.size() + (setup.userLayout ? 1 : 0);
    return static_cast<long long>(layouts) * static_cast<long long>(setup.methods.size() + 1)
           * (setup.warmup + setup.runs);
}

void RunBench(const std::string& database, const BenchSetup& setup, TTreeNodes& store, std::vector<PairResult>& results,
              int firstTree)
{
    // One connection for the whole bench, as in the window: method 1 on the
    // simple layout keeps it open between loads, the others close it.
    Connection connection(database);
    std::vector<MenuLayout> layouts;
    for (const MenuType menu : setup.menus)
        layouts.push_back(LayoutOf(menu));
    if (setup.userLayout)
        layouts.push_back(connection.UserLayout(*setup.userLayout));
    // The distinct trees, numbered in order of first appearance.
    std::vector<std::string> trees;
    const auto add = [&](PairRuns& pair) {
        const auto known = std::find(trees.begin(), trees.end(), pair.firstTree);
        // For a tree not seen before, the distance is the current size of trees, which is the
        // index it gets when appended below. With firstTree 4 and two known trees, a new one
        // becomes 6.
        pair.result.tree = firstTree + static_cast<int>(known - trees.begin());
        if (known == trees.end())
            trees.push_back(std::move(pair.firstTree));
        results.push_back(std::move(pair.result));
    };
    for (const MenuLayout& layout : layouts) {
        PairRuns floor = RunPair(LoadFloor, layout, std::nullopt, connection, store, setup);
        // Both copies are needed because add moves the floor's result and tree away, while every
        // method below is compared with them.
        const PairResult floorResult = floor.result;
        const std::string floorTree = floor.firstTree;
        floor.result.floorRatio = 1.0;
        add(floor);
        for (const Strategy method : setup.methods) {
            if (const std::string missing = StrategyMissing(method, connection, layout); !missing.empty()) {
                if (setup.leftOut)
                    setup.leftOut(StrategyName(method) + " left out: " + missing);
                // None of this strategy's loads will run, so its warm-ups go as well as its runs.
                if (setup.progress)
                    setup.progress->Drop(setup.warmup + setup.runs);
                continue;
            }
            PairRuns pair = RunPair(LoaderOf(setup.loaders, method), layout, method, connection, store, setup);
            pair.result.floorRatio = FloorRatio(pair.result, floorResult);
            pair.result.difference = CompareTrees(pair.firstTree, floorTree);
            add(pair);
        }
    }
}

// Here an error loses the pairs already measured; callers who want to keep them pass their own
// vector to the other overload.
std::vector<PairResult> RunBench(const std::string& database, const BenchSetup& setup, TTreeNodes& store, int firstTree)
{
    std::vector<PairResult> results;
    RunBench(database, setup, store, results, firstTree);
    return results;
}

} // namespace quorelly
