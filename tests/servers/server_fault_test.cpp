// Connections cut on purpose: a proxy between the loads and each server
// closes the connection, resets it, or stops passing anything on once the
// server has sent its k-th byte, for k from the login to past the last byte
// a load needs, for every strategy and layout. Every load ends with the
// exact tree or with a clear error naming the server, within the stall
// time, and the next load is exact.
#include "loaders/LoadContext.h"
#include "loaders/LoadStats.h"
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/SourceErrors.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/TestDb.h"
#include "tree_store/TreeDump.h"
#include "tree_store/TreeNodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace quorelly {

namespace {

using Clock = std::chrono::steady_clock;
using Fault = FaultProxy::Fault;

// What a stall may cost before the load must have ended.
constexpr int kStallSeconds = 1;
constexpr auto kEndedWithin = std::chrono::seconds(kStallSeconds + 20);

const MenuLayout* const kLayouts[] = {&SimpleLayout, &ComplexLayout};

struct Strategy {
    const char* name;
    Loader load;
};
const Strategy kStrategies[] = {{"method 1", LoadMethod1}, {"method 2", LoadMethod2}, {"method 3", LoadMethod3},
                                {"method 4", LoadMethod4}, {"expand", LoadExpand},     {"recursive", LoadRecursive}};

struct Outcome : ResultSink {
    void ShowResult(const std::string&, const std::string& c) override { count = c; }
    std::string tree;
    std::string count;
    std::string error;
    Clock::duration took{};
};

Outcome LoadOnce(const std::string& uri, const Loader& load, const MenuLayout& layout)
{
    Outcome outcome;
    const Clock::time_point start = Clock::now();
    try {
        Connection connection(uri);
        TTreeNodes items;
        LoadStats stats;
        LoadContext context{connection, items, outcome, stats};
        load(context, layout);
        outcome.tree = DumpTree(items);
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    outcome.took = Clock::now() - start;
    return outcome;
}

std::string WithStallTime(const std::string& uri)
{
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + "stall_timeout=" + std::to_string(kStallSeconds);
}

// The bytes at which to strike: the first ones (the login), a seeded spread
// over the rest, the last byte and one past it.
std::vector<long long> StrikePoints(long long bytes, unsigned seed, int spread)
{
    std::set<long long> points{0, 1, 2, bytes / 2, bytes - 1, bytes};
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> any(0, bytes);
    while (static_cast<int>(points.size()) < spread + 6)
        points.insert(any(random));
    return {points.begin(), points.end()};
}

const char* FaultName(Fault fault)
{
    return fault == Fault::Close ? "closed" : fault == Fault::Reset ? "reset" : "stalled";
}

class ServerFaults : public testing::TestWithParam<ServerBackend> {};

TEST_P(ServerFaults, ACutConnectionEndsInTheExactTreeOrAClearError)
{
    const ServerBackend backend = GetParam();
    const TestDb db(BalancedRows(40, 4), backend);
    const std::string reader = "menu_reader";
    const std::string password = backend->PasswordOf(reader);
    const std::string direct = WithStallTime(backend->TcpUri(db.Place(), reader, password));
    FaultProxy proxy(backend->Port());
    const std::string proxied = WithStallTime(backend->TcpUriOnPort(db.Place(), reader, password, proxy.Port()));

    std::map<std::string, std::string> errors; // each kind of message once, for the record
    std::ostringstream table;
    unsigned seed = 1;
    for (const MenuLayout* layout : kLayouts) {
        for (const Strategy& strategy : kStrategies) {
            proxy.Arm(Fault::None, 0);
            const Outcome clean = LoadOnce(proxied, strategy.load, *layout);
            ASSERT_EQ(clean.error, "") << strategy.name;
            const long long bytes = proxy.ServerBytes();
            for (const Fault fault : {Fault::Close, Fault::Reset, Fault::Stall}) {
                const std::vector<long long> points = StrikePoints(bytes, seed++, fault == Fault::Stall ? 0 : 10);
                int exact = 0;
                int failed = 0;
                for (const long long k : points) {
                    // A stall costs the stall time (a stalled login, the
                    // client library's connect time): midway through each
                    // load of one layout, and the login once.
                    const bool firstLoad = layout == kLayouts[0] && &strategy == &kStrategies[0];
                    if (fault == Fault::Stall
                        && !(layout == kLayouts[0] && k == bytes / 2) && !(firstLoad && k == 0))
                        continue;
                    proxy.Arm(fault, k);
                    const Outcome cut = LoadOnce(proxied, strategy.load, *layout);
                    const std::string trial = std::string(layout->Name) + " " + strategy.name + ", " + FaultName(fault)
                                              + " after byte " + std::to_string(k) + " of " + std::to_string(bytes);
                    EXPECT_LT(cut.took, kEndedWithin) << trial;
                    if (cut.error.empty()) {
                        EXPECT_TRUE(cut.tree == clean.tree) << trial << ": another tree";
                        EXPECT_EQ(cut.count, clean.count) << trial;
                        ++exact;
                    } else {
                        EXPECT_TRUE(proxy.Struck()) << trial << ": " << cut.error;
                        // The server named (its address), or a stall said as such.
                        const bool named = cut.error.find("127.0.0.1") != std::string::npos;
                        const bool stall = fault == Fault::Stall && cut.error.rfind(StallText(kStallSeconds), 0) == 0;
                        EXPECT_TRUE(named || stall) << trial << ": " << cut.error;
                        EXPECT_EQ(cut.error.find(password), std::string::npos) << trial << ": " << cut.error;
                        errors.emplace(cut.error.substr(0, 60), trial + ": " + cut.error);
                        ++failed;
                    }
                    const Outcome next = LoadOnce(direct, strategy.load, *layout);
                    EXPECT_TRUE(next.error.empty() && next.tree == clean.tree) << trial << ", the next load: " << next.error;
                }
                table << layout->Name << ", " << strategy.name << ", " << FaultName(fault) << ": " << exact + failed
                      << " trials, " << exact << " exact, " << failed << " errors\n";
            }
        }
    }
    std::cout << table.str();
    for (const auto& [kind, example] : errors)
        std::cout << "  " << example << "\n";
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerFaults, testing::ValuesIn(ServerBackends()), BackendTestName());

} // namespace

} // namespace quorelly
