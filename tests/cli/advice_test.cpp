// The menu's profile and the recommendation, on rows and measurements made
// up to show each rule.
#include "cli/Advice.h"
#include "cli/MenuProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace quorelly {

namespace {

struct Row {
    const char* id;
    const char* parent; // null: NULL
    const char* order = "";
};

// A null parent becomes an empty text with the NULL flag set, so the profile can tell it from a
// parent stored as text.
std::vector<ProfileRow> Rows(const std::vector<Row>& rows)
{
    std::vector<ProfileRow> result;
    for (const Row& row : rows)
        result.push_back({row.id, row.parent ? row.parent : "", row.parent == nullptr, row.order});
    return result;
}

using Ids = std::vector<std::string>;

// One menu and the profile expected of it. itemsAtDepth starts with the top level, so its length
// is also the expected depthMax, and the number of rows is the expected item count.
struct ProfileCase {
    const char* name;
    std::vector<Row> rows;
    bool nullTop = false;
    int64_t topLevel;
    std::vector<int64_t> itemsAtDepth;
    int64_t maxChildren;
    Ids orphans, inCycles, selfParents, below, duplicates, nonInteger;
};

// gtest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class ProfileCases : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileCases, CountsEachKindOfRowWithItsIds)
{
    const ProfileCase& c = GetParam();
    const MenuProfile p = ProfileMenu(Rows(c.rows), c.nullTop, false);
    EXPECT_EQ(p.items, static_cast<int64_t>(c.rows.size()));
    EXPECT_EQ(p.topLevel, c.topLevel);
    EXPECT_EQ(p.itemsAtDepth, c.itemsAtDepth);
    EXPECT_EQ(p.depthMax, static_cast<int>(c.itemsAtDepth.size()));
    EXPECT_EQ(p.maxChildren, c.maxChildren);
    EXPECT_EQ(p.orphans.ids, c.orphans);
    EXPECT_EQ(p.inCycles.ids, c.inCycles);
    EXPECT_EQ(p.selfParents.ids, c.selfParents);
    EXPECT_EQ(p.below.ids, c.below);
    EXPECT_EQ(p.duplicateIds.ids, c.duplicates);
    EXPECT_EQ(p.nonIntegerIds.ids, c.nonInteger);
    // The depth counts and the left-out rows must add up to all rows. In the Orphan case 1 is
    // placed while 6 and 7 are not: 1 + 2 = 3.
    int64_t placed = 0;
    for (const int64_t n : p.itemsAtDepth)
        placed += n;
    EXPECT_EQ(placed + p.Unplaced(), p.items) << "every row is placed or left out, once";
}

// maxChildren also counts children that are never placed: in Cycle only 1 is placed, yet 8 and 10
// both name 9, which gives 2. In DuplicateIds row 3 counts at depth 2, so it hangs under the 2 at
// the top level, not the one below 1. In TextIds 99999999999 is listed as no integer although it
// is all digits, being too large for 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ProfileCases,
    testing::Values(
        ProfileCase{"Empty", {}, false, 0, {}, 0, {}, {}, {}, {}, {}, {}},
        ProfileCase{"Tree", {{"1", "0"}, {"2", "0"}, {"3", "1"}, {"4", "3"}, {"5", "1"}}, false, 2, {2, 2, 1}, 2,
                    {}, {}, {}, {}, {}, {}},
        // 6's parent names no row; 7 hangs below it.
        ProfileCase{"Orphan", {{"1", "0"}, {"6", "99"}, {"7", "6"}}, false, 1, {1}, 1, {"6"}, {}, {}, {"7"}, {}, {}},
        // 8 and 9 are each other's parents; 10 hangs below the cycle.
        ProfileCase{"Cycle", {{"1", "0"}, {"8", "9"}, {"9", "8"}, {"10", "9"}}, false, 1, {1}, 2, {}, {"8", "9"}, {},
                    {"10"}, {}, {}},
        ProfileCase{"SelfParent", {{"1", "0"}, {"11", "11"}, {"12", "11"}}, false, 1, {1}, 2, {}, {}, {"11"}, {"12"},
                    {}, {}},
        // A NULL parent where 0 marks the top names no item; and the reverse.
        ProfileCase{"NullUnderZero", {{"1", "0"}, {"2", nullptr}, {"3", "2"}}, false, 1, {1}, 1, {"2"}, {}, {}, {"3"},
                    {}, {}},
        ProfileCase{"ZeroUnderNull", {{"1", nullptr}, {"2", "0"}, {"3", "1"}}, true, 1, {1, 1}, 1, {"2"}, {}, {}, {},
                    {}, {}},
        // Both rows of id 2 are placed; their child once, under the first opened.
        ProfileCase{"DuplicateIds", {{"1", "0"}, {"2", "1"}, {"2", "0"}, {"3", "2"}}, false, 2, {2, 2}, 1, {}, {},
                    {}, {}, {"2"}, {}},
        // "010" is the id 10; "a" and "1.5" are no integers.
        ProfileCase{"TextIds", {{"010", "0"}, {"a", "10"}, {"1.5", "a"}, {"99999999999", "0"}}, false, 2, {2, 1, 1}, 1,
                    {}, {}, {}, {}, {}, {"a", "1.5", "99999999999"}}),
    [](const testing::TestParamInfo<ProfileCase>& param) { return std::string(param.param.name); });

TEST(Profile, MarksBothTopLevelsAndSiblingsSharingAnOrderKey)
{
    const MenuProfile p = ProfileMenu(
        Rows({{"1", "0", "1"}, {"2", "0", "1"}, {"3", nullptr, "1"}, {"4", "1", "5"}, {"5", "1", "6"}, {"6", "2", "5"}}),
        false, true);
    // Rows 1 and 2 have parent 0 and row 3 has NULL. Both ways are counted even though only 0
    // marks the top here.
    EXPECT_EQ(p.zeroParents, 2);
    EXPECT_EQ(p.nullParents, 1);
    // 1 and 2 share key 1 at the top; 4 and 6 share 5 under different parents.
    EXPECT_EQ(p.equalOrderKeys.ids, (Ids{"1", "2"}));
}

TEST(Profile, KeepsTenIdsOfEachKindButCountsThemAll)
{
    // Row 1 gives the menu a proper top level. The 25 rows added next, 100 to 124, name parent 7,
    // which no row has, so each is an orphan.
    std::vector<ProfileRow> rows{{"1", "0", false, ""}};
    for (int i = 0; i < 25; ++i)
        rows.push_back({std::to_string(100 + i), "7", false, ""});
    const MenuProfile p = ProfileMenu(rows, false, false);
    EXPECT_EQ(p.orphans.count, 25);
    EXPECT_EQ(p.orphans.ids.size(), kProfileSampleIds);
    // The sample is taken from the front in row order; the count goes on past it.
    EXPECT_EQ(p.orphans.ids.front(), "100");
}

// A walk that called itself once per level could run out of stack here, so ProfileMenu has to
// follow parents and children without such recursion, both for a chain and for a cycle.
TEST(Profile, AChainOfAHundredThousandLevelsNeedsNoDeepStack)
{
    constexpr int kLevels = 100000;
    std::vector<ProfileRow> chain;
    for (int i = 1; i <= kLevels; ++i)
        chain.push_back({std::to_string(i), std::to_string(i - 1), false, ""});
    MenuProfile p = ProfileMenu(chain, false, false);
    EXPECT_EQ(p.depthMax, kLevels);
    // The same chain closed into a cycle: every row is in it.
    chain.front().parent = std::to_string(kLevels);
    // Row 1 now names row 100000 as its parent, so no row has parent 0 and the top level is empty.
    p = ProfileMenu(chain, false, false);
    EXPECT_EQ(p.inCycles.count, kLevels);
    EXPECT_EQ(p.topLevel, 0);
}

// The median, low and high are one value, so the spread has no width and two measures count as
// near each other by the distance between their medians alone.
StrategyMeasure Measure(const char* name, double medianMs, int64_t statements, bool sameTree = true)
{
    StrategyMeasure m;
    m.name = name;
    m.medianMs = m.lowMs = m.highMs = medianMs;
    m.statements = statements;
    m.sameTree = sameTree;
    return m;
}

AdviceInput Input(std::vector<StrategyMeasure> strategies)
{
    AdviceInput input;
    input.strategies = std::move(strategies);
    return input;
}

// Both rows are placed and have integer ids, so notes about left-out or doubtful rows do not get
// mixed into the tests that use this menu.
const MenuProfile kPlainMenu = ProfileMenu(Rows({{"1", "0"}, {"2", "1"}}), false, false);

TEST(Recommend, TheFastestWinsWithItsMarginAndStatements)
{
    // The measures are deliberately out of order, so the ranking has to come from the medians. The
    // margin is against the runner-up, 25 / 10 = 2.5, not against method 1 at 100 ms.
    const Advice a = Recommend(kPlainMenu, Input({Measure("1", 100, 1000), Measure("4", 10, 2), Measure("2", 25, 2)}));
    EXPECT_EQ(a.strategy, "4");
    EXPECT_NE(a.reason.find("method 4 is the fastest here: 10 ms, 2.5x faster than method 2 (25 ms)"),
              std::string::npos)
        << a.reason;
    EXPECT_NE(a.reason.find("2 statements"), std::string::npos) << a.reason;
}

TEST(Recommend, WithinNoiseTheFewerStatementsWin)
{
    // 10.3 ms is within 5 % of 10 ms.
    const Advice a = Recommend(kPlainMenu, Input({Measure("4", 10, 2), Measure("recursive", 10.3, 1)}));
    EXPECT_EQ(a.strategy, "recursive");
    EXPECT_NE(a.reason.find("within noise of method 4"), std::string::npos) << a.reason;
    // Outside the noise the faster one stays.
    EXPECT_EQ(Recommend(kPlainMenu, Input({Measure("4", 10, 2), Measure("recursive", 12, 1)})).strategy, "4");
    // With as many statements, the fastest stays, the other named beside it.
    const Advice same = Recommend(kPlainMenu, Input({Measure("2", 10, 2), Measure("3", 10.2, 2)}));
    // 10.2 ms is 2 % slower, which is within the noise, but both send 2 statements, so nothing
    // speaks for the slower one. The reason text rounds 10.2 to 10 ms.
    EXPECT_EQ(same.strategy, "2");
    EXPECT_NE(same.reason.find("with method 3 (10 ms) within noise"), std::string::npos) << same.reason;
}

TEST(Recommend, AStrategyThatBuiltAnotherTreeIsNeverChosen)
{
    // Method 4 is five times as fast, but its tree differs, so speed does not count. With no
    // measures at all the strategy is an empty name, which callers must be ready for.
    EXPECT_EQ(Recommend(kPlainMenu, Input({Measure("4", 1, 2, false), Measure("2", 5, 2)})).strategy, "2");
    EXPECT_EQ(Recommend(kPlainMenu, Input({})).strategy, "");
}

TEST(Recommend, TheRoundTripWhereTheRankingChanges)
{
    // 5 + 3r = 8 + r at r = 1.5 ms.
    AdviceInput input = Input({Measure("2", 5, 3), Measure("recursive", 8, 1)});
    Advice a = Recommend(kPlainMenu, input);
    EXPECT_EQ(a.strategy, "2");
    // The optional is dereferenced on the next line, so an empty one has to end the test here.
    ASSERT_TRUE(a.crossoverRttMs);
    EXPECT_DOUBLE_EQ(*a.crossoverRttMs, 1.5);
    EXPECT_EQ(a.crossoverStrategy, "recursive");
    // Advised for a 20 ms network, the other comes first, and nothing
    // overtakes it.
    input.targetRttMs = 20;
    // At 20 ms the estimates are 5 + 3 * 20 = 65 ms for method 2 and 8 + 20 = 28 ms for recursive.
    // Recursive also sends fewer statements, so its lead only grows with distance and there is no
    // crossover left to report.
    a = Recommend(kPlainMenu, input);
    EXPECT_EQ(a.strategy, "recursive");
    EXPECT_FALSE(a.crossoverRttMs);
    // Measured across a network, the medians hold its round trip already.
    input = Input({Measure("2", 65, 3), Measure("recursive", 28, 1)});
    // 65 and 28 are the sums for a 20 ms round trip, now given as measured medians.
    input.measuredRttMs = 20;
    input.server = true;
    EXPECT_EQ(Recommend(kPlainMenu, input).strategy, "recursive");
}

TEST(Recommend, SaysWhatDistanceDoesToAStatementPerItem)
{
    const Advice a = Recommend(kPlainMenu, Input({Measure("1", 100, 10000), Measure("4", 10, 2)}));
    // 10000 statements at 20 ms each are 200 s; the 100 ms measured disappears in the rounding.
    // The note must match the whole text exactly.
    const std::string expected = "At a 20 ms round trip method 1 would take 200 s (10000 statements).";
    EXPECT_NE(std::find(a.notes.begin(), a.notes.end(), expected), a.notes.end()) << testing::PrintToString(a.notes);
}

TEST(Recommend, ExpandWhenTheFirstPictureIsWhatUsersWaitFor)
{
    // Opening everything takes expand 3000 ms, longer than method 4's 2000 ms, so it cannot win as
    // a whole load. What speaks for it is the 40 ms to the first picture.
    StrategyMeasure expand = Measure("expand", 3000, 5000);
    expand.firstPictureMs = 40;
    expand.firstPictureStatements = 3;
    expand.openNodeMs = 0.5;
    const Advice slow = Recommend(kPlainMenu, Input({Measure("4", 2000, 2), expand}));
    // back() on an empty vector is undefined, so the test has to stop here if there are no notes.
    ASSERT_FALSE(slow.notes.empty());
    EXPECT_EQ(slow.notes.back(),
              "If users open few nodes, expand shows the first picture in 40 ms against 2.0 s for the whole menu; each "
              "node opened then costs 0.50 ms.");
    // A whole load nobody notices needs no such note.
    const Advice quick = Recommend(kPlainMenu, Input({Measure("4", 200, 2), expand}));
    for (const std::string& note : quick.notes)
        EXPECT_EQ(note.find("expand shows"), std::string::npos) << note;
}

TEST(Recommend, NamesWhatTheProfileHolds)
{
    // Row 2 is its own parent, id 3 occurs twice, and 4 has a NULL parent while 0 marks the top,
    // which makes it an orphan. The rows with parent 0 are 1 and the second 3.
    const MenuProfile p = ProfileMenu(Rows({{"1", "0"}, {"2", "2"}, {"3", "1"}, {"3", "0"}, {"4", nullptr}}), false, false);
    const Advice a = Recommend(p, Input({Measure("4", 1, 2)}));
    // All notes are printed into one string, so the checks do not depend on which note comes at
    // which place.
    const std::string notes = testing::PrintToString(a.notes);
    EXPECT_NE(notes.find("2 rows are left out by every strategy: 1 orphan (4); 1 its own parent (2)."),
              std::string::npos)
        << notes;
    EXPECT_NE(notes.find("ids are held by more than one row (3)"), std::string::npos) << notes;
    EXPECT_NE(notes.find("marked both ways: 2 rows with 0, 1 with NULL"), std::string::npos) << notes;
}

} // namespace

} // namespace quorelly
