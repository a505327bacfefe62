#include "tests/cli/CliProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <map>
#include <set>

namespace quorelly {

namespace {

struct Item {
    int parent;
    int seqno;
    std::string text;
};

// MENU read back by id, checked against menu_tree row by row.
std::map<int, Item> ReadMenu(const std::string& path)
{
    std::map<int, Item> items;
    for (const std::string& line : SplitLines(QueryRows(path, "SELECT MENU_ID, PARENT_MENU_ID, SEQNO, NAME FROM MENU"))) {
        int id = 0, parent = 0, seqno = 0, used = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%d|%d|%d|%n", &id, &parent, &seqno, &used), 3) << line;
        EXPECT_TRUE(items.emplace(id, Item{parent, seqno, line.substr(static_cast<size_t>(used))}).second)
            << "id " << id << " twice";
    }
    EXPECT_EQ(QueryRows(path, "SELECT menu_id, parent_id, menu_caption FROM menu_tree ORDER BY menu_id"),
              QueryRows(path, "SELECT MENU_ID, PARENT_MENU_ID, NAME FROM MENU ORDER BY MENU_ID"));
    return items;
}

CliResult MakeDb(const TempDir& dir, std::vector<std::string> args)
{
    args.insert(args.begin(), "makedb");
    return RunCli(args, dir.Dir());
}

struct ShapeCase {
    const char* name;
    std::vector<std::string> args;
    int items;
    int levels; // 0: not fixed by the shape
    bool shuffled;
};

class MakeDbShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(MakeDbShape, WritesAWellFormedMenu)
{
    const ShapeCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args{"--out", "m.db", "--items", std::to_string(c.items)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult result = MakeDb(dir, args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string path = dir.Path("m.db");
    const std::map<int, Item> items = ReadMenu(path);
    ASSERT_EQ(static_cast<int>(items.size()), c.items);
    EXPECT_EQ(items.begin()->first, 1);
    EXPECT_EQ(items.rbegin()->first, c.items);

    int levels = 0;
    bool growing = true;
    std::map<int, std::vector<std::pair<int, int>>> children; // parent: (id, seqno)
    for (const auto& [id, item] : items) {
        EXPECT_EQ(item.text, "Item " + std::to_string(id));
        children[item.parent].push_back({id, item.seqno});
        growing = growing && item.parent < id;
        // Every item reaches the top level, in fewer steps than there are items.
        int depth = 1;
        for (int p = item.parent; p != 0; ++depth) {
            ASSERT_TRUE(items.contains(p)) << "parent " << p << " of " << id << " missing";
            ASSERT_LE(depth, c.items) << "cycle through " << id;
            p = items.at(p).parent;
        }
        levels = std::max(levels, depth);
    }
    if (c.levels)
        EXPECT_EQ(levels, c.levels);
    else
        EXPECT_GT(levels, 2);
    for (const auto& [parent, list] : children)
        for (size_t k = 0; k < list.size(); ++k)
            EXPECT_EQ(list[k].second, static_cast<int>(k) + 1) << "SEQNO of " << list[k].first;

    // Shuffled ids break the parent-before-child order and the insert order.
    EXPECT_EQ(growing, !c.shuffled);
    const std::string byRowid = QueryRows(path, "SELECT MENU_ID FROM MENU ORDER BY rowid");
    const std::string byId = QueryRows(path, "SELECT MENU_ID FROM MENU ORDER BY MENU_ID");
    EXPECT_EQ(byRowid == byId, !c.shuffled);

    EXPECT_EQ(QueryRows(path, "SELECT tbl_name, sql FROM sqlite_master WHERE type = 'index' ORDER BY tbl_name"),
              "MENU|CREATE INDEX MENU_PARENT ON MENU (PARENT_MENU_ID)\n"
              "menu_tree|CREATE INDEX menu_tree_parent ON menu_tree (parent_id)\n");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MakeDbShape,
    testing::Values(ShapeCase{"Balanced", {}, 1110, 3, false},
                    ShapeCase{"BalancedFanout3", {"--fanout", "3"}, 120, 4, false},
                    ShapeCase{"BalancedShuffled", {"--shuffle-ids", "--seed", "7"}, 1110, 3, true},
                    ShapeCase{"Wide", {"--shape", "wide"}, 400, 2, false},
                    ShapeCase{"Deep", {"--shape", "deep", "--fanout", "4"}, 200, 50, false},
                    ShapeCase{"Random", {"--shape", "random"}, 500, 0, false},
                    ShapeCase{"RandomShuffled", {"--shape", "random", "--shuffle-ids"}, 500, 0, true}),
    [](const testing::TestParamInfo<ShapeCase>& p) { return std::string(p.param.name); });

TEST(MakeDb, SameSeedSameDatabase)
{
    TempDir dir;
    const std::vector<std::string> shape{"--items", "300", "--shape", "random", "--shuffle-ids"};
    auto make = [&](const char* out, const char* seed) {
        std::vector<std::string> args{"--out", out, "--seed", seed};
        args.insert(args.end(), shape.begin(), shape.end());
        ASSERT_EQ(MakeDb(dir, args).exitCode, 0);
    };
    make("a.db", "42");
    make("b.db", "42");
    make("c.db", "43");
    const std::string sql = "SELECT * FROM MENU ORDER BY rowid";
    EXPECT_EQ(QueryRows(dir.Path("a.db"), sql), QueryRows(dir.Path("b.db"), sql));
    EXPECT_NE(QueryRows(dir.Path("a.db"), sql), QueryRows(dir.Path("c.db"), sql));
}

TEST(MakeDb, RefusesToOverwriteUnlessForced)
{
    TempDir dir;
    const std::string path = dir.Path("menu.db");
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const CliResult refused = MakeDb(dir, {"--out", "menu.db", "--items", "20"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "quorelly-cli: 'menu.db' already exists; --force replaces it.\n");
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
    file.close();

    const CliResult forced = MakeDb(dir, {"--out", "menu.db", "--items", "20", "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(ReadMenu(path).size(), 20u);
    // Nothing of the temporary file is left beside it.
    EXPECT_EQ(QDir(dir.Root()).entryList(QDir::Files), QStringList{QStringLiteral("menu.db")});
}

TEST(MakeDb, FailureLeavesNothingBehind)
{
    TempDir dir;
    // The target's directory does not exist: no temporary file can be made.
    const CliResult result = MakeDb(dir, {"--out", "missing/menu.db", "--items", "20"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // A directory in the way of the rename: the written temporary file goes.
    ASSERT_TRUE(QDir(dir.Root()).mkdir(QStringLiteral("taken")));
    ASSERT_TRUE(QDir(dir.Root()).mkdir(QStringLiteral("taken/sub")));
    const CliResult blocked = MakeDb(dir, {"--out", "taken", "--items", "20", "--force"});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_EQ(QDir(dir.Root()).entryList(QDir::Files), QStringList{});
}

// Sources that cannot take a generated menu, or a relay, say so and name
// the ones that can; nothing is connected to.
TEST(MakeDb, SourcesWithoutAWriterOrARelaySayWhichHaveOne)
{
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"makedb", "--out", "odbc:DSN=nowhere", "--items", "5"},
         "quorelly-cli: Cannot write a menu into ODBC data sources; menus are written into SQLite files and "
         "PostgreSQL, MariaDB servers.\n"},
        {{"bench", "--database", "odbc:DSN=nowhere", "--sizes", "5"},
         "quorelly-cli: Cannot generate menus on ODBC data sources; --sizes generates them on PostgreSQL, MariaDB "
         "servers.\n"},
        {{"bench", "--database", "odbc:DSN=nowhere", "--rtt", "1"},
         "quorelly-cli: --rtt relays the connections of PostgreSQL, MariaDB servers, not ODBC data sources, for "
         "now.\n"},
    };
    for (const auto& c : cases) {
        const CliResult result = RunCli(c.args, dir.Dir());
        EXPECT_EQ(result.exitCode, 1) << c.args[0];
        EXPECT_EQ(result.out, "") << c.args[0];
        EXPECT_EQ(result.err, c.message);
    }
}

} // namespace

} // namespace quorelly
