/*
 * Writes small menus to real databases, loads them into a tree store by four numbered methods and
 * one recursive statement, and compares the result with trees, counters and error texts worked out
 * by hand. In most tests a TestDb holds the rows, a LoadRunner on its path performs a load, and
 * the returned dump is compared with the text that Tree() builds. The runner then still holds the
 * counts, statistics, nodes and connection state for further checks. Loops usually take a new
 * runner for each method and layout, so no state carries over unless a test loads twice on
 * purpose. The parameterised tests repeat all this for each database backend.
 */
#include "loaders/DetailedError.h"
#include "loaders/ElapsedFormat.h"
#include "loaders/Loaders.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/UserLayout.h"
#include "tests/support/Failure.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/MenuChecks.h"
#include "tests/support/TestDb.h"
#include "tree_store/TreeDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>

using namespace std::chrono_literals;

namespace quorelly {

namespace {

// The two layouts read different tables, MENU and menu_tree, and need not behave alike: the open
// connection, the update brackets and the order of equal ids differ between them. Tests that
// expect the same result from both loop over this array.
const MenuLayout* const kLayouts[] = {&SimpleLayout, &ComplexLayout};

// "depth id parent text" lines, for trees written by hand.
std::string Tree(std::initializer_list<const char*> lines)
{
    std::string out;
    for (const char* line : lines) {
        // The first three spaces separate the fields; the text keeps its own.
        std::string l(line);
        // find() starts again at the character just replaced. That one is now a tab, so the search
        // moves on to the next space: "1 5 1 Five under A" becomes 1, 5, 1 and "Five under A" with
        // tabs between them. A line needs at least three spaces, because without them find() gives
        // npos and the index is out of range.
        size_t at = 0;
        for (int field = 0; field < 3; ++field)
            l[at = l.find(' ', at)] = '\t';
        out += l + "\n";
    }
    return out;
}

// The same cases on an SQLite file and on the PostgreSQL and MariaDB servers: the same
// statements must give the same trees and counts.
class LoadersTest : public testing::TestWithParam<Backend> {};

// The part after the point is a count of milliseconds padded to two digits, not a decimal fraction
// of a second: 5 ms gives .05 and 470 ms gives .470.
TEST(ElapsedFormatTest, MillisecondsHaveAtLeastTwoDigits)
{
    EXPECT_EQ(FormatElapsed(5ms), "00:00:00.05");
    EXPECT_EQ(FormatElapsed(47ms), "00:00:00.47");
    EXPECT_EQ(FormatElapsed(470ms), "00:00:00.470");
    // 3723004 ms is 1 h, 2 min, 3 s and 4 ms, which puts a padded value in each field.
    EXPECT_EQ(FormatElapsed(3723004ms), "01:02:03.04");
    EXPECT_EQ(FormatElapsed(25h + 1s), "01:00:01.00"); // hours of a day wrap
    // The second argument replaces the colons; the point before the milliseconds is there either
    // way.
    EXPECT_EQ(FormatElapsed(3723004ms, "."), "01.02.03.04");
    // The text has no singular form, so one item also reads "items".
    EXPECT_EQ(FormatCount(1), "1 menu items added.");
}

// The window's 00:00:00.30 (30 ms) reads as more than 00:00:00.131; these
// never do.
TEST(ElapsedFormatTest, MillisecondsCarryTheirUnit)
{
    // Fractions are cut to three significant digits, not rounded: 99960 us stays 99.9 and 131999
    // us stays 131. Trailing zeros go, so 30400 us is 30.4. Whole milliseconds keep all their
    // digits, as 3723004 shows. A time below one microsecond and a negative one both read 0 ms.
    const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
        {131ms, "131 ms"},         {30ms, "30 ms"}, {30400us, "30.4 ms"}, {4270us, "4.27 ms"},  {4ms, "4 ms"},
        {83us, "0.083 ms"},        {0ns, "0 ms"},   {400ns, "0 ms"},      {99960us, "99.9 ms"}, {131999us, "131 ms"},
        {3723004ms, "3723004 ms"}, {-5ms, "0 ms"},
    };
    for (const auto& [elapsed, text] : cases)
        EXPECT_EQ(FormatMilliseconds(elapsed), text) << elapsed.count();
}

TEST_P(LoadersTest, TopLevelOnlyGivesTheSameFlatListWithEveryMethod)
{
    // The ids are stored as 3, 1, 2, so a method that merely kept the stored order would fail the
    // comparison.
    TestDb db({{3, 0, "C"}, {1, 0, "A"}, {2, 0, "B"}}, GetParam());
    for (const MenuLayout* layout : kLayouts)
        for (int method = 1; method <= 4; ++method) {
            LoadRunner run(db.Path());
            EXPECT_EQ(run.Load(method, *layout), Tree({"0 1 0 A", "0 2 0 B", "0 3 0 C"}))
                << layout->Name << " " << method;
            EXPECT_EQ(run.count, "3 menu items added.");
            // However long the load took on a busy machine.
            EXPECT_TRUE(std::regex_match(run.time, std::regex(R"(\d\d:\d\d:\d\d\.\d{2,3})"))) << run.time;
        }
}

TEST_P(LoadersTest, FirstNodeIsExpandedWithAllDescendantsAndTheSecondStaysCollapsed)
{
    // Two branches of the same kind: 1 > 3 > 4 > 5 below A and 2 > 6 > 7 below B. Both have
    // grandchildren, so a difference in expansion can only come from a branch's position.
    TestDb db({{1, 0, "A"}, {2, 0, "B"}, {3, 1, "A1"}, {4, 3, "A11"}, {5, 4, "A111"}, {6, 2, "B1"}, {7, 6, "B11"}}, GetParam());
    for (int method = 1; method <= 4; ++method) {
        LoadRunner run(db.Path());
        run.Load(method, ComplexLayout);
        // GetNext() walks in pre-order, so going from the first node to its next sibling visits
        // exactly A's branch, ids 1, 3, 4 and 5. The leaf 5 must not be marked expanded. The end
        // condition relies on B being there as the sibling.
        for (const TTreeNode* n = run.items.GetFirstNode(); n != run.items.GetFirstNode()->NextSibling();
             n = n->GetNext())
            EXPECT_EQ(n->Expanded(), n->FirstChild() != nullptr) << n->Data().MenuID;
        const TTreeNode* second = run.items.GetFirstNode()->NextSibling();
        EXPECT_FALSE(second->Expanded());
        EXPECT_FALSE(second->FirstChild()->Expanded());
        // A count of zero means that each bulk update the load began has also been ended.
        EXPECT_EQ(run.items.UpdateCount(), 0);
        EXPECT_EQ(second->FirstChild()->ImageIndex, 0);
        EXPECT_EQ(second->FirstChild()->SelectedIndex, 1);
        EXPECT_EQ(second->FirstChild()->StateIndex, -1);
    }
}

TEST_P(LoadersTest, Method1IsDepthFirstInStatementOrder)
{
    // Stored in reverse: the order on screen must come from the statements.
    TestDb db({{6, 2, "B1"}, {5, 1, "A2"}, {4, 3, "A1a"}, {3, 1, "A1"}, {2, 0, "B"}, {1, 0, "A"}, {9, 77, "Lost"},
               {10, 9, "Lost child"}}, GetParam());
    // Each item is followed by its whole branch before its next sibling, and siblings come in
    // ascending id order: 4 stands between 3 and 5 because it is a child of 3.
    const std::string expected = Tree({"0 1 0 A", "1 3 1 A1", "2 4 3 A1a", "1 5 1 A2", "0 2 0 B", "1 6 2 B1"});
    for (const MenuLayout* layout : kLayouts) {
        LoadRunner run(db.Path());
        EXPECT_EQ(run.Load(1, *layout), expected) << layout->Name;
        EXPECT_EQ(run.count, "6 menu items added.");
        // The top-level statement, one per item, and the count of the rows.
        EXPECT_EQ(run.stats.queries, 8);
        // Eight rows less the six placed. Row 9 names a parent 77 that does not exist, and row 10
        // hangs under 9, so no path from the top level leads to either.
        EXPECT_EQ(run.stats.unplaced, 2);
    }
}

TEST_P(LoadersTest, Method1GivesNoChildrenToAnIdAlreadyOnItsPath)
{
    // A top-level row with id 0 would list the top level again; the self-loop
    // (5 under 5) would list itself for ever.
    TestDb db({{0, 0, "Zero"}, {5, 0, "Five"}, {5, 5, "Five again"}, {6, 5, "Six"}}, GetParam());
    // The top-level 5 lists both rows with parent 5, which are "Five again" and "Six". "Five
    // again" has an id already on its own path and gets no children, so "Six" appears once and not
    // a second time one level down.
    for (const MenuLayout* layout : kLayouts) {
        LoadRunner run(db.Path());
        const std::string tree = run.Load(1, *layout);
        EXPECT_EQ(tree, Tree({"0 0 0 Zero", "0 5 0 Five", "1 5 5 Five again", "1 6 5 Six"})) << layout->Name;
        // Methods 2 to 4 build the same tree from this data.
        for (int method = 2; method <= 4; ++method)
            EXPECT_EQ(LoadRunner(db.Path()).Load(method, *layout), tree) << layout->Name << " " << method;
    }
}

TEST_P(LoadersTest, Method1LoadsALongChainWithoutDeepRecursion)
{
    // One item per level: a loader that called itself for each level would need 100000 nested
    // calls and could run out of stack.
    constexpr int kLength = 100000;
    TestDb db(ChainRows(kLength), GetParam());
    // Method 1 runs a statement for each item. Without an index on the parent column each of them
    // would scan the whole table, about 100000 times 100000 rows in all.
    db.Exec("CREATE INDEX p ON menu_tree(parent_id)");
    LoadRunner run(db.Path());
    run.Load(1, ComplexLayout);
    EXPECT_EQ(run.count, std::to_string(kLength) + " menu items added.");
    EXPECT_EQ(run.items.Count(), static_cast<uint32_t>(kLength));
    // Nodes are numbered from 0 in tree order and the top level is level 0, so in a chain the last
    // node's number equals its level.
    EXPECT_EQ(run.items.NodeByNumber(kLength - 1)->Level(), kLength - 1);
}

TEST_P(LoadersTest, Method1OverDuplicateIdsStopsAtTheStoresCapacity)
{
    // Every level twice: each copy lists the next level again, so the tree
    // doubles per level. The store's capacity ends it with an error.
    std::vector<MenuRow> rows;
    // The two rows of level 1 have parent 0 and start the tree. Level n would hold 2^n nodes, so
    // all 30 levels would come to 2^31 - 2 from only 60 rows.
    for (int level = 1; level <= 30; ++level)
        for (int copy = 0; copy < 2; ++copy)
            rows.push_back({level, level - 1, "Level " + std::to_string(level)});
    TestDb db(rows, GetParam());
    Connection connection(db.Path());
    // The capacity is given here, and the number in the expected message must match it.
    TTreeNodes items(1000);
    LoadStats stats;
    // Keeps nothing but the fact that a result was reported, which must not happen after a failed
    // load.
    struct : ResultSink {
        void ShowResult(const std::string&, const std::string&) override { shown = true; }
        bool shown = false;
    } sink;
    LoadContext context{connection, items, sink, stats};
    // FAIL() leaves the test function at once, so the checks after the try block run only when the
    // error was thrown.
    try {
        LoadMethod1(context, ComplexLayout);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The menu has more than 1000 items; the tree holds no more");
    }
    // The nodes added before the error stay in the store, up to its full capacity. The update
    // bracket is closed all the same, although the load ended by an exception.
    EXPECT_EQ(items.Count(), 1000u);
    EXPECT_EQ(items.UpdateCount(), 0);
    EXPECT_FALSE(sink.shown);
}

TEST_P(LoadersTest, ConnectionStaysOpenOnlyAfterMethod1OnTheSimpleLayout)
{
    TestDb db({{1, 0, "A"}, {2, 1, "B"}}, GetParam());
    for (const MenuLayout* layout : kLayouts)
        for (int method = 1; method <= 4; ++method) {
            // Both loads below share this runner, because the number of times the connection was
            // opened only tells something over repeated loads.
            LoadRunner run(db.Path());
            run.Load(method, *layout);
            const bool staysOpen = method == 1 && layout->Type == MenuType::Simple;
            EXPECT_EQ(run.connection.Connected(), staysOpen) << layout->Name << " " << method;
            // If the first load left the connection open, the second uses it again and the open
            // count stays 1; otherwise it has to open a second time.
            run.Load(method, *layout);
            EXPECT_EQ(run.connection.OpenCount(), staysOpen ? 1 : 2) << layout->Name << " " << method;
        }
}

TEST_P(LoadersTest, ClearComesFirstExceptForMethods2To4OnTheSimpleLayout)
{
    // Clearing first shows the emptied tree at once (its own bracket); opening
    // the bracket first keeps the previous tree on screen until the end.
    struct Recorder : TreeObserver {
        // One letter for each event, in order of arrival. Neither "i" nor "x" occurs in the
        // expected logs: inside a bracket the store must not report single insertions or
        // expansions, and one such call would make the comparison fail.
        std::string log;
        void BeginBulkUpdate() override { log += "B"; }
        void EndBulkUpdate() override { log += "E"; }
        void BeginInsertNode(const TTreeNode*, int) override { log += "i"; }
        void EndInsertNode() override {}
        void NodeExpanded(const TTreeNode&, bool) override { log += "x"; }
        void NodeMadeVisible(const TTreeNode&) override {}
    };
    TestDb db({{1, 0, "A"}, {2, 1, "B"}}, GetParam());
    for (const MenuLayout* layout : kLayouts)
        for (int method = 1; method <= 4; ++method) {
            LoadRunner run(db.Path());
            Recorder recorder;
            run.items.SetObserver(&recorder);
            run.Load(method, *layout);
            const bool clearFirst = method == 1 || layout->Type == MenuType::Complex;
            // "BEBE" is the bracket of the clearing followed by that of the load. "BE" is a single
            // bracket around both, so an observer never sees the empty tree in between.
            EXPECT_EQ(recorder.log, clearFirst ? "BEBE" : "BE") << layout->Name << " " << method;
            // The recorder is declared after the runner and so is destroyed before it. Taking it
            // out here keeps the store from holding a pointer to a dead observer while it is
            // itself destroyed.
            run.items.SetObserver(nullptr);
        }
}

TEST_P(LoadersTest, SecondPassPlacesChildrenOfLaterParents)
{
    // 7 hangs under the top-level 9 and 3 under 7: 3 comes first in ascending
    // order, finds no parent, and waits for the second pass.
    TestDb db({{9, 0, "Nine"}, {7, 9, "Seven"}, {3, 7, "Three"}, {8, 9, "Eight"}}, GetParam());
    // The deeper rows are read as 3, 7, 8. The first pass puts 7 and 8 under 9, the second puts 3
    // under 7, and the third places nothing and so ends the loop, which makes the three passes
    // checked below.
    const std::string expected = Tree({"0 9 0 Nine", "1 7 9 Seven", "2 3 7 Three", "1 8 9 Eight"});
    for (const MenuLayout* layout : kLayouts)
        for (int method = 2; method <= 4; ++method) {
            LoadRunner run(db.Path());
            EXPECT_EQ(run.Load(method, *layout), expected) << layout->Name << " " << method;
            EXPECT_EQ(run.stats.passes, 3);
            EXPECT_EQ(run.count, "4 menu items added.");
        }
}

TEST_P(LoadersTest, OrphansAreNeverPlacedNorCounted)
{
    // Rows 3 and 4 are the two counted as left out: 3 because there is no row 50, and 4 because
    // its parent 3 is never placed. Rows 5 and 6 appear in neither the tree nor that count.
    TestDb db({{1, 0, "A"}, {2, 1, "A1"}, {3, 50, "Orphan"}, {4, 3, "Orphan child"}, {5, -1, "Negative"},
               {6, std::nullopt, "Null parent"}}, GetParam());
    for (const MenuLayout* layout : kLayouts)
        for (int method = 1; method <= 4; ++method) {
            LoadRunner run(db.Path());
            EXPECT_EQ(run.Load(method, *layout), Tree({"0 1 0 A", "1 2 1 A1"})) << layout->Name << " " << method;
            EXPECT_EQ(run.count, "2 menu items added.");
            // A negative or NULL parent is neither top level nor read by any
            // method's lists, so every method leaves out the same two rows.
            EXPECT_EQ(run.stats.unplaced, 2) << layout->Name << " " << method;
        }
}

TEST_P(LoadersTest, RowsLeftOutAreCountedByEveryMethodWithTheirFirstIds)
{
    // An added value of 0 means that the methods differ in the number of items, so that check is
    // skipped. This is so for the duplicate id: method 1 shows 2 under both copies of 1 and has
    // four items, while the others place it once and have three.
    struct Case {
        const char* name;
        std::vector<MenuRow> rows;
        int added;
        const char* leftOut; // methods 2 to 4; method 1 says the same without the ids
    };
    // The first case leaves out 7, 8, 9, 12, 13 and 14. The text gives the full number, six, but
    // names only the five lowest ids in ascending order and ends with dots for the rest.
    const Case cases[] = {
        {"orphans, a 2-cycle and a self-parent",
         {{1, 0, "A"},
          {2, 1, "A1"},
          {9, 70, "Orphan"},
          {7, 71, "Orphan"},
          {8, 7, "Orphan child"},
          {13, 12, "Cycle"},
          {12, 13, "Cycle"},
          {14, 14, "Self"}},
         2,
         "6 rows were left out (no parent in the menu, or in a cycle): ids 7, 8, 9, 12, 13, ..."},
        // Method 1 lists 2 under both copies of 1; it still counts it once.
        {"a duplicate id and an orphan",
         {{1, 0, "A"}, {1, 0, "A again"}, {2, 1, "A1"}, {5, 77, "Orphan"}},
         0,
         "1 row was left out (no parent in the menu, or in a cycle): id 5"},
        {"nothing left out", {{1, 0, "A"}, {2, 1, "A1"}}, 2, ""},
    };
    for (const Case& c : cases) {
        TestDb db(c.rows, GetParam());
        for (const MenuLayout* layout : kLayouts)
            for (int method = 1; method <= 4; ++method) {
                LoadRunner run(db.Path());
                run.Load(method, *layout);
                const std::string expected(c.leftOut);
                // For method 1 the text is cut at the colon before the ids. When nothing was left
                // out there is no colon, find() gives npos, and substr() returns the whole text,
                // so the same expression serves both cases.
                EXPECT_EQ(LeftOutText(run.stats), method == 1 ? expected.substr(0, expected.find(':')) : expected)
                    << c.name << " " << layout->Name << " " << method;
                if (c.added > 0) {
                    EXPECT_EQ(run.count, std::to_string(c.added) + " menu items added.") << c.name;
                }
            }
    }
}

// The message itself stays the short "Invalid index"; the explanation travels separately in
// Detail(). It depends on the table, which may be empty, may mark its top level in the other way,
// or may hold only other parents.
TEST_P(LoadersTest, NoTopLevelItemSaysWhatWasLookedForAndWhatTheTableHolds)
{
    const UserLayoutNames zeroTop{"menu_tree", "menu_id", "parent_id", "menu_caption", "", TopLevel::Zero};
    UserLayoutNames nullTop = zeroTop;
    nullTop.topLevel = TopLevel::Null;
    // Two of the three rows are top level in each list, marked by NULL in one and by 0 in the
    // other. The detail text therefore speaks of 2 rows, not 3.
    const std::vector<MenuRow> nullParents{{1, std::nullopt, "A"}, {2, std::nullopt, "B"}, {3, 1, "A1"}};
    const std::vector<MenuRow> zeroParents{{1, 0, "A"}, {2, 0, "B"}, {3, 1, "A1"}};
    // Exactly one of builtIn and names is set in each case. It decides which layout is loaded and
    // whether the text can suggest a --top-level option, which it does for the user's own table
    // but not for a built-in one.
    struct Case {
        const char* name;
        std::vector<MenuRow> rows;
        const MenuLayout* builtIn; // or the user's table
        const UserLayoutNames* names;
        const char* detail;
    };
    const Case cases[] = {
        {"other parents",
         {{2, 1, "B"}},
         &ComplexLayout,
         nullptr,
         "no top-level item: no row of menu_tree has parent_id = 0; its 1 row has another parent"},
        {"NULL in a built-in table", nullParents, &SimpleLayout, nullptr,
         "no top-level item: no row of MENU has PARENT_MENU_ID = 0; 2 rows have NULL"},
        {"empty built-in table",
         {},
         &SimpleLayout,
         nullptr,
         "no top-level item: no row of MENU has PARENT_MENU_ID = 0; the table has no rows"},
        {"zero asked, NULL found", nullParents, nullptr, &zeroTop,
         "no top-level item: no row of \"menu_tree\" has parent_id = 0; 2 rows have NULL (--top-level null)"},
        {"NULL asked, zero found", zeroParents, nullptr, &nullTop,
         "no top-level item: no row of \"menu_tree\" has parent_id IS NULL; 2 rows have 0 (--top-level zero)"},
        {"NULL asked, other parents",
         {{2, 1, "B"}, {3, 2, "C"}},
         nullptr,
         &nullTop,
         "no top-level item: no row of \"menu_tree\" has parent_id IS NULL; its 2 rows have other parents"},
        {"empty user table",
         {},
         nullptr,
         &nullTop,
         "no top-level item: no row of \"menu_tree\" has parent_id IS NULL; the table has no rows"},
    };
    for (const Case& c : cases) {
        TestDb db(c.rows, GetParam());
        for (int method = 1; method <= 4; ++method) {
            LoadRunner run(db.Path());
            // A user layout is made by the connection it will be used with, so the runner has to
            // exist first.
            const MenuLayout layout = c.builtIn ? *c.builtIn : run.connection.UserLayout(*c.names);
            try {
                run.Load(method, layout);
                // Unlike FAIL(), this records the failure and carries on, so the remaining methods
                // and cases are still tried.
                ADD_FAILURE() << c.name << " " << method << ": no error";
            } catch (const DetailedError& e) {
                EXPECT_STREQ(e.what(), "Invalid index") << c.name << " " << method;
                EXPECT_EQ(e.Detail(), c.detail) << c.name << " " << method;
            }
            EXPECT_EQ(run.items.UpdateCount(), 0) << c.name << " " << method;
        }
    }
}

TEST_P(LoadersTest, ChildrenOfADuplicateIdGoUnderTheFirstInPreOrder)
{
    // Id 5 occurs at the top level and under A. In pre-order the one under A comes first, although
    // the other is placed earlier, so methods 2 and 3 put 9 below it.
    TestDb db({{1, 0, "A"}, {5, 1, "Five under A"}, {5, 0, "Five"}, {9, 5, "Nine"}}, GetParam());
    for (const MenuLayout* layout : kLayouts)
        for (int method = 2; method <= 3; ++method)
            EXPECT_EQ(LoadRunner(db.Path()).Load(method, *layout),
                      Tree({"0 1 0 A", "1 5 1 Five under A", "2 9 5 Nine", "0 5 0 Five"}))
                << layout->Name << " " << method;
    // Method 4 searches the same way, but here its successor candidate wins:
    // found with A before A had children, it is the top-level Five.
    for (const MenuLayout* layout : kLayouts)
        EXPECT_EQ(LoadRunner(db.Path()).Load(4, *layout),
                  Tree({"0 1 0 A", "1 5 1 Five under A", "0 5 0 Five", "1 9 5 Nine"}))
            << layout->Name;
    // Without the candidate in play, method 4 too takes the first in pre-order.
    // SEQNO orders the twins on the simple layout; on the complex one only
    // SQLite keeps them in the order stored, a server may give either first.
    const std::vector<MenuRow> twinRows{{5, 0, "First"}, {5, 0, "Second"}, {9, 5, "Nine"}};
    // Both twins are at the top level and nothing is placed before 9 looks for its parent. That
    // search is the first one, so no candidate from an earlier search can answer it.
    TestDb twins(twinRows, GetParam());
    for (const MenuLayout* layout : kLayouts) {
        LoadRunner run(twins.Path());
        const std::string tree = run.Load(4, *layout);
        if (layout->Type == MenuType::Simple || !IsServer(GetParam())) {
            EXPECT_EQ(tree, Tree({"0 5 0 First", "1 9 5 Nine", "0 5 0 Second"})) << layout->Name;
            continue;
        }
        // On a server either twin may come first, so there is no single expected dump. The checker
        // compares the tree with the rows instead, and the last check then requires 9 to be under
        // whichever twin leads.
        MenuChecker check(twinRows);
        check.CheckLoad("complex", 4, run);
        EXPECT_EQ(check.failures, std::vector<std::string>{});
        EXPECT_EQ(run.items.GetFirstNode()->FirstChild()->Data().MenuID, 9) << tree;
    }
}

TEST_P(LoadersTest, Method4CandidateSavesTheSearchForTheNextParent)
{
    // Four deeper rows need three parents. 10 searches for A, 11 has the same parent and costs
    // nothing, 12 finds B as the candidate left by the search for A, and 13 needs a second search
    // to reach C. That gives two searches and one hit.
    TestDb db({{1, 0, "A"}, {2, 0, "B"}, {3, 0, "C"}, {10, 1, "A1"}, {11, 1, "A2"}, {12, 2, "B1"}, {13, 3, "C1"}}, GetParam());
    for (const MenuLayout* layout : kLayouts) {
        LoadRunner run(db.Path());
        run.Load(4, *layout);
        EXPECT_EQ(run.stats.searches, 2) << layout->Name;
        EXPECT_EQ(run.stats.candidateHits, 1) << layout->Name;
        // A finds A at once; C is found past A, A1, A2, B and B1.
        EXPECT_EQ(run.stats.visits, 1 + 6) << layout->Name;
        EXPECT_EQ(run.count, "7 menu items added.");
    }
}

TEST_P(LoadersTest, NoDeeperRowsMeansOnePassThatPlacesNothing)
{
    // With only top-level rows the first pass already places nothing, so there is no second one
    // and no parent is ever looked for.
    TestDb db({{1, 0, "A"}, {2, 0, "B"}}, GetParam());
    for (int method = 2; method <= 4; ++method) {
        LoadRunner run(db.Path());
        run.Load(method, SimpleLayout);
        EXPECT_EQ(run.stats.passes, 1);
        EXPECT_EQ(run.stats.searches, 0);
    }
}

// Returns the rows in random order and, on request, with their ids exchanged among themselves.
// Both come from one seeded generator, so a run can be repeated. Exchanging ids requires them to
// be 1 to the number of rows, with each parent in that range or 0 and none of them NULL, since the
// values serve as indexes.
std::vector<MenuRow> Shuffled(std::vector<MenuRow> rows, unsigned seed, bool shuffleIds)
{
    std::mt19937 random(seed);
    if (shuffleIds) {
        std::vector<long long> ids(rows.size() + 1);
        for (size_t i = 0; i < ids.size(); ++i)
            ids[i] = static_cast<long long>(i);
        // Entry 0 is left out of the shuffle, so a parent of 0 still means top level. The rest is
        // one mapping for ids and parents alike, which keeps the shape of the tree: if ids becomes
        // 0, 3, 1, 2, the row with id 2 and parent 1 turns into id 1 and parent 3.
        std::shuffle(ids.begin() + 1, ids.end(), random);
        for (MenuRow& row : rows) {
            row.id = ids[static_cast<size_t>(*row.id)];
            row.parent = ids[static_cast<size_t>(*row.parent)];
        }
    }
    std::shuffle(rows.begin(), rows.end(), random);
    return rows;
}

TEST_P(LoadersTest, MethodsAgreeOverATableOfMenus)
{
    // idsGrow says that a parent's id is below its children's. Read in ascending order, each
    // parent is then placed before its children, and all methods agree. With shuffled ids a child
    // can wait for a later pass and land behind its siblings, so there only methods 2 and 3 are
    // compared.
    struct Case {
        const char* name;
        std::vector<MenuRow> rows;
        bool idsGrow; // and every item reaches the top level
    };
    const Case cases[] = {
        {"balanced", Shuffled(BalancedRows(400, 4), 1, false), true},
        {"wide", Shuffled(BalancedRows(300, 40), 2, false), true},
        {"chain", ChainRows(60), true},
        {"shuffled ids", Shuffled(BalancedRows(400, 3), 3, true), false},
        {"shuffled deep", Shuffled(BalancedRows(200, 2), 4, true), false},
    };
    for (const Case& c : cases) {
        TestDb db(c.rows, GetParam());
        for (const MenuLayout* layout : kLayouts) {
            LoadRunner run2(db.Path());
            // Method 2 supplies the reference tree that the other methods are held to.
            const std::string tree2 = run2.Load(2, *layout);
            LoadRunner run3(db.Path());
            EXPECT_EQ(run3.Load(3, *layout), tree2) << c.name;
            EXPECT_EQ(run3.count, run2.count) << c.name;
            // Shuffled ids may cost more passes, but no row is lost: the count equals the number
            // of rows in each case.
            EXPECT_EQ(run2.count, std::to_string(c.rows.size()) + " menu items added.") << c.name;
            if (!c.idsGrow)
                continue;
            // The first pass places all deeper rows, and the second finds nothing left to place.
            EXPECT_EQ(run2.stats.passes, 2) << c.name;
            for (int method : {1, 4}) {
                LoadRunner run(db.Path());
                EXPECT_EQ(run.Load(method, *layout), tree2) << c.name << " " << method;
                EXPECT_EQ(run.count, run2.count);
            }
        }
    }
}

TEST_P(LoadersTest, ErrorsNameTheirCauseAndLeaveTheBracketClosed)
{
    struct Case {
        const char* name;
        const char* sql; // for both sources
        int method;
        const char* message; // empty: the source's own, naming menu_tree
        ErrorKind kind;
    };
    // Each table has a single fault, and the method varies from case to case. 4294967296 is 2^32,
    // one more than 32 bits can hold; cut to its low 32 bits it would pass as id 0, so it has to
    // be refused.
    const Case cases[] = {
        {"no top level", "CREATE TABLE menu_tree (menu_id integer, parent_id integer, menu_caption text);"
                         "INSERT INTO menu_tree VALUES (2, 1, 'x');",
         2, "Invalid index", ErrorKind::Other},
        {"missing table", "CREATE TABLE other (x integer);", 1, "", ErrorKind::NoSuchTable},
        {"missing column", "CREATE TABLE menu_tree (menu_id integer, parent_id integer);"
                           "INSERT INTO menu_tree VALUES (1, 0);",
         4, "Field 'menu_caption' not found", ErrorKind::NoSuchColumn},
        {"text id", "CREATE TABLE menu_tree (menu_id text, parent_id integer, menu_caption text);"
                    "INSERT INTO menu_tree VALUES ('one', 0, 'x');",
         3, "'one' is not a valid integer value for field 'menu_id'", ErrorKind::BadValue},
        {"id out of range", "CREATE TABLE menu_tree (menu_id bigint, parent_id integer, menu_caption text);"
                            "INSERT INTO menu_tree VALUES (4294967296, 0, 'x');",
         1, "Value 4294967296 of field 'menu_id' is out of range for a 32-bit integer", ErrorKind::BadValue},
    };
    for (const Case& c : cases) {
        // Given SQL text instead of rows, TestDb creates just what the statements say. That is
        // only menu_tree or another table, which is why these loads use the complex layout.
        TestDb db{std::string(c.sql), GetParam()};
        LoadRunner run(db.Path());
        const Failure failure = FailureOf([&] { run.Load(c.method, ComplexLayout); });
        if (*c.message)
            EXPECT_EQ(failure.text, c.message) << c.name;
        else
            EXPECT_NE(failure.text.find("menu_tree"), std::string::npos) << c.name << ": " << failure.text;
        EXPECT_EQ(failure.kind, c.kind) << c.name << ": " << failure.text;
        // After any of these errors the bracket is closed, the connection too, and no count has
        // been reported.
        EXPECT_EQ(run.items.UpdateCount(), 0) << c.name;
        EXPECT_FALSE(run.connection.Connected()) << c.name;
        EXPECT_TRUE(run.count.empty()) << c.name;
    }
}

TEST_P(LoadersTest, AMissingDatabaseFailsBeforeTheTreeIsCleared)
{
    TestDb db({{1, 0, "A"}}, GetParam());
    LoadRunner run(db.Path());
    // A first load that succeeds fills the tree, so there is something that the failing load could
    // wrongly clear.
    const std::string before = run.Load(2, SimpleLayout);
    if (!IsServer(GetParam())) {
        // SQLite by default creates a database file that does not exist. The load must report an
        // error and leave no new file behind.
        run.connection.SetDataSource((db.Dir() / "gone.mdb").string());
        EXPECT_THROW(run.Load(2, SimpleLayout), std::runtime_error);
        EXPECT_FALSE(std::filesystem::exists(db.Dir() / "gone.mdb"));
    } else {
        const std::string uri = db.Path();
        // The suffix goes at the end of the database name, before the options: name?options
        // becomes name_gone?options. This needs a question mark in the address, because without
        // one the last substr() would throw.
        run.connection.SetDataSource(uri.substr(0, uri.find('?')) + "_gone" + uri.substr(uri.find('?')));
        const std::string expected = GetParam()->NoSuchDatabase(db.Place());
        try {
            run.Load(2, SimpleLayout);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
    // The one item of the first load is still there, so the connection is opened before anything
    // is cleared.
    EXPECT_EQ(run.items.Count(), 1u);
    EXPECT_EQ(DumpTree(run.items), before);
}

// A text parent id no rule reads: methods 2 to 4 stop naming the row, method 1
// never reaches the row and counts it left out. Only SQLite keeps text in a
// column the other rows use for numbers.
TEST(LoadersValueTest, AParentIdThatIsNoNumberNamesItsRow)
{
    for (const char* parent : {"'0x1'", "'1.0'"}) {
        // The columns have no type on purpose. In an integer column SQLite would turn '1.0' into
        // the number 1 and the row would be an ordinary child of A.
        TestDb db("CREATE TABLE menu_tree (menu_id, parent_id, menu_caption);"
                  "INSERT INTO menu_tree VALUES (1, 0, 'A'), (2, 1, 'A1'), (5, "
                  + std::string(parent) + ", 'B');");
        for (int method = 2; method <= 4; ++method) {
            LoadRunner run(db.Path());
            try {
                run.Load(method, ComplexLayout);
                ADD_FAILURE() << parent << " " << method << ": no error";
            } catch (const std::runtime_error& e) {
                // The parent string includes its SQL quotes, and the message shows the value in
                // the same quotes, so it can be compared as it is.
                EXPECT_EQ(e.what(), std::string(parent)
                                        + " is not a valid integer value for field 'parent_id' (row with menu_id 5)")
                    << method;
            }
        }
        LoadRunner run(db.Path());
        run.Load(1, ComplexLayout);
        EXPECT_EQ(run.count, "2 menu items added.") << parent;
        EXPECT_EQ(run.stats.unplaced, 1) << parent;
    }
}

// The recursive statement, on both layouts and a table whose top level is
// NULL: the tree it reads, the rows it leaves out, and where ids are unique
// the same tree as method 2; where an id repeats, method 1's, each
// occurrence with the children of that id.
TEST_P(LoadersTest, RecursiveEndsOnCyclesAndCountsWhatItLeavesOut)
{
    // The tree is given as lines for Tree(), and their number is also the expected item count.
    // uniqueIds selects the method whose tree must match: 2 when ids are unique, otherwise 1,
    // which also repeats children under each copy.
    struct Case {
        const char* name;
        std::vector<MenuRow> rows;
        std::initializer_list<const char*> tree;
        int64_t unplaced;
        bool uniqueIds;
    };
    const Case cases[] = {
        {"a 2-cycle and a self-parent beside the menu",
         {{13, 12, "Cycle"}, {1, 0, "A"}, {12, 13, "Cycle"}, {2, 1, "A1"}, {14, 14, "Self"}},
         {"0 1 0 A", "1 2 1 A1"},
         3,
         true},
        {"an orphan with a child",
         {{8, 9, "Orphan child"}, {1, 0, "A"}, {9, 70, "Orphan"}, {3, 1, "A2"}, {2, 1, "A1"}},
         {"0 1 0 A", "1 2 1 A1", "1 3 1 A2"},
         2,
         true},
        {"id 0 at the top level",
         {{6, 5, "Six"}, {0, 0, "Zero"}, {5, 0, "Five"}},
         {"0 0 0 Zero", "0 5 0 Five", "1 6 5 Six"},
         0,
         true},
        {"a duplicate id",
         {{1, 0, "A"}, {5, 1, "Five under A"}, {5, 0, "Five"}, {9, 5, "Nine"}},
         {"0 1 0 A", "1 5 1 Five under A", "2 9 5 Nine", "0 5 0 Five", "1 9 5 Nine"},
         0,
         false},
        // The second 1 closes a cycle through its path: read, not walked.
        {"a cycle through a duplicate id",
         {{2, 1, "B"}, {1, 0, "A"}, {1, 2, "A again"}, {7, 70, "Orphan"}},
         {"0 1 0 A", "1 2 1 B", "2 1 2 A again"},
         1,
         false},
    };
    for (const Case& c : cases) {
        TestDb db(c.rows, GetParam());
        for (const MenuLayout* layout : kLayouts) {
            LoadRunner run(db.Path());
            // In the duplicate case four rows give five items, because 9 stands under both copies
            // of 5. The number left out is still 0, as it counts rows and not nodes.
            const std::string tree = run.LoadInTreeOrder(*layout);
            EXPECT_EQ(tree, Tree(c.tree)) << c.name << " " << layout->Name;
            EXPECT_EQ(run.stats.unplaced, c.unplaced) << c.name << " " << layout->Name;
            // Two statements are enough whatever the size of the menu, whereas method 1 adds one
            // for each item.
            EXPECT_EQ(run.stats.queries, 2) << c.name << " " << layout->Name;
            EXPECT_EQ(run.stats.searches, 0) << c.name << " " << layout->Name;
            EXPECT_EQ(run.count, FormatCount(static_cast<int>(c.tree.size()))) << c.name;
            LoadRunner method(db.Path());
            EXPECT_EQ(method.Load(c.uniqueIds ? 2 : 1, *layout), tree) << c.name << " " << layout->Name;
            EXPECT_EQ(method.stats.unplaced, c.unplaced) << c.name << " " << layout->Name;
        }
    }

    // NULL marks the top level; a parent of 0 is then an id like any other.
    const UserLayoutNames nullTop{"menu_tree", "menu_id", "parent_id", "menu_caption", "", TopLevel::Null};
    // The tree is A > A1 > A11 with B beside A, which makes four items. Row 4 is left out because
    // no row has the id 0, and row 6 because it is only its own parent.
    TestDb db(
        {{3, 1, "A1"}, {1, std::nullopt, "A"}, {2, std::nullopt, "B"}, {4, 0, "Under 0"}, {5, 3, "A11"}, {6, 6, "Self"}},
        GetParam());
    LoadRunner run(db.Path());
    const MenuLayout layout = run.connection.UserLayout(nullTop);
    const std::string tree = run.LoadInTreeOrder(layout);
    EXPECT_EQ(run.count, FormatCount(4)) << tree;
    EXPECT_EQ(run.stats.unplaced, 2) << tree;
    LoadRunner method2(db.Path());
    EXPECT_EQ(method2.Load(2, method2.connection.UserLayout(nullTop)), tree);
    EXPECT_EQ(run.items.GetFirstNode()->FirstChild()->FirstChild()->Data().MenuID, 5) << tree;
}

TEST_P(LoadersTest, RecursiveOrdersSiblingsAsTheUserTablesOrderColumn)
{
    // Negative ids and order values sort below the others.
    const char quote = GetParam()->IdentifierQuote();
    // The table and column names below contain spaces and capitals, so they must be quoted in SQL,
    // and the quote character differs between the backends.
    const auto q = [quote](const std::string& name) { return quote + name + quote; };
    TestDb db({{1, 0, "A"}, {2, 1, "A1"}, {3, 1, "A2"}, {-4, 1, "A3"}, {5, 0, "B"}, {6, 5, "B1"}}, GetParam());
    // Copies menu_tree under new names and adds the order column: -7 for id 3, -1 for id 5 and 2
    // for all others.
    db.Exec("CREATE TABLE " + q("Nav Items") + " AS SELECT menu_id AS " + q("Item Id") + ", parent_id AS " + q("Up")
            + ", menu_caption AS " + q("Label")
            + ", CASE WHEN menu_id = 3 THEN -7 WHEN menu_id = 5 THEN -1 ELSE 2 END AS " + q("Pos") + " FROM menu_tree");
    const UserLayoutNames names{"Nav Items", "Item Id", "Up", "Label", "Pos", TopLevel::Zero};
    LoadRunner run(db.Path());
    const std::string tree = run.LoadInTreeOrder(run.connection.UserLayout(names));
    // At the top level B with -1 comes before A with 2. Under A, 3 leads with -7; -4 and 2 both
    // have the order value 2, so the lower id comes first.
    EXPECT_EQ(tree, Tree({"0 5 0 B", "1 6 5 B1", "0 1 0 A", "1 3 1 A2", "1 -4 1 A3", "1 2 1 A1"}));
    LoadRunner method2(db.Path());
    EXPECT_EQ(method2.Load(2, method2.connection.UserLayout(names)), tree);
}

// Runs each TEST_P above once for each backend. The plain TEST cases are not affected and run
// once.
INSTANTIATE_TEST_SUITE_P(Sources, LoadersTest, testing::ValuesIn(AllBackends()), BackendTestName());

} // namespace

} // namespace quorelly
