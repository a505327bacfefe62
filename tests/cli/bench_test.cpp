#include "tests/cli/CliProcess.h"

#include "cli/Bench.h"
#include "cli/BenchReport.h"
#include "cli/MakeDb.h"
#include "menu_source/sqlite/SqliteMenuWriter.h"
#include "loaders/LoadContext.h"
#include "tree_store/TreeNodes.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace quorelly {

namespace {

const char* const kColumns =
    "menu,method,items,runs,median_ms,min_ms,max_ms,floor_ratio,queries,searches,visits,candidate_hits";

class BenchCommand : public testing::Test {
protected:
    void SetUp() override
    {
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
    ASSERT_EQ(lines.size(), 11u) << result.out;
    EXPECT_EQ(lines[0].rfind(kColumns, 0), 0u) << lines[0];
    std::set<std::string> pairs;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = [&] {
            std::vector<std::string> split;
            std::string line = lines[i] + ',';
            for (size_t start = 0, comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
                split.push_back(line.substr(start, comma - start));
            return split;
        }();
        ASSERT_GE(cells.size(), 12u);
        pairs.insert(cells[0] + " " + cells[1]);
        EXPECT_EQ(cells[2], "200");
        EXPECT_EQ(cells[3], "3");
        EXPECT_LE(std::stod(cells[5]), std::stod(cells[4]));
        EXPECT_LE(std::stod(cells[4]), std::stod(cells[6]));
        if (cells[1] == "1") {
            EXPECT_EQ(cells[8], "201"); // a children statement per item
        }
    }
    EXPECT_EQ(pairs, (std::set<std::string>{"simple floor", "simple 1", "simple 2", "simple 3", "simple 4",
                                            "complex floor", "complex 1", "complex 2", "complex 3", "complex 4"}));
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
    const QJsonArray rows = document.array();
    ASSERT_EQ(rows.size(), 3);
    QStringList methods;
    for (const auto& value : rows) {
        const QJsonObject row = value.toObject();
        for (const QString& key : QString::fromLatin1(kColumns).split(QLatin1Char(',')))
            EXPECT_TRUE(row.contains(key)) << key.toStdString();
        EXPECT_EQ(row.value(QStringLiteral("menu")).toString(), QStringLiteral("complex"));
        EXPECT_EQ(row.value(QStringLiteral("items")).toInt(), 200);
        EXPECT_EQ(row.value(QStringLiteral("tree")).toString(), QStringLiteral("A"));
        methods << row.value(QStringLiteral("method")).toString();
    }
    EXPECT_EQ(methods, (QStringList{QStringLiteral("floor"), QStringLiteral("4"), QStringLiteral("2")}));
}

TEST_F(BenchCommand, ErrorLeavesStandardOutputEmpty)
{
    ExecSql(dir.Path("other.db"), "CREATE TABLE other (x)");
    const CliResult result = RunCli({"bench", "--database", "other.db", "--runs", "1"}, dir.Dir());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quorelly-cli: no such table: MENU.\nRun quorelly-cli tables with the same --database to "
                          "list the tables that look like menus, with the options that load each.\n");
}

// Loaders that run method 2 and then disturb the tree: on one load only, or on
// every load.
int loadsOfMethod2 = 0;
void Method2AlteredOnThirdLoad(LoadContext& context, const MenuLayout& layout)
{
    LoadMethod2(context, layout);
    if (++loadsOfMethod2 == 3)
        context.Items.AddChildObject(nullptr, TMenuTreeItem{999999, 0, "stray"});
}
void Method3AlwaysExtra(LoadContext& context, const MenuLayout& layout)
{
    LoadMethod3(context, layout);
    context.Items.AddChildObject(context.Items.GetFirstNode(), TMenuTreeItem{999999, 1, "extra"});
}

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
    setup.methods = {Method::One, Method::Two, Method::Four};
    setup.runs = 3;
    setup.warmup = 1;
    setup.loaders = loaders;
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
    setup.methods = {Method::One, Method::Three, Method::Four};
    setup.runs = 2;
    setup.warmup = 0;
    setup.loaders = loaders;
    const std::vector<PairResult> pairs = RunBench(path, setup, store);
    std::string trees;
    for (const PairResult& pair : pairs)
        trees += pair.menu + " " + MethodLabel(pair.method) + "=" + std::to_string(pair.tree) + " ";
    EXPECT_EQ(trees, "simple floor=0 simple 1=0 simple 3=1 simple 4=0 complex floor=0 complex 1=0 complex 3=1 complex 4=0 ");
    const std::string table = FormatReport({{"menu.db", pairs}}, ReportFormat::Table);
    EXPECT_NE(table.find("identical trees A: simple floor, simple 1, simple 4, complex floor, complex 1, complex 4\n"
                         "identical trees B: simple 3, complex 3\n"),
              std::string::npos)
        << table;
}

} // namespace

} // namespace quorelly
