#include "tests/support/CutConnections.h"

#include "menu_source/MenuLayout.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/OneLoad.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace quorelly {

namespace {

using Fault = FaultProxy::Fault;

const MenuLayout* const kLayouts[] = {&SimpleLayout, &ComplexLayout};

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

// How many seeded strike points beside the fixed ones:
// QUORELLY_FAULT_SPREAD, 10 unless set.
int Spread()
{
    const char* text = std::getenv("QUORELLY_FAULT_SPREAD");
    return text && *text ? std::atoi(text) : 10;
}

const char* FaultName(Fault fault)
{
    return fault == Fault::Close ? "closed" : fault == Fault::Reset ? "reset" : "stalled";
}

} // namespace

std::string RunCutConnectionTrials(const CutConnectionSetup& setup)
{
    // What a stall may cost before the load must have ended: the stall, the
    // cancel's wait, a stalled login's connect time.
    const auto endedWithin = std::chrono::seconds(setup.stallSeconds + 20);
    FaultProxy proxy(setup.serverPort);
    const std::string proxied = setup.sourceVia(proxy.Port());
    std::map<std::string, std::string> errors; // each kind of message once, for the record
    std::ostringstream table;
    unsigned seed = 1;
    for (const MenuLayout* layout : kLayouts) {
        for (const NamedLoader& strategy : kEveryStrategy) {
            if (setup.without.count(strategy.name))
                continue;
            proxy.Arm(Fault::None, 0);
            const LoadOutcome clean = LoadOnce(proxied, strategy.load, *layout);
            if (!clean.error.empty()) {
                ADD_FAILURE() << setup.name << " " << strategy.name << " without a fault: " << clean.error;
                continue;
            }
            const long long bytes = proxy.ServerBytes();
            for (const Fault fault : setup.faults) {
                const std::vector<long long> points = StrikePoints(bytes, seed++, fault == Fault::Stall ? 0 : Spread());
                int exact = 0;
                int failed = 0;
                for (const long long k : points) {
                    // A stall costs the stall time (a stalled login, the
                    // client library's connect time): midway through each
                    // load of one layout, and the login once.
                    const bool firstLoad = layout == kLayouts[0] && &strategy == &kEveryStrategy[0];
                    if (fault == Fault::Stall && !(layout == kLayouts[0] && k == bytes / 2) && !(firstLoad && k == 0))
                        continue;
                    proxy.Arm(fault, k);
                    const LoadOutcome cut = LoadOnce(proxied, strategy.load, *layout);
                    const std::string trial = setup.name + " " + layout->Name + " " + strategy.name + ", "
                                              + FaultName(fault) + " after byte " + std::to_string(k) + " of "
                                              + std::to_string(bytes);
                    EXPECT_LT(cut.took, endedWithin) << trial;
                    if (cut.error.empty()) {
                        EXPECT_TRUE(cut.tree == clean.tree) << trial << ": another tree";
                        EXPECT_EQ(cut.count, clean.count) << trial;
                        ++exact;
                    } else {
                        EXPECT_TRUE(proxy.Struck()) << trial << ": " << cut.error;
                        // The server named by its address, a stall too.
                        EXPECT_NE(cut.error.find("127.0.0.1"), std::string::npos) << trial << ": " << cut.error;
                        if (!setup.secret.empty()) {
                            EXPECT_EQ(cut.error.find(setup.secret), std::string::npos) << trial << ": " << cut.error;
                        }
                        errors.emplace(cut.error.substr(0, 60), trial + ": " + cut.error);
                        ++failed;
                    }
                    const LoadOutcome next = LoadOnce(setup.direct, strategy.load, *layout);
                    EXPECT_TRUE(next.error.empty() && next.tree == clean.tree)
                        << trial << ", the next load: " << next.error;
                }
                table << setup.name << ", " << layout->Name << ", " << strategy.name << ", " << FaultName(fault) << ": "
                      << exact + failed << " trials, " << exact << " exact, " << failed << " errors\n";
            }
        }
    }
    for (const auto& [kind, example] : errors)
        table << "  " << example << "\n";
    return table.str();
}

} // namespace quorelly
