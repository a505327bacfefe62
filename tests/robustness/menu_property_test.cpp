// Thousands of small random menus, each loaded by all eight pairs of layout
// and method, from SQLite files and, fewer, from the PostgreSQL and MariaDB servers.
// QUORELLY_PROPERTY_CASES sets how many (default 4000; on the server
// QUORELLY_PG_PROPERTY_CASES, default 250, and
// QUORELLY_MARIADB_PROPERTY_CASES, default 150: each backend's traits),
// QUORELLY_PROPERTY_SEED the first case's seed (case i uses seed + i); a
// failure prints the seed that replays it alone. Each backend's cases run
// as a few tests of a range each (its traits' propertyShards).
#include "loaders/ElapsedFormat.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/UserLayout.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/MenuChecks.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

namespace quorelly {

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

uint64_t EnvNumber(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// Ends the process, naming the case, when one case runs far longer than any
// should: a hang must not wait for the test runner's timeout to be seen.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { Watch(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
    void Arm(std::string what)
    {
        std::lock_guard lock(mutex_);
        what_ = std::move(what);
        deadline_ = std::chrono::steady_clock::now() + limit_;
        armed_ = true;
    }

private:
    void Watch()
    {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            changed_.wait_for(lock, std::chrono::milliseconds(200));
            if (armed_ && std::chrono::steady_clock::now() > deadline_) {
                std::fprintf(stderr, "No end after %lld s: %s\n", static_cast<long long>(limit_.count()), what_.c_str());
                std::abort();
            }
        }
    }

    const std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string what_;
    std::chrono::steady_clock::time_point deadline_;
    bool armed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

using Rng = std::mt19937_64;

int Pick(Rng& rng, int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); }
bool Chance(Rng& rng, int percent) { return Pick(rng, 1, 100) <= percent; }

std::optional<std::string> RandomText(Rng& rng)
{
    if (Chance(rng, 10))
        return std::nullopt;
    static const char* const pieces[] = {"a", "b", "Z", " ", "\t", "\n", "\\", "é", "'", "%"};
    std::string text;
    for (int n = Pick(rng, 0, 5); n > 0; --n)
        text += pieces[Pick(rng, 0, 9)];
    return text;
}

// Anything goes: duplicates, 0, negatives, the 32-bit extremes, NULLs,
// orphans, cycles and self-loops, in random physical order.
std::vector<MenuRow> HostileMenu(Rng& rng)
{
    const int rows = Pick(rng, 0, 30);
    const int distinct = 1 + rows / 2; // small, so ids repeat and link up
    const auto anyId = [&]() -> std::optional<long long> {
        switch (Pick(rng, 0, 19)) {
        case 0: return std::nullopt;
        case 1: return 0;
        case 2: return -Pick(rng, 1, 3);
        case 3: return kMin;
        case 4: return kMax;
        default: return Pick(rng, 1, distinct);
        }
    };
    std::vector<MenuRow> menu;
    for (int i = 0; i < rows; ++i) {
        MenuRow row{anyId(), 0, RandomText(rng)};
        if (Chance(rng, 25))
            row.parent = 0;
        else if (!menu.empty() && Chance(rng, 70))
            row.parent = menu[static_cast<size_t>(Pick(rng, 0, static_cast<int>(menu.size()) - 1))].id;
        else
            row.parent = anyId();
        menu.push_back(row);
    }
    // Parents were drawn from earlier rows; shuffling lets children come first.
    std::shuffle(menu.begin(), menu.end(), rng);
    return menu;
}

// Unique positive ids that grow from parent to child, every item reaching the
// top level, in random physical order: where all four methods must agree.
std::vector<MenuRow> OrderlyMenu(Rng& rng)
{
    const int rows = Pick(rng, 1, 30);
    std::vector<MenuRow> menu;
    long long id = 0;
    for (int i = 0; i < rows; ++i) {
        id += Chance(rng, 80) ? 1 : Pick(rng, 2, 100000000);
        if (id > kMax || (i == rows - 1 && Chance(rng, 10)))
            id = kMax - (rows - 1 - i);
        long long parent = 0;
        if (i > 0 && Chance(rng, 75))
            parent = *menu[static_cast<size_t>(Pick(rng, 0, i - 1))].id;
        menu.push_back({id, parent, RandomText(rng)});
    }
    std::shuffle(menu.begin(), menu.end(), rng);
    return menu;
}

// Every id given and none twice: where the recursive statement and method 2
// place every row alike.
bool UniqueIds(const std::vector<MenuRow>& menu)
{
    std::set<long long> ids;
    for (const MenuRow& row : menu)
        if (!row.id || !ids.insert(*row.id).second)
            return false;
    return true;
}

bool IdsGrowToTheTop(const std::vector<MenuRow>& menu)
{
    std::set<long long> ids;
    for (const MenuRow& row : menu)
        if (!row.id || *row.id <= 0 || !ids.insert(*row.id).second)
            return false;
    return std::all_of(menu.begin(), menu.end(), [&](const MenuRow& row) {
        return row.parent && (*row.parent == 0 || (ids.contains(*row.parent) && *row.parent < *row.id));
    });
}

std::string EscapeForDescription(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default: out += c;
        }
    }
    return out;
}

std::string Describe(const std::vector<MenuRow>& menu)
{
    std::ostringstream out;
    const auto number = [&](const std::optional<long long>& v) {
        if (v)
            out << *v;
        else
            out << "NULL";
    };
    for (const MenuRow& row : menu) {
        out << "(";
        number(row.id);
        out << ", ";
        number(row.parent);
        out << ", ";
        if (row.text)
            out << '"' << EscapeForDescription(*row.text) << '"';
        else
            out << "NULL";
        out << ") ";
    }
    return out.str();
}

const MenuLayout* const kLayouts[] = {&SimpleLayout, &ComplexLayout};

// The complex table again under names that need quoting, with an order
// column that keeps the id order: each method must give the complex
// layout's tree, or its error.
void CheckUserLayout(const TestDb& db, Backend backend, const std::string (&complexTrees)[5], MenuChecker& check)
{
    const char quote = backend->IdentifierQuote();
    const auto q = [quote](const std::string& name) { return quote + name + quote; };
    db.Exec("CREATE TABLE " + q("Nav Items") + " AS SELECT menu_id AS " + q("Item Id") + ", parent_id AS " + q("Up")
            + ", menu_caption AS " + q("Label") + ", 0 AS " + q("Pos") + " FROM menu_tree");
    const UserLayoutNames names{"Nav Items", "Item Id", "Up", "Label", "Pos", TopLevel::Zero};
    for (int method = 1; method <= 4; ++method) {
        LoadRunner run(db.Path());
        std::string tree;
        try {
            tree = run.Load(method, run.connection.UserLayout(names));
        } catch (const std::exception& e) {
            tree = std::string("error: ") + e.what();
        }
        if (tree != complexTrees[method])
            check.Fail("user table method " + std::to_string(method), "differs from the complex layout's");
    }
}

// The recursive statement: where ids are unique and method 2 loads, the
// same tree and the same rows left out; elsewhere it may fail only where
// the methods may.
void CheckRecursive(const TestDb& db, const MenuLayout& layout, const std::string& method2Tree, int64_t method2Unplaced,
                    bool uniqueIds, MenuChecker& check)
{
    const std::string where = std::string(layout.Name) + " recursive";
    LoadRunner run(db.Path());
    std::string tree;
    try {
        tree = run.LoadInTreeOrder(layout);
    } catch (const std::exception& e) {
        tree = std::string("error: ") + e.what();
        if (run.items.Count() != 0 || run.items.UpdateCount() != 0 || !run.count.empty())
            check.Fail(where, "a failed load left nodes, a count or an open bracket");
    }
    if (!uniqueIds || method2Tree.starts_with("error: "))
        return;
    if (tree != method2Tree)
        check.Fail(where, "differs from method 2 on unique ids: " + tree);
    else if (run.stats.unplaced != method2Unplaced)
        check.Fail(where, "leaves out " + std::to_string(run.stats.unplaced) + " rows, method 2 "
                              + std::to_string(method2Unplaced));
}

// Loads the menu, written into db's place, with all eight pairs, and through
// a table of one's own when asked; returns what went wrong.
std::vector<std::string> CheckMenu(const TestDb& db, const std::vector<MenuRow>& menu, Backend backend, bool userLayout)
{
    db.Refill(menu);
    MenuChecker check(menu);
    const bool hasTopLevel = !check.topRows.empty();
    const bool orderly = IdsGrowToTheTop(menu);
    for (const MenuLayout* layout : kLayouts) {
        std::string trees[5];
        int64_t unplaced[5] = {};
        for (int method = 1; method <= 4; ++method) {
            const std::string where = std::string(layout->Name) + " method " + std::to_string(method);
            LoadRunner run(db.Path());
            try {
                trees[method] = run.Load(method, *layout);
            } catch (const std::exception& e) {
                trees[method] = std::string("error: ") + e.what();
                // The one error random data may give: no top-level rows.
                if (hasTopLevel || std::string(e.what()) != "Invalid index")
                    check.Fail(where, std::string("error: ") + e.what());
                if (run.items.Count() != 0 || run.items.UpdateCount() != 0 || !run.count.empty())
                    check.Fail(where, "a failed load left nodes, a count or an open bracket");
                continue;
            }
            if (!hasTopLevel)
                check.Fail(where, "loaded without top-level rows");
            check.CheckLoad(where, method, run);
            unplaced[method] = run.stats.unplaced;
            if (orderly && run.count != FormatCount(static_cast<int>(menu.size())))
                check.Fail(where, "an orderly menu lost items: " + run.count);
        }
        if (trees[2] != trees[3])
            check.Fail(std::string(layout->Name), "methods 2 and 3 differ");
        if (orderly && (trees[1] != trees[2] || trees[4] != trees[2]))
            check.Fail(std::string(layout->Name), "methods differ on an orderly menu");
        CheckRecursive(db, *layout, trees[2], unplaced[2], UniqueIds(menu), check);
        if (userLayout && layout == &ComplexLayout)
            CheckUserLayout(db, backend, trees, check);
    }
    return check.failures;
}

// One test's share of a backend's cases.
struct Shard {
    Backend backend;
    unsigned index;
};

void PrintTo(const Shard& shard, std::ostream* out) { *out << BackendName(shard.backend) << " part " << shard.index + 1; }

std::vector<Shard> AllShards()
{
    std::vector<Shard> shards;
    for (const Backend backend : AllBackends())
        for (unsigned index = 0; index < backend->Info().propertyShards; ++index)
            shards.push_back({backend, index});
    return shards;
}

// Runs the shard's range of its backend's cases: case i of n in shard s of
// k when s * n / k <= i < (s + 1) * n / k.
void CheckRandomMenus(Shard shard)
{
    const Backend backend = shard.backend;
    const char* casesVariable = backend->Info().propertyCasesVariable;
    const uint64_t allCases = EnvNumber(casesVariable, backend->Info().propertyCases);
    const uint64_t shards = backend->Info().propertyShards;
    const uint64_t first = shard.index * allCases / shards;
    const uint64_t end = (shard.index + 1) * allCases / shards;
    const uint64_t cases = end - first;
    // A seed given replays the same cases whatever the sharding.
    const uint64_t seed = EnvNumber("QUORELLY_PROPERTY_SEED", std::random_device{}());
    std::cout << "QUORELLY_PROPERTY_SEED=" << seed << " " << casesVariable << "=" << allCases << ", cases " << first
              << " to " << end << std::endl;
    Watchdog watchdog(std::chrono::seconds(60));
    // One place for the shard's cases, each rewriting it: a database made
    // and dropped per case cost MariaDB more than the case's loads.
    const TestDb db(backend);
    int failedCases = 0;
    uint64_t orderlyCases = 0;
    for (uint64_t i = first; i < end && failedCases < 5; ++i) {
        const uint64_t caseSeed = seed + i;
        Rng rng(caseSeed);
        // A quarter are orderly, so the all-four check runs often.
        const std::vector<MenuRow> menu = Chance(rng, 25) ? OrderlyMenu(rng) : HostileMenu(rng);
        orderlyCases += IdsGrowToTheTop(menu);
        watchdog.Arm("QUORELLY_PROPERTY_SEED=" + std::to_string(caseSeed) + " " + Describe(menu));
        // Every fourth case also through a table of one's own.
        const std::vector<std::string> failures = CheckMenu(db, menu, backend, caseSeed % 4 == 0);
        if (failures.empty())
            continue;
        ++failedCases;
        std::string text;
        for (const std::string& f : failures)
            text += "\n  " + f;
        ADD_FAILURE() << "replay with QUORELLY_PROPERTY_SEED=" << caseSeed << " " << casesVariable << "=1\n  rows: "
                      << Describe(menu) << text;
    }
    // The all-four check must not go quiet by a change to the generator.
    if (cases >= 100) {
        EXPECT_GT(orderlyCases, cases / 10);
    }
}

class MenuPropertyTest : public testing::TestWithParam<Shard> {};

TEST_P(MenuPropertyTest, EveryMethodEndsWithAConsistentTreeOnRandomMenus) { CheckRandomMenus(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Sources, MenuPropertyTest, testing::ValuesIn(AllShards()),
                         [](const testing::TestParamInfo<Shard>& shard) {
                             const TestBackend::Traits& traits = shard.param.backend->Info();
                             return traits.propertyShards == 1
                                        ? std::string(traits.name)
                                        : std::string(traits.name) + "_" + std::to_string(shard.param.index + 1);
                         });

} // namespace

} // namespace quorelly
