/*
 * Tests the bench from the outside, by running the built program on small databases, and from the
 * inside, by calling RunBench and the functions that judge and print its results. RunBench loads a
 * floor and then the chosen methods for each menu, and gives one PairResult per pair, which
 * FormatReport and TreeDifferences turn into text. Tests that need a certain time, tree or error
 * put their own loader into the LoaderTable, so the outcome does not depend on the machine.
 * Method2AlteredOnThirdLoad counts its loads in a global that its test must reset first.
 */
#include "tests/cli/CliProcess.h"

#include "cli/Bench.h"
#include "cli/BenchFastest.h"
#include "cli/BenchReport.h"
#include "cli/MakeDb.h"
#include "cli/RttBench.h"
#include "loaders/LoadContext.h"
#include "menu_source/sqlite/SqliteMenuWriter.h"
#include "tree_store/TreeNodes.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace quorelly {

namespace {

// The columns every report begins with, in order. The csv test compares them as a prefix, so
// columns may be added after them but not between them; the json test looks for each as a key.
const char* const kColumns =
    "menu,method,items,runs,median_ms,min_ms,max_ms,floor_ratio,queries,searches,visits,candidate_hits";

class BenchCommand : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test's body, so no test goes on to bench a
        // missing database.
        ASSERT_EQ(RunCli({"makedb", "--out", "menu.db", "--items", "200"}, dir.Dir()).exitCode, 0);
    }
    TempDir dir;
};

TEST_F(BenchCommand, CsvHasAFloorAndALinePerPair)
{
    const CliResult result =
        RunCli({"bench", "--database", "menu.db", "--runs", "3", "--warmup", "0", "--format", "csv"}, dir.Dir());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = SplitLines(result.out);
    // The header and, for each of the two menus, a floor and six methods: 1 + 2 * 7 = 15.
    ASSERT_EQ(lines.size(), 15u) << result.out;
    EXPECT_EQ(lines[0].rfind(kColumns, 0), 0u) << lines[0];
    std::set<std::string> pairs;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = [&] {
            std::vector<std::string> split;
            // The added comma ends the last cell like the others, so the loop needs no extra step
            // after it.
            std::string line = lines[i] + ',';
            for (size_t start = 0, comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
                split.push_back(line.substr(start, comma - start));
            return split;
        }();
        ASSERT_GE(cells.size(), 12u);
        pairs.insert(cells[0] + " " + cells[1]);
        EXPECT_EQ(cells[2], "200");
        EXPECT_EQ(cells[3], "3");
        // Cells 5, 4 and 6 are the minimum, the median and the maximum, which must stand in that
        // order whatever the times are.
        EXPECT_LE(std::stod(cells[5]), std::stod(cells[4]));
        EXPECT_LE(std::stod(cells[4]), std::stod(cells[6]));
        if (cells[1] == "1" || cells[1] == "expand") {
            EXPECT_EQ(cells[8], "202"); // the top level, a children statement per item, the count of the rows
        }
        if (cells[1] == "recursive") {
            EXPECT_EQ(cells[8], "2"); // the recursive statement and the count of the rows
            EXPECT_EQ(cells[9], "0"); // no parent search
        }
    }
    // A set hides repeats, but with 14 lines and 14 different pairs expected, a repeated pair
    // would leave another one missing.
    EXPECT_EQ(pairs, (std::set<std::string>{"simple floor", "simple 1", "simple 2", "simple 3", "simple 4",
                                            "simple expand", "simple recursive", "complex floor", "complex 1",
                                            "complex 2", "complex 3", "complex 4", "complex expand",
                                            "complex recursive"}));
}

TEST_F(BenchCommand, JsonHasTheSameKeysAndSaysTheTreesAgree)
{
    const CliResult result = RunCli({"bench", "--database", "menu.db", "--runs", "1", "--warmup", "0", "--menu",
                                     "complex", "--method", "4,2", "--format", "json"},
                                    dir.Dir());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(result.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out;
    const QJsonObject report = document.object();
    EXPECT_EQ(report.value(QStringLiteral("command")).toString(), QStringLiteral("bench"));
    EXPECT_EQ(report.value(QStringLiteral("data_source")).toString(), QStringLiteral("menu.db"));
    EXPECT_TRUE(report.value(QStringLiteral("machine")).toObject().contains(QStringLiteral("cpu")));
    const QJsonArray rows = report.value(QStringLiteral("results")).toArray();
    // The floor is measured although --method does not name it, so two methods give three rows.
    ASSERT_EQ(rows.size(), 3);
    QStringList methods;
    for (const auto& value : rows) {
        const QJsonObject row = value.toObject();
        for (const QString& key : QString::fromLatin1(kColumns).split(QLatin1Char(',')))
            EXPECT_TRUE(row.contains(key)) << key.toStdString();
        EXPECT_EQ(row.value(QStringLiteral("menu")).toString(), QStringLiteral("complex"));
        EXPECT_EQ(row.value(QStringLiteral("items")).toInt(), 200);
        // A is the letter of the floor's tree, so an A in each row says that both methods built
        // the same one.
        EXPECT_EQ(row.value(QStringLiteral("tree")).toString(), QStringLiteral("A"));
        methods << row.value(QStringLiteral("method")).toString();
    }
    // The floor comes first and the methods follow in the order asked for, 4 before 2.
    EXPECT_EQ(methods, (QStringList{QStringLiteral("floor"), QStringLiteral("4"), QStringLiteral("2")}));
}

TEST_F(BenchCommand, ErrorLeavesStandardOutputEmpty)
{
    ExecSql(dir.Path("other.db"), "CREATE TABLE other (x)");
    const CliResult result = RunCli({"bench", "--database", "other.db", "--runs", "1"}, dir.Dir());
    EXPECT_EQ(result.exitCode, 1);
    // Nothing was measured before the error, so there is no partial report to print; BenchStopped
    // covers the case where there is one.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quorelly-cli: no such table: MENU.\nRun quorelly-cli tables with the same --database to "
                          "list the tables that look like menus, with the options that load each.\n");
}

// Loaders that run method 2 and then disturb the tree: on one load only, or on
// every load.
int loadsOfMethod2 = 0;
// Loads as method 2 does, but adds a node at the top level on the third call. Since other loads
// are left alone, the method disagrees with itself, which RunBench treats as an error.
void Method2AlteredOnThirdLoad(LoadContext& context, const MenuLayout& layout)
{
    LoadMethod2(context, layout);
    if (++loadsOfMethod2 == 3)
        context.Items.AddChildObject(nullptr, TMenuTreeItem{999999, 0, "stray"});
}
// Adds the same child under the first node on each load. The method agrees with itself from run to
// run, so the bench goes on and reports a tree that differs from the floor's.
void Method3AlwaysExtra(LoadContext& context, const MenuLayout& layout)
{
    LoadMethod3(context, layout);
    context.Items.AddChildObject(context.Items.GetFirstNode(), TMenuTreeItem{999999, 1, "extra"});
}

// Gives each test a generated menu of 60 rows and one store that its loads share. path is built
// from dir, so dir has to be declared before it.
class BenchTreeCheck : public testing::Test {
protected:
    void SetUp() override { WriteMenuDatabase(path, GenerateMenu(60, MenuShape{}).rows); }
    TempDir dir;
    std::string path = dir.Path("menu.db");
    TTreeNodes store;
};

TEST_F(BenchTreeCheck, DifferentRunIsAnError)
{
    const LoaderTable loaders{{LoadMethod1, Method2AlteredOnThirdLoad, LoadMethod3, LoadMethod4}};
    BenchSetup setup;
    setup.menus = {MenuType::Simple};
    setup.methods = {Strategy::One, Strategy::Two, Strategy::Four};
    setup.runs = 3;
    setup.warmup = 1;
    setup.loaders = loaders;
    // The count is global and would carry over if the tests were repeated in one process, so that
    // the third load would no longer be the altered one.
    loadsOfMethod2 = 0;
    try {
        RunBench(path, setup, store);
        FAIL() << "the altered run passed";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("simple method 2: run 3 gave a different tree from run 1, line 61:", 0), 0u)
            << error.what();
    }
}

TEST_F(BenchTreeCheck, ReportsWhichPairsGaveIdenticalTrees)
{
    const LoaderTable loaders{{LoadMethod1, LoadMethod2, Method3AlwaysExtra, LoadMethod4}};
    BenchSetup setup;
    setup.menus = {MenuType::Simple, MenuType::Complex};
    setup.methods = {Strategy::One, Strategy::Three, Strategy::Four};
    setup.runs = 2;
    setup.warmup = 0;
    setup.loaders = loaders;
    const std::vector<PairResult> pairs = RunBench(path, setup, store);
    std::string trees;
    for (const PairResult& pair : pairs)
        trees += pair.menu + " " + MethodLabel(pair.method) + "=" + std::to_string(pair.tree) + " ";
    // The number is the index of the distinct tree, 0 for the floor's, and the text report shows 0
    // as A and 1 as B. Both menus hold the same items, so their trees share one numbering.
    EXPECT_EQ(trees, "simple floor=0 simple 1=0 simple 3=1 simple 4=0 complex floor=0 complex 1=0 complex 3=1 complex 4=0 ");
    const std::string table = FormatReport({{"menu.db", pairs}}, ReportFormat::Text);
    // The extra node is the last child of item 1, whose branch fills the first 11 lines. It
    // therefore stands at node 12, where the floor's tree already has Item 2.
    EXPECT_NE(table.find("identical trees A: simple floor, simple 1, simple 4, complex floor, complex 1, complex 4\n"
                         "identical trees B: simple 3, complex 3\n"
                         "TREES DIFFER: simple method 3: 1 node differs from the floor's tree (61 nodes against 60); "
                         "first at node 12: '1\\t999999\\t1\\textra' instead of '0\\t2\\t0\\tItem 2'\n"),
              std::string::npos)
        << table;
    EXPECT_EQ(SplitLines(TreeDifferences({{"menu.db", pairs}})).size(), 2u);
    // Index 2 is method 3 on the simple menu. Without it the pairs left all have tree 0, and the
    // result is empty.
    EXPECT_EQ(TreeDifferences({{"menu.db", {pairs[0], pairs[1], pairs[3]}}}), "");
}

// An error in the middle leaves the pairs measured before it.
TEST_F(BenchTreeCheck, ErrorKeepsThePairsBefore)
{
    const Loader failing = [](LoadContext&, const MenuLayout&) { throw std::runtime_error("server gone"); };
    BenchSetup setup;
    setup.menus = {MenuType::Simple};
    // Method 4 has to come before the failing method 2, so that there is a finished pair to keep.
    setup.methods = {Strategy::Four, Strategy::Two};
    setup.runs = 1;
    setup.warmup = 0;
    setup.loaders = LoaderTable{{LoadMethod1, failing, LoadMethod3, LoadMethod4}};
    std::vector<PairResult> pairs;
    // This form fills the caller's vector as it goes. A returned vector would be lost with the
    // exception.
    EXPECT_THROW(RunBench(path, setup, store, pairs), std::runtime_error);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(MethodLabel(pairs[1].method), "4");
}

// advise's budget: the first load's time says how many timed runs follow.
// The loader reports the time, so no case depends on the machine's speed.
TEST_F(BenchTreeCheck, RunBudgetGivesSlowLoadsFewerRuns)
{
    struct Case {
        double budgetMs;
        int loadMs;
        int runs;
    };
    // The budget divided by the first load's time gives the runs, at least 1 and at most the 5
    // asked for: 1000 / 100 = 10 is cut to 5, 1000 / 300 gives 3, and 1000 / 3000 is raised to 1.
    // A budget of 0 sets no limit.
    const Case cases[] = {{0, 3000, 5}, {1000, 100, 5}, {1000, 300, 3}, {1000, 999, 1}, {1000, 3000, 1}};
    for (const Case& c : cases) {
        int loads = 0;
        const Loader timed = [&](LoadContext& context, const MenuLayout& layout) {
            LoadMethod2(context, layout);
            // Written after LoadMethod2 has returned, so that the made-up time is the one that
            // stays in the stats.
            context.stats.elapsed = std::chrono::milliseconds(c.loadMs);
            ++loads;
        };
        BenchSetup setup;
        setup.menus = {MenuType::Simple};
        setup.methods = {Strategy::Two};
        setup.runs = 5;
        setup.warmup = 1;
        setup.runBudgetMs = c.budgetMs;
        setup.loaders = LoaderTable{{LoadMethod1, timed, LoadMethod3, LoadMethod4}};
        const std::vector<PairResult> pairs = RunBench(path, setup, store);
        ASSERT_EQ(pairs.size(), 2u);
        EXPECT_EQ(pairs[1].runs, c.runs) << c.budgetMs << " ms budget, " << c.loadMs << " ms load";
        EXPECT_EQ(pairs[1].timesMs.size(), static_cast<size_t>(c.runs));
        // The one more is the warm-up load, which is made in every case but is not among the timed
        // runs.
        EXPECT_EQ(loads, c.runs + 1);
    }
}

TEST(CompareTrees, CountsTheNodesThatDifferAndFindsWhereTheyPart)
{
    // A line holds a node's depth, id, parent and name, separated by tabs.
    const std::string floor = "0\t1\t0\tA\n1\t2\t1\tB\n0\t3\t0\tC\n";
    struct Case {
        const char* name;
        std::string tree;
        long long nodes;
        long long atNode;
        const char* mine;
    };
    // nodes counts the lines that have no match on the other side, wherever they stand; atNode is
    // the first place where the two texts part, counted from 1. A moved node counts twice, since
    // its old and new lines both lack a match. Swapped siblings give 0 nodes and still a
    // difference, so a count of 0 does not mean equal trees. The expected text shows each tab as a
    // backslash and a t.
    const Case cases[] = {
        {"a node extra", "0\t1\t0\tA\n1\t2\t1\tB\n1\t9\t1\tX\n0\t3\t0\tC\n", 1, 3, "1\\t9\\t1\\tX"},
        {"the last node missing", "0\t1\t0\tA\n1\t2\t1\tB\n", 1, 3, "(end)"},
        {"a node moved", "0\t1\t0\tA\n0\t3\t0\tC\n1\t2\t3\tB\n", 2, 2, "0\\t3\\t0\\tC"},
        {"siblings swapped", "0\t3\t0\tC\n0\t1\t0\tA\n1\t2\t1\tB\n", 0, 1, "0\\t3\\t0\\tC"},
    };
    for (const Case& c : cases) {
        const std::optional<TreeDifference> difference = CompareTrees(c.tree, floor);
        ASSERT_TRUE(difference) << c.name;
        EXPECT_EQ(difference->nodes, c.nodes) << c.name;
        EXPECT_EQ(difference->atNode, c.atNode) << c.name;
        EXPECT_EQ(difference->mine, c.mine) << c.name;
    }
    EXPECT_FALSE(CompareTrees(floor, floor));
}

// A row's id twice: method 1 and the recursive statement hang the children
// under both, the floor under the first.
const char* const kDuplicateId = "CREATE TABLE cats (id, parent, name);"
                                 "INSERT INTO cats VALUES (1, 0, 'A'), (1, 0, 'A again'), (2, 1, 'B');";

TEST(BenchDifferentTrees, SaysWhichMethodsDifferAndFailsWhenRequired)
{
    TempDir dir;
    ExecSql(dir.Path("cats.db"), kDuplicateId);
    std::vector<std::string> args{"bench",  "--database", "cats.db", "--table", "cats", "--id",     "id", "--parent",
                                  "parent", "--text",     "name",    "--runs",  "1",    "--warmup", "0"};
    // The floor's tree is A, B, A again. Method 1 opens the second row of id 1 as well and finds B
    // once more, so the trees agree for three nodes and the fourth stands against the end.
    const std::string says = "TREES DIFFER: cats method 1: 1 node differs from the floor's tree (4 nodes against 3); "
                             "first at node 4: '1\\t2\\t1\\tB' instead of (end)\n";
    const CliResult plain = RunCli(args, dir.Dir());
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find(says), std::string::npos) << plain.out;
    std::string saysRecursive = says;
    // 8 is the length of "method 1", so the whole label is replaced and the rest of the message
    // must be the same for both.
    saysRecursive.replace(saysRecursive.find("method 1"), 8, "recursive");
    EXPECT_NE(plain.out.find(saysRecursive), std::string::npos) << plain.out;
    // Every node opened, expand builds method 1's tree, the duplicate's children twice.
    std::string saysExpand = says;
    saysExpand.replace(saysExpand.find("method 1"), 8, "expand");
    EXPECT_NE(plain.out.find(saysExpand), std::string::npos) << plain.out;

    // The same arguments are used again with one more, so the change from exit code 0 to 3 comes
    // from the option alone. The report is still printed.
    args.push_back("--require-identical");
    const CliResult required = RunCli(args, dir.Dir());
    EXPECT_EQ(required.exitCode, 3);
    EXPECT_NE(required.out.find(says), std::string::npos) << required.out;
    EXPECT_EQ(required.err, "quorelly-cli: the methods built different trees (--require-identical)\n");

    // csv stays csv; standard error says it.
    args.insert(args.end(), {"--format", "csv"});
    const CliResult csv = RunCli(args, dir.Dir());
    EXPECT_EQ(csv.exitCode, 3);
    // The floor and six methods make seven rows. CsvRows also fails the test if a line's cells do
    // not match the header, as a sentence mixed into the csv would.
    EXPECT_EQ(CsvRows(csv.out).size(), 7u) << csv.out;
    EXPECT_NE(csv.err.find("quorelly-cli: cats.db: " + says), std::string::npos) << csv.err;
}

TEST(BenchStopped, PrintsWhatWasMeasuredThenTheError)
{
    TempDir dir;
    // The table for the simple menu is there, but menu_tree is not. The simple pairs can be
    // measured, and the bench stops when it comes to the complex menu.
    ExecSql(dir.Path("half.db"), "CREATE TABLE MENU (MENU_ID, PARENT_MENU_ID, NAME, SEQNO);"
                                 "INSERT INTO MENU VALUES (1, 0, 'A', 1);");
    const CliResult result = RunCli(
        {"bench", "--database", "half.db", "--runs", "1", "--warmup", "0", "--method", "2,4"}, dir.Dir());
    EXPECT_EQ(result.exitCode, 1);
    for (const char* row : {"\nsimple  floor", "\nsimple  2", "\nsimple  4"})
        EXPECT_NE(result.out.find(row), std::string::npos) << row << " in " << result.out;
    EXPECT_EQ(result.out.find("complex"), std::string::npos) << result.out;
    // The note goes into the report, so a reader of standard output alone can tell that the table
    // is not the whole bench.
    EXPECT_NE(result.out.find("The bench stopped at an error"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "quorelly-cli: no such table: menu_tree.\nRun quorelly-cli tables with the same --database "
                          "to list the tables that look like menus, with the options that load each.\n");
}

TEST(BenchNoise, FastestSaysWhichOthersTheNoiseCannotTellApart)
{
    struct Case {
        const char* name;
        std::vector<MethodTime> times;
        const char* fastest;
    };
    // The numbers are the median and the two ends of the middle half. Method 2 at 10.8 is 8 %
    // slower than 10, but its half begins at 10.1, inside 9 to 11, so it counts as noise. With one
    // run each there is no width and the 5 % rule decides: 10.4 is within it and 11 is not.
    const Case cases[] = {
        {"clearly apart", {{"method 2", 20, 19, 21}, {"method 4", 10, 9.5, 10.5}}, "method 4"},
        {"middle halves overlap",
         {{"method 2", 10.8, 10.1, 11.5}, {"method 4", 10, 9, 11}},
         "method 4 (method 2 within noise)"},
        {"one run each, within 5 %",
         {{"method 4", 10, 10, 10}, {"method 2", 10.4, 10.4, 10.4}, {"method 3", 11, 11, 11}},
         "method 4 (method 2 within noise)"},
        // An outlier run does not widen the middle half.
        {"a slow run apart", {{"method 1", 20, 20, 20}, {"method 4", 10, 10, 10}}, "method 4"},
        {"alone", {{"method 1", 5, 4, 6}}, "method 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FastestText(c.times), c.fastest) << c.name;
    EXPECT_EQ(FastestText({}), "");
    // Shifted moves the median and both ends by 100, giving 110 with 109 to 111. The same spread
    // then lies next to 111, while unshifted it would be far away.
    EXPECT_TRUE(WithinNoise(Shifted({"a", 10, 9, 11}, 100), {"b", 111, 111, 111}));
}

TEST(BenchNoise, QuartilesComeFromTheRuns)
{
    TempDir dir;
    WriteMenuDatabase(dir.Path("menu.db"), GenerateMenu(20, MenuShape{}).rows);
    // Made-up run times through a loader that reports them.
    const double runs[] = {5, 1, 100, 3, 4};
    int load = 0;
    const Loader timed = [&](LoadContext& context, const MenuLayout& layout) {
        LoadMethod4(context, layout);
        // There is no warm-up, so the first load takes the first number. The milliseconds are
        // turned into microseconds, as the duration holds whole counts.
        context.stats.elapsed = std::chrono::microseconds(static_cast<long long>(runs[load++ % 5] * 1000));
    };
    BenchSetup setup;
    setup.menus = {MenuType::Simple};
    setup.methods = {Strategy::Four};
    setup.runs = 5;
    setup.warmup = 0;
    setup.loaders = LoaderTable{{LoadMethod1, LoadMethod2, LoadMethod3, timed}};
    TTreeNodes store;
    const std::vector<PairResult> pairs = RunBench(dir.Path("menu.db"), setup, store);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].medianMs, 4);
    EXPECT_EQ(pairs[1].lowMs, 3);
    EXPECT_EQ(pairs[1].highMs, 5);
}

TEST(BenchConnection, RatiosLeaveTheConnectionOut)
{
    PairResult floor;
    floor.medianMs = 20;
    floor.connectMs = 18; // a server's login
    PairResult method;
    method.method = Strategy::Four;
    method.medianMs = 23;
    method.connectMs = 19;
    // Each side loses its own connection time first: (23 - 19) / (20 - 18) = 2.
    EXPECT_DOUBLE_EQ(FloorRatio(method, floor), 2.0);
    floor.connectMs = 20;
    // With its connection taken off the floor has nothing left to divide by, and the ratio is
    // given as 0.
    EXPECT_EQ(FloorRatio(method, floor), 0);

    // The table shows the connection in its own column, and says why method
    // 1 on the simple layout hardly pays one.
    PairResult kept = method;
    kept.menu = floor.menu = method.menu = "simple";
    kept.method = Strategy::One;
    kept.connectMs = 0;
    const std::string table = FormatReport({{"db", {floor, kept, method}}}, ReportFormat::Text);
    EXPECT_NE(table.find("connect_ms"), std::string::npos) << table;
    EXPECT_NE(table.find("keeps its connection between loads"), std::string::npos) << table;
    // The two pairs keep the menu "complex" after this, and the csv check below uses them so.
    // Without method 1 on the simple menu the note about a kept connection must be gone.
    const std::string complexOnly = [&] {
        for (PairResult* pair : {&floor, &method})
            pair->menu = "complex";
        return FormatReport({{"db", {floor, method}}}, ReportFormat::Text);
    }();
    EXPECT_EQ(complexOnly.find("keeps its connection"), std::string::npos) << complexOnly;
    // Row 0 is the floor and row 1 the method; at() throws if the report has fewer.
    EXPECT_NE(CsvRows(FormatReport({{"db", {floor, method}}}, ReportFormat::Csv)).at(1).count("connect_ms"), 0u);
}

TEST(RoundTripCheck, WarnsOnlyWhenARoundTripAskedForIsMissed)
{
    struct Case {
        double asked;
        double measured;
        bool missed;
    };
    // A round trip is missed when it is off by more than both the allowed share and 20 us. 1.05
    // against 1 is near enough, while 1.2 and 0.85 are not, so too short counts as well. 0.115
    // against 0.1 is also 15 % off but only 15 us, while 0.125 is 25 us off. With 0 asked for, no
    // measured value is a miss.
    const Case cases[] = {
        {0, 0.043, false}, // the relay's own cost on loopback
        {0, 5, false},      {1, 1.05, false}, {1, 1.2, true}, {1, 0.85, true}, {0.1, 0.115, false}, // within 20 us
        {0.1, 0.125, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MissedRoundTrip(c.asked, c.measured), c.missed) << c.asked << " " << c.measured;
}

// Made-up loopback figures: the estimates' columns line up, whatever the
// widths, and a closing line names the fastest method at each round trip.
TEST(RoundTripEstimates, ColumnsLineUpAndTheFastestIsNamed)
{
    BenchTable table{"db", {}, "server", LinkFigures{"pg", 0, 0.04, 0.05, false}};
    const auto pair = [](const char* menu, std::optional<Strategy> method, double ms, long long trips) {
        PairResult result;
        result.menu = menu;
        result.method = method;
        result.items = 1000;
        result.medianMs = result.lowMs = result.highMs = ms;
        result.roundTrips = trips;
        return result;
    };
    // Method 1 makes 1003 round trips and method 4 makes 8, so distance only widens method 4's
    // lead. The long menu name is there to stretch the first column.
    table.pairs = {pair("simple", std::nullopt, 27.1, 8), pair("simple", Strategy::One, 83.6, 1003),
                   pair("simple", Strategy::Four, 26.7, 8), pair("long_user_table", Strategy::Two, 1.5, 8)};
    const std::string out = FormatEstimates({table}, {0.5, 50}, ReportFormat::Text);
    std::vector<std::string> rows;
    for (const std::string& line : SplitLines(out))
        if (line.rfind("menu ", 0) == 0 || line.rfind("simple ", 0) == 0 || line.rfind("long_user_table ", 0) == 0)
            rows.push_back(line);
    // One header and four pairs at two round trips each: 1 + 4 * 2 = 9. The closing lines begin
    // with "simple:" and so do not pass the filter above.
    ASSERT_EQ(rows.size(), 9u) << out;
    // Numbers to the right: every row ends its columns where the header does.
    const auto ends = [](const std::string& line) {
        std::vector<size_t> at;
        for (size_t i = 0; i + 1 < line.size(); ++i)
            if (line[i] != ' ' && line[i + 1] == ' ')
                at.push_back(i);
        at.push_back(line.size() - 1);
        return at;
    };
    const std::vector<size_t> header = ends(rows[0]);
    for (size_t r = 1; r < rows.size(); ++r) {
        const std::vector<size_t> row = ends(rows[r]);
        ASSERT_EQ(row.size(), header.size()) << rows[r];
        // The menu names in the first column end at different places by nature, so the comparison
        // begins at index 2, with the numbers.
        for (size_t c = 2; c < row.size(); ++c)
            EXPECT_EQ(row[c], header[c]) << "column " << c << "\n" << out;
    }
    EXPECT_NE(out.find("\nsimple: fastest by estimate at 0.5 ms method 4, method 1 "), std::string::npos) << out;
    EXPECT_NE(out.find("x slower; at 50 ms method 4, method 1 "), std::string::npos) << out;
}

} // namespace

} // namespace quorelly
