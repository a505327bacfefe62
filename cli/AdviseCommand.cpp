/*
 * Carries out a whole advise run, from reading the menu to naming a strategy and its SQL.
 * RunAdvise profiles the menu over its own connection, closes that, and then has the bench time
 * the strategies, through a relay when a round trip was asked for. The bench's pairs are split
 * into the floor and the strategies' measures, and the measures go with the profile to Recommend.
 * The name chosen there selects the statements to show.
 */
#include "cli/AdviseCommand.h"

#include "cli/Bench.h"
#include "cli/BenchReport.h"
#include "cli/ProfileRead.h"
#include "cli/RttBench.h"
#include "cli/Strategy.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "tree_store/TreeNodes.h"

namespace quorelly {

namespace {

// The statements a strategy runs, as it runs them; method 1's children
// statement with "?" where each item's id goes.
std::vector<std::string> StatementsOf(const std::string& strategy, const MenuLayout& layout, Connection& connection)
{
    if (strategy == StrategyName(Strategy::Recursive))
        return {connection.TreeOrder(layout).sql};
    if (strategy == "1" || strategy == StrategyName(Strategy::Expand))
        return {layout.TopLevelSQL, layout.ChildrenHead + "? " + layout.ChildrenOrderBy};
    if (strategy == "2" || strategy == "3")
        return {layout.TopLevelSQL, layout.AscendingSQL};
    if (strategy == "4")
        return {layout.TopLevelSQL, layout.DescendingSQL};
    // An empty name, as when nothing was recommended, ends here and gives no statements.
    return {};
}

StrategyMeasure MeasureOf(const PairResult& pair)
{
    StrategyMeasure measure;
    measure.name = MethodLabel(pair.method);
    measure.runs = pair.runs;
    measure.medianMs = pair.medianMs;
    measure.lowMs = pair.lowMs;
    measure.highMs = pair.highMs;
    // Round trips, where the pair has them, win over the query counter, because TimeAtRtt
    // multiplies this figure by the change in round trip.
    measure.statements = pair.roundTrips ? *pair.roundTrips : pair.counters.queries;
    // No recorded difference means the same tree; with one, Recommend keeps the strategy out of
    // its choice.
    measure.sameTree = !pair.difference;
    if (pair.opening) {
        measure.firstPictureMs = pair.opening->firstPictureMs;
        measure.firstPictureStatements = pair.opening->firstPictureStatements;
        measure.openNodeMs = pair.opening->openNodeMs;
    }
    return measure;
}

} // namespace

AdviseResult RunAdvise(const AdviseOptions& options)
{
    AdviseResult result;
    result.dataSource = Connection::Describe(options.database);
    result.server = Connection::IsServer(options.database);
    result.targetRttMs = options.estimateRtt;

    Connection connection(options.database);
    const MenuLayout layout = options.layout ? connection.UserLayout(*options.layout) : LayoutOf(options.menu);
    result.menu = layout.Name;
    connection.Open();
    result.profile = ReadProfile(connection, layout);
    // Not held while the bench opens its own.
    connection.Close();

    BenchSetup setup;
    if (options.layout)
        setup.userLayout = options.layout;
    else
        setup.menus = {options.menu};
    setup.methods.assign(std::begin(kStrategies), std::end(kStrategies));
    // Captures result by reference, so setup must not be used after this function returns.
    setup.leftOut = [&](const std::string& line) { result.leftOut.push_back(line); };
    setup.runs = options.runs;
    setup.runBudgetMs = options.exactRuns ? 0 : kAdviseRunBudgetMs;
    setup.warmup = options.warmup;
    TTreeNodes store;
    std::vector<PairResult> pairs;
    if (result.server && options.rtt) {
        std::vector<BenchTable> tables;
        RunRttBench(result.dataSource, options.database, {*options.rtt}, setup, store, tables, 0);
        pairs = tables.front().pairs;
        result.relayRttMs = *options.rtt;
        // Adds the direct round trip to the relay's share, preferring the link's measured delay to
        // the one asked for. A direct 1 ms and a measured 20.5 ms give 21.5 ms.
        result.rttMs = RoundTripMs(options.database) + (tables.front().link ? tables.front().link->measuredMs : *options.rtt);
    } else {
        pairs = RunBench(options.database, setup, store);
        if (result.server)
            result.rttMs = RoundTripMs(options.database);
    }
    for (const PairResult& pair : pairs) {
        // A pair without a method is the floor, which is reported but does not compete.
        if (!pair.method) {
            result.floorMs = pair.medianMs;
            result.floorRuns = pair.runs;
        }
        else
            result.strategies.push_back(MeasureOf(pair));
    }

    AdviceInput input;
    input.strategies = result.strategies;
    // Has to be the round trip the medians contain, as TimeAtRtt subtracts it before adding the
    // target; a file keeps 0.
    input.measuredRttMs = result.rttMs;
    input.targetRttMs = options.estimateRtt;
    input.server = result.server;
    result.advice = Recommend(result.profile, input);
    result.statements = StatementsOf(result.advice.strategy, layout, connection);
    return result;
}

} // namespace quorelly
