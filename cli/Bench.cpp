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
#include <stdexcept>

namespace quorelly {

namespace {

class DiscardResult : public ResultSink {
public:
    void ShowResult(const std::string&, const std::string&) override {}
};

double Ms(std::chrono::nanoseconds duration) { return static_cast<double>(duration.count()) / 1e6; }

// Where two dumps first differ, as "line N: <a> | <b>", for the error text.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    size_t line = 1;
    size_t start = 0;
    for (;;) {
        const size_t endA = a.find('\n', start);
        const size_t endB = b.find('\n', start);
        const std::string lineA = start < a.size() ? a.substr(start, endA - start) : "(end)";
        const std::string lineB = start < b.size() ? b.substr(start, endB - start) : "(end)";
        if (lineA != lineB || endA == std::string::npos || endB == std::string::npos)
            return "line " + std::to_string(line) + ": '" + EscapeText(lineA) + "' instead of '" + EscapeText(lineB) + "'";
        start = endA + 1;
        ++line;
    }
}

struct PairRuns {
    PairResult result;
    std::string firstTree;
};

PairRuns RunPair(const Loader& loader, const MenuLayout& layout, std::optional<Method> method, Connection& connection,
                 TTreeNodes& store, const BenchSetup& setup)
{
    const std::string label = std::string(layout.Name) + (method ? " method " : " ") + MethodLabel(method);
    PairRuns runs;
    PairResult& result = runs.result;
    result.menu = std::string(layout.Name);
    result.method = method;
    result.runs = setup.runs;
    std::vector<double> elapsed;
    std::vector<double> search;
    std::vector<long long> trips;
    const int loads = setup.warmup + setup.runs;
    for (int load = 0; load < loads; ++load) {
        if (setup.beforeLoad)
            setup.beforeLoad();
        DiscardResult sink;
        LoadStats stats;
        LoadContext context{connection, store, sink, stats};
        const long long tripsBefore = setup.roundTrips ? setup.roundTrips() : 0;
        loader(context, layout);
        const long long tripsMade = setup.roundTrips ? setup.roundTrips() - tripsBefore : 0;

        std::string tree = DumpTree(store);
        if (load == 0)
            runs.firstTree = std::move(tree);
        else if (tree != runs.firstTree)
            throw std::runtime_error(label + ": run " + std::to_string(load + 1) + " gave a different tree from run 1, "
                                     + FirstDifference(tree, runs.firstTree));

        if (load >= setup.warmup) {
            if (load == setup.warmup) {
                result.counters = stats;
                result.items = static_cast<int>(store.Count());
            }
            elapsed.push_back(Ms(stats.elapsed));
            search.push_back(Ms(stats.search));
            trips.push_back(tripsMade);
        }
        if (setup.progress)
            setup.progress->Step(label + ", run " + std::to_string(load + 1) + " of " + std::to_string(loads));
    }
    result.medianMs = Median(elapsed);
    result.minMs = *std::min_element(elapsed.begin(), elapsed.end());
    result.maxMs = *std::max_element(elapsed.begin(), elapsed.end());
    result.searchMedianMs = Median(search);
    // A load that opens the connection pays its handshake; the runs after a
    // reused one do not, so the middle run's count stands for them.
    if (setup.roundTrips) {
        std::sort(trips.begin(), trips.end());
        result.roundTrips = trips[trips.size() / 2];
    }
    if (setup.progress)
        setup.progress->Note(label + " done");
    return runs;
}

} // namespace

std::string MethodLabel(const std::optional<Method>& method) { return method ? MethodName(*method) : "floor"; }

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

long long BenchLoads(const BenchSetup& setup)
{
    const size_t layouts = setup.menus.size() + (setup.userLayout ? 1 : 0);
    return static_cast<long long>(layouts) * static_cast<long long>(setup.methods.size() + 1)
           * (setup.warmup + setup.runs);
}

std::vector<PairResult> RunBench(const std::string& database, const BenchSetup& setup, TTreeNodes& store, int firstTree)
{
    // One connection for the whole bench, as in the window: method 1 on the
    // simple layout keeps it open between loads, the others close it.
    Connection connection(database);
    std::vector<PairResult> results;
    std::vector<std::string> trees;
    std::vector<MenuLayout> layouts;
    for (const MenuType menu : setup.menus)
        layouts.push_back(LayoutOf(menu));
    if (setup.userLayout)
        layouts.push_back(connection.UserLayout(*setup.userLayout));
    for (const MenuLayout& layout : layouts) {
        PairRuns floor = RunPair(LoadFloor, layout, std::nullopt, connection, store, setup);
        const double floorMedian = floor.result.medianMs;
        floor.result.floorRatio = 1.0;
        results.push_back(floor.result);
        trees.push_back(std::move(floor.firstTree));
        for (const Method method : setup.methods) {
            PairRuns pair = RunPair(setup.loaders[method], layout, method, connection,
                                    store, setup);
            pair.result.floorRatio = floorMedian > 0 ? pair.result.medianMs / floorMedian : 0;
            results.push_back(pair.result);
            trees.push_back(std::move(pair.firstTree));
        }
    }
    // Number the distinct trees in order of first appearance.
    std::vector<size_t> representatives;
    for (size_t i = 0; i < trees.size(); ++i) {
        size_t group = 0;
        while (group < representatives.size() && trees[representatives[group]] != trees[i])
            ++group;
        if (group == representatives.size())
            representatives.push_back(i);
        results[i].tree = firstTree + static_cast<int>(group);
    }
    return results;
}

} // namespace quorelly
