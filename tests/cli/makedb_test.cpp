/*
 * Runs the makedb command as a separate command line call in a temporary directory, then opens the
 * SQLite file it wrote and checks the contents with plain SQL. The shape tests rebuild the tree
 * from the rows and check its ids, depth and sibling order. The later tests cover a target that
 * already exists: each takes a snapshot first, runs makedb, and compares bytes, rows or directory
 * listings afterwards. Where the expected rows are not written out, a fresh file made with the
 * same options serves as the reference. The last test checks only error messages.
 */
#include "tests/cli/CliProcess.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <map>
#include <set>

namespace quorelly {

namespace {

// One row of MENU without its id, which is the key of the map ReadMenu returns. A parent of 0
// marks a top-level item.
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
        // NAME is selected last so that the rest of the line is the name, whatever it contains. %n
        // stores the characters consumed so far and is not counted in sscanf's result, hence 3.
        // For "11|1|1|Item 11" used becomes 7, and substr(7) gives "Item 11". If parsing stops
        // early, used stays 0 and the whole line is kept as text.
        int id = 0, parent = 0, seqno = 0, used = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%d|%d|%d|%n", &id, &parent, &seqno, &used), 3) << line;
        // emplace leaves the first row in place and returns false for a repeated id, so a
        // duplicate is reported here rather than silently overwritten.
        EXPECT_TRUE(items.emplace(id, Item{parent, seqno, line.substr(static_cast<size_t>(used))}).second)
            << "id " << id << " twice";
    }
    // Both queries sort by id and return the same three columns, so a row missing from either
    // table, or differing in parent or name, makes the strings unequal. SEQNO is not part of this
    // comparison.
    EXPECT_EQ(QueryRows(path, "SELECT menu_id, parent_id, menu_caption FROM menu_tree ORDER BY menu_id"),
              QueryRows(path, "SELECT MENU_ID, PARENT_MENU_ID, NAME FROM MENU ORDER BY MENU_ID"));
    return items;
}

// Takes args by value because it puts the subcommand in front of its own copy. The process runs in
// the temporary directory, so tests can pass bare file names to --out and find the result through
// dir.Path.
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
    // Expected to show in two ways: some parent has a higher id than its child, and the insert
    // order differs from the id order.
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
    // Must stop the test on failure, since begin() and rbegin() below need a non-empty map. With
    // exactly c.items distinct ids, a lowest of 1 and a highest of c.items leave no room for gaps.
    ASSERT_EQ(static_cast<int>(items.size()), c.items);
    EXPECT_EQ(items.begin()->first, 1);
    EXPECT_EQ(items.rbegin()->first, c.items);

    int levels = 0;
    bool growing = true;
    // Filled in ascending id order because the map is walked that way, so each list holds siblings
    // sorted by id. Key 0 collects the top-level items.
    std::map<int, std::vector<std::pair<int, int>>> children; // parent: (id, seqno)
    for (const auto& [id, item] : items) {
        EXPECT_EQ(item.text, "Item " + std::to_string(id));
        children[item.parent].push_back({id, item.seqno});
        // Stays true only while each parent id is below its child's. Top-level items pass as well,
        // since 0 is below every id.
        growing = growing && item.parent < id;
        // Every item reaches the top level, in fewer steps than there are items.
        int depth = 1;
        // Climbs from parent to parent until 0. A top-level item skips the loop and has depth 1; a
        // child of one takes a single step and has depth 2. The contains check comes first so that
        // items.at cannot throw, and the depth limit ends a walk that would otherwise circle
        // forever.
        for (int p = item.parent; p != 0; ++depth) {
            ASSERT_TRUE(items.contains(p)) << "parent " << p << " of " << id << " missing";
            ASSERT_LE(depth, c.items) << "cycle through " << id;
            p = items.at(p).parent;
        }
        levels = std::max(levels, depth);
    }
    // A random tree has no exact depth to expect, so it only has to be deeper than the two levels
    // of the wide shape.
    if (c.levels)
        EXPECT_EQ(levels, c.levels);
    else
        EXPECT_GT(levels, 2);
    // Siblings must be numbered 1, 2, 3 and so on in the order of their ids, starting again at 1
    // under each parent, also when ids are shuffled.
    for (const auto& [parent, list] : children)
        for (size_t k = 0; k < list.size(); ++k)
            EXPECT_EQ(list[k].second, static_cast<int>(k) + 1) << "SEQNO of " << list[k].first;

    // Shuffled ids break the parent-before-child order and the insert order.
    EXPECT_EQ(growing, !c.shuffled);
    // rowid order is the insert order only while MENU_ID is an ordinary column. As an INTEGER
    // PRIMARY KEY it would be the rowid itself, and the two queries could never differ.
    const std::string byRowid = QueryRows(path, "SELECT MENU_ID FROM MENU ORDER BY rowid");
    const std::string byId = QueryRows(path, "SELECT MENU_ID FROM MENU ORDER BY MENU_ID");
    EXPECT_EQ(byRowid == byId, !c.shuffled);

    // The complete list of indexes, so an extra one fails too, including those SQLite creates
    // itself for a UNIQUE constraint. MENU sorts first because SQLite compares text by bytes, with
    // capitals before small letters.
    EXPECT_EQ(QueryRows(path, "SELECT tbl_name, sql FROM sqlite_master WHERE type = 'index' ORDER BY tbl_name"),
              "MENU|CREATE INDEX MENU_PARENT ON MENU (PARENT_MENU_ID)\n"
              "menu_tree|CREATE INDEX menu_tree_parent ON menu_tree (parent_id)\n");
}

// The sizes are picked to fill their levels: 10 + 100 + 1000 = 1110 gives three, 3 + 9 + 27 + 81 =
// 120 gives four with a fanout of 3, and the deep shape puts 200 items on 50 levels of four. The
// names become part of the test names, so they must be unique and alphanumeric.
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
    // Returns nothing because ASSERT_EQ needs a void function.
    auto make = [&](const char* out, const char* seed) {
        std::vector<std::string> args{"--out", out, "--seed", seed};
        args.insert(args.end(), shape.begin(), shape.end());
        ASSERT_EQ(MakeDb(dir, args).exitCode, 0);
    };
    make("a.db", "42");
    make("b.db", "42");
    make("c.db", "43");
    // Reading in rowid order compares the order of insertion along with the values.
    const std::string sql = "SELECT * FROM MENU ORDER BY rowid";
    EXPECT_EQ(QueryRows(dir.Path("a.db"), sql), QueryRows(dir.Path("b.db"), sql));
    // Without this, a seed that had no effect would pass the comparison above.
    EXPECT_NE(QueryRows(dir.Path("a.db"), sql), QueryRows(dir.Path("c.db"), sql));
}

TEST(MakeDb, RefusesToOverwriteUnlessForced)
{
    TempDir dir;
    const std::string path = dir.Path("menu.db");
    {
        // The block closes the file, which flushes the text to disk before makedb looks at it. The
        // content is deliberately not an SQLite database.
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
    // Readable as a database only if the old text was replaced as a whole.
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
    // Makes the directory non-empty, so it cannot be removed as an empty one to make way for the
    // file.
    ASSERT_TRUE(QDir(dir.Root()).mkdir(QStringLiteral("taken/sub")));
    const CliResult blocked = MakeDb(dir, {"--out", "taken", "--items", "20", "--force"});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_EQ(QDir(dir.Root()).entryList(QDir::Files), QStringList{});
}

// The user's own things in an SQLite file makedb writes into: a table with
// rows, an index, a view and a trigger.
constexpr const char* kCustomers =
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, city TEXT);"
    "INSERT INTO customers (name, city) VALUES ('Ann', 'Oslo'), ('Bo', 'Rome'), ('Cy', 'Oslo');"
    "CREATE INDEX customers_city ON customers (city);"
    "CREATE VIEW oslo AS SELECT name FROM customers WHERE city = 'Oslo';"
    "CREATE TABLE audit (name TEXT);"
    "CREATE TRIGGER customers_audit AFTER INSERT ON customers BEGIN INSERT INTO audit VALUES (new.name); END;";

// Everything of the user's: the schema with each root page (a table moved
// or rebuilt shows there), the rows, the index's entries, the view.
std::string UserPart(const std::string& path)
{
    // INDEXED BY makes the query fail if the index cannot be used, so the entries really come from
    // it. The audit table starts empty because its trigger is created after the inserts; a row
    // there would reveal a later insert into customers.
    return QueryRows(path, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master "
                           "WHERE tbl_name IN ('customers', 'audit', 'oslo') ORDER BY name")
           + QueryRows(path, "SELECT * FROM customers ORDER BY id") + QueryRows(path, "SELECT * FROM audit")
           + QueryRows(path, "SELECT city, id FROM customers INDEXED BY customers_city ORDER BY city, id")
           + QueryRows(path, "SELECT * FROM oslo") + QueryRows(path, "PRAGMA integrity_check");
}

// The rows of every table but the user's, table by table, as stored.
std::string MenuRows(const std::string& path)
{
    // Each table's name precedes its rows, so rows that ended up in the wrong table are noticed.
    // Reading by rowid keeps the insert order in the comparison.
    std::string rows;
    for (const std::string& table : SplitLines(
             QueryRows(path, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN ('customers', 'audit') "
                             "ORDER BY name")))
        rows += table + ":\n" + QueryRows(path, "SELECT * FROM \"" + table + "\" ORDER BY rowid");
    return rows;
}

// A load's tree and count; its time varies.
std::string LoadDump(const TempDir& dir, const std::string& file, const std::vector<std::string>& layout)
{
    std::vector<std::string> args{"load", "--database", file, "--method", "2", "--dump"};
    args.insert(args.end(), layout.begin(), layout.end());
    const CliResult result = RunCli(args, dir.Dir());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = SplitLines(result.out);
    std::string dump;
    // Leaves out the second line from the end, which holds the time: of 42 lines, the one at k =
    // 40. Adding 2 to k avoids subtracting from an unsigned size that may be below 2.
    for (size_t k = 0; k < lines.size(); ++k)
        if (k + 2 != lines.size())
            dump += lines[k] + "\n";
    return dump;
}

struct IntoFileCase {
    const char* name;
    std::vector<std::string> table; // makedb's --table options; empty: the built-in pair
    std::vector<std::string> load;  // how a load reads it
    // The middle of the expected error message; the test adds the prefix with the file name and
    // the final full stop.
    const char* refusal;
};

class MakeDbIntoFile : public testing::TestWithParam<IntoFileCase> {};

// An existing SQLite file keeps everything of its own: makedb adds its
// tables, refuses them when there, and replaces only them when forced.
TEST_P(MakeDbIntoFile, WritesOnlyItsOwnTables)
{
    const IntoFileCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.Path("app.db");
    ExecSql(path, kCustomers);
    const std::string user = UserPart(path);
    // Shows that the snapshot holds real rows; two empty strings would also compare equal.
    ASSERT_NE(user.find("Ann|Oslo"), std::string::npos);
    // Shape and seed are fixed, so two files made with the same item count must hold the same
    // generated rows. That is what lets a fresh file stand as the reference for app.db.
    const auto make = [&](const char* out, const char* items, bool force) {
        std::vector<std::string> args{"--out", out, "--items", items, "--shape", "random", "--seed", "3"};
        args.insert(args.end(), c.table.begin(), c.table.end());
        if (force)
            args.push_back("--force");
        return MakeDb(dir, args);
    };

    const CliResult added = make("app.db", "40", false);
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(UserPart(path), user);
    ASSERT_EQ(make("fresh40.db", "40", false).exitCode, 0);
    EXPECT_EQ(MenuRows(path), MenuRows(dir.Path("fresh40.db")));
    EXPECT_EQ(LoadDump(dir, "app.db", c.load), LoadDump(dir, "fresh40.db", c.load));
    // The equality above would also hold for two failed or empty loads; this pins the number of
    // items.
    EXPECT_NE(LoadDump(dir, "app.db", c.load).find("\n40 menu items added.\n"), std::string::npos);

    // Refused: the file is left byte for byte, and nothing beside it.
    const std::string bytes = ReadBytes(path);
    // Listed after fresh40.db was made, so the same set is expected once the refused run is over.
    const QStringList files = QDir(dir.Root()).entryList(QDir::Files);
    const CliResult refused = make("app.db", "25", false);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, std::string("quorelly-cli: Cannot write the menu database 'app.db': ") + c.refusal + ".\n");
    EXPECT_TRUE(ReadBytes(path) == bytes) << "the file changed";
    EXPECT_EQ(QDir(dir.Root()).entryList(QDir::Files), files);

    // Uses fewer items than the first run, so any of the 40 old rows left behind would break the
    // comparison with fresh25.db.
    const CliResult forced = make("app.db", "25", true);
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    // The root pages are part of this string, so replacing the menu tables must not move the
    // user's tables either.
    EXPECT_EQ(UserPart(path), user);
    ASSERT_EQ(make("fresh25.db", "25", false).exitCode, 0);
    EXPECT_EQ(MenuRows(path), MenuRows(dir.Path("fresh25.db")));
    EXPECT_EQ(LoadDump(dir, "app.db", c.load), LoadDump(dir, "fresh25.db", c.load));
    // The replaced tables' indexes went with them: one of each.
    EXPECT_EQ(QueryRows(path, "SELECT type, name FROM sqlite_master WHERE tbl_name NOT IN ('customers', 'audit', "
                              "'oslo') ORDER BY name"),
              QueryRows(dir.Path("fresh25.db"), "SELECT type, name FROM sqlite_master ORDER BY name"));
}

// The two layouts also cover both wordings of the refusal, plural for the built-in pair and
// singular for one named table.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MakeDbIntoFile,
    testing::Values(IntoFileCase{"BuiltIn",
                                 {},
                                 {"--menu", "complex"},
                                 "tables \"MENU\" and \"menu_tree\" already exist; --force replaces them"},
                    IntoFileCase{"UserTable",
                                 {"--table", "nav", "--id", "id", "--parent", "up", "--text", "title", "--order", "pos"},
                                 {"--table", "nav", "--id", "id", "--parent", "up", "--text", "title", "--order", "pos"},
                                 "table \"nav\" already exists; --force replaces it"}),
    [](const testing::TestParamInfo<IntoFileCase>& p) { return std::string(p.param.name); });

// A failure after the old tables were dropped and the new ones filled (an
// index name the user's table already took) rolls all of it back.
TEST(MakeDb, AnErrorMidwayLeavesTheFileAsItWas)
{
    TempDir dir;
    const std::string path = dir.Path("app.db");
    ASSERT_EQ(MakeDb(dir, {"--out", "app.db", "--items", "30"}).exitCode, 0);
    // Index names are unique across an SQLite file, not per table. This one now belongs to
    // customers, so dropping menu_tree does not free the name, and creating makedb's own index
    // fails.
    ExecSql(path,
            std::string(kCustomers) + "DROP INDEX menu_tree_parent; CREATE INDEX menu_tree_parent ON customers (name);");
    const std::string bytes = ReadBytes(path);
    const CliResult result = MakeDb(dir, {"--out", "app.db", "--items", "50", "--force"});
    EXPECT_EQ(result.exitCode, 1);
    // Ties the failure to the index, so that an earlier refusal, which would also leave the file
    // unchanged, cannot pass for a rollback.
    EXPECT_NE(result.err.find("index menu_tree_parent already exists"), std::string::npos) << result.err;
    EXPECT_TRUE(ReadBytes(path) == bytes) << "the file changed";
    EXPECT_EQ(QDir(dir.Root()).entryList(QDir::Files), QStringList{QStringLiteral("app.db")});
}

// Sources that cannot take a generated menu, or a relay, say so and name
// the ones that can; nothing is connected to.
TEST(MakeDb, SourcesWithoutAWriterOrARelaySayWhichHaveOne)
{
    TempDir dir;
    // The messages are compared in full. The data source name does not exist, so an attempt to
    // connect would produce a different error.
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
