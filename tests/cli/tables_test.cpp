// quorelly-cli tables: the lines it prints, its exit codes, and the options
// it prints loading the table through a shell, names needing quotes included.
#include "menu_source/Connection.h"
#include "menu_source/Quoted.h"
#include "tests/cli/CliProcess.h"
#include "tests/support/MariaTestServer.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace quorelly {

namespace {

// One table found by its foreign key, with NULL as the top level; one by its
// column names, each name needing quotes in a shell; one by its names whose
// rows mark the top level by NULL; one that is no menu. Then the rows decide
// where they mark the top level both ways, and where they use 0 beside a
// foreign key that could have held NULL; a tie goes as the table's
// definition says. A parent of text is suggested with a note.
const char* const kTables = R"sql(
CREATE TABLE nav_items (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES nav_items (id), title TEXT,
                        position INTEGER);
INSERT INTO nav_items VALUES (1, NULL, 'Home', 2), (2, NULL, 'About', 1), (3, 1, 'News', 1);
CREATE TABLE "Nav's Items" ("Item Id" INTEGER, "parent $x" INTEGER, "Label" VARCHAR(40));
INSERT INTO "Nav's Items" VALUES (1, 0, 'A'), (2, 1, 'B');
CREATE TABLE menu_items (item_id INTEGER, parent_item INTEGER, caption TEXT);
INSERT INTO menu_items VALUES (1, NULL, 'Top'), (2, 1, 'Child');
CREATE TABLE notes (body TEXT, created INTEGER);
CREATE TABLE both_marks (id INTEGER, parent_id INTEGER, title TEXT);
INSERT INTO both_marks VALUES (1, NULL, 'A'), (2, NULL, 'B'), (3, 0, 'C'), (4, 1, 'D');
CREATE TABLE even_marks (id INTEGER, parent_id INTEGER, title TEXT);
INSERT INTO even_marks VALUES (1, NULL, 'A'), (2, 0, 'B'), (3, 2, 'C');
CREATE TABLE linked_zero (id INTEGER PRIMARY KEY, up INTEGER REFERENCES linked_zero (id), title TEXT);
INSERT INTO linked_zero VALUES (1, 0, 'Top'), (2, 1, 'Child');
CREATE TABLE text_parents (id INTEGER, parent_id VARCHAR(10), title TEXT);
INSERT INTO text_parents VALUES (1, NULL, 'A'), (2, '1', 'B');
)sql";

TEST(TablesCommand, PrintsTheOptionsThatLoadEachMenuTable)
{
    TempDir dir;
    ExecSql(dir.Path("nav.db"), kTables);
    const CliResult result = RunCli({"tables", "--database", "nav.db"}, dir.Dir());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "Nav's Items: --table 'Nav'\\''s Items' --id 'Item Id' --parent 'parent $x' --text Label --top-level zero\n"
              "both_marks: --table both_marks --id id --parent parent_id --text title --top-level null\n"
              "  note: 2 rows have a NULL parent and 1 has 0; the line takes NULL as the top level (more rows have it).\n"
              "even_marks: --table even_marks --id id --parent parent_id --text title --top-level zero\n"
              "  note: 1 row has a NULL parent and 1 has 0; the line takes 0 as the top level (as many rows have each; "
              "the table's definition decides).\n"
              "linked_zero: --table linked_zero --id id --parent up --text title --top-level zero\n"
              "menu_items: --table menu_items --id item_id --parent parent_item --text caption --top-level null\n"
              "nav_items: --table nav_items --id id --parent parent_id --text title --order position --top-level null\n"
              "text_parents: --table text_parents --id id --parent parent_id --text title --top-level null\n"
              "  note: the parent ids are text: each must read as a whole number.\n");

    const std::map<std::string, std::string> dumps = {
        {"Nav's Items", "0\t1\t0\tA\n1\t2\t1\tB\n"},
        {"both_marks", "0\t1\t0\tA\n1\t4\t1\tD\n0\t2\t0\tB\n"},
        {"even_marks", "0\t2\t0\tB\n1\t3\t2\tC\n"},
        {"linked_zero", "0\t1\t0\tTop\n1\t2\t1\tChild\n"},
        {"menu_items", "0\t1\t0\tTop\n1\t2\t1\tChild\n"},
        {"nav_items", "0\t2\t0\tAbout\n0\t1\t0\tHome\n1\t3\t1\tNews\n"},
        {"text_parents", "0\t1\t0\tA\n1\t2\t1\tB\n"},
    };
    for (const std::string& line : SplitLines(result.out)) {
        if (line.starts_with(" "))
            continue; // a note
        const std::string table = line.substr(0, line.find(": "));
        const std::string options = line.substr(line.find(": ") + 2);
        const CliResult load = RunProgram(
            QStringLiteral("/bin/sh"), {"-c", "exec \"$0\" load --database nav.db " + options + " --method 4 --dump", QUORELLY_CLI_PATH},
            dir.Dir());
        ASSERT_EQ(load.exitCode, 0) << options << ": " << load.err;
        // The dump, then the time and count lines.
        EXPECT_EQ(load.out.rfind(dumps.at(table), 0), 0u) << table << ": " << load.out;
    }
}

// Without a menu the command names the tables the user may read, and tells
// a database without tables from one whose tables the user may not read.
TEST(TablesCommand, WithoutAMenuNamesTheTablesItSaw)
{
    TempDir dir;
    ExecSql(dir.Path("notes.db"), "CREATE TABLE notes (body TEXT); CREATE TABLE \"a b\" (x INTEGER)");
    ExecSql(dir.Path("empty.db"), "PRAGMA user_version = 1");
    // On each server a menu and a note; a role of the test's own may read
    // the note, another nothing. The server lists a MariaDB database's
    // tables to whoever holds any right on them: that one may write the menu.
    const char* const tables = "CREATE TABLE nav_items (id integer, parent_id integer, title text);"
                               "CREATE TABLE notes (body text)";
    const TestDb pg(tables, PostgreSQLBackend());
    const TestDb maria(tables, MariaDBBackend());
    const PgRole pgReader, pgBlind;
    const MariaUser mariaReader, mariaBlind;
    PgExec(PgTestServer::Shared().Admin().get(), "GRANT USAGE ON SCHEMA " + pg.Schema() + " TO " + pgReader.Name()
                                                     + "; GRANT SELECT ON " + pg.Schema() + ".notes TO "
                                                     + pgReader.Name());
    MariaExec(MariaTestServer::Shared().Admin().get(), "GRANT SELECT ON " + maria.Schema() + ".notes TO "
                                                           + mariaReader.Account() + "; GRANT INSERT ON "
                                                           + maria.Schema() + ".nav_items TO " + mariaBlind.Account());
    const auto pgAs = [&pg](const PgRole& role) {
        return PgTestServer::Shared().SocketUri(role.Name(), "options=-csearch_path%3D" + pg.Schema());
    };
    const auto mariaAs = [&maria](const MariaUser& user) {
        return MariaTestServer::Shared().SocketUri(user.Name(), "", maria.Schema());
    };
    const struct {
        std::string database;
        std::string says; // after "No table of <database> looks like a menu"
    } cases[] = {
        {"notes.db", "; its tables: 'a b' notes"},     {"empty.db", "; it has no tables."},
        {pgAs(pgReader), "; its tables: notes"},       {pgAs(pgBlind), "; it has no table you may read."},
        {mariaAs(mariaReader), "; its tables: notes"}, {mariaAs(mariaBlind), "; it has no table you may read."},
    };
    for (const auto& c : cases) {
        const CliResult result = RunCli({"tables", "--database", c.database}, dir.Dir());
        EXPECT_EQ(result.exitCode, 0) << c.database << ": " << result.err;
        EXPECT_EQ(result.out,
                  "No table of " + Quoted(Connection::Describe(c.database)) + " looks like a menu" + c.says + "\n");
    }
}

TEST(TablesCommand, ReportsAnUnreadableDatabaseAsLoadDoes)
{
    TempDir dir;
    ExecSql(dir.Path("x.db"), "CREATE TABLE t (x)");
    const std::vector<std::vector<std::string>> sources = {{"--database", "nope.db"},
                                                           {"--database", "postgresql://127.0.0.1:1/none"}};
    for (const std::vector<std::string>& source : sources) {
        std::vector<std::string> tables{"tables"};
        tables.insert(tables.end(), source.begin(), source.end());
        std::vector<std::string> load{"load", "--menu", "simple", "--method", "1"};
        load.insert(load.end(), source.begin(), source.end());
        const CliResult listed = RunCli(tables, dir.Dir());
        const CliResult loaded = RunCli(load, dir.Dir());
        EXPECT_EQ(listed.exitCode, 1) << source[1];
        EXPECT_EQ(listed.out, "");
        EXPECT_EQ(listed.err, loaded.err);
    }
}

// A table whose ids are text is suggested, with a note, exactly where its
// options load the tree: the sources that compare text with numbers read
// the ids as numbers, and one that does not refuses the load as it refuses
// the count.
class TablesOnEverySource : public testing::TestWithParam<Backend> {};

TEST_P(TablesOnEverySource, SuggestsTextIdsWhereTheyLoad)
{
    const TestDb db("CREATE TABLE text_items (id varchar(10), parent_id varchar(10), title varchar(20));"
                    "INSERT INTO text_items VALUES ('1', '0', 'A'), ('9', '1', 'B'), ('10', '1', 'C'), ('2', '0', 'D')",
                    GetParam());
    const CliResult listed = RunCli({"tables", "--database", db.Path()}, db.Dir().string());
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const CliResult load = RunCli({"load", "--database", db.Path(), "--table", "text_items", "--id", "id", "--parent",
                                   "parent_id", "--text", "title", "--top-level", "zero", "--method", "1", "--dump"},
                                  db.Dir().string());
    // Others' tables on a shared server come with their schemas.
    const std::vector<std::string> lines = SplitLines(listed.out);
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& text) { return text.starts_with("text_items: "); });
    if (load.exitCode != 0) {
        EXPECT_EQ(line, lines.end()) << listed.out;
        return;
    }
    ASSERT_NE(line, lines.end()) << listed.out;
    ASSERT_NE(line + 1, lines.end()) << listed.out;
    EXPECT_EQ(line[0], "text_items: --table text_items --id id --parent parent_id --text title --top-level zero");
    EXPECT_EQ(line[1], "  note: the ids are text: each must read as a whole number, and siblings follow them as text "
                       "(10 before 9).");
    EXPECT_EQ(load.out.rfind("0\t1\t0\tA\n1\t10\t1\tC\n1\t9\t1\tB\n0\t2\t0\tD\n", 0), 0u) << load.out;
}

INSTANTIATE_TEST_SUITE_P(Backends, TablesOnEverySource, testing::ValuesIn(AllBackends()), BackendTestName());

// A load or bench of a built-in table the data source lacks points at this
// command, on every source; the line comes after the source's own message.
class TablesHint : public testing::TestWithParam<Backend> {};

TEST_P(TablesHint, ALoadOfAMissingBuiltInTablePointsHere)
{
    const TestDb db(ChainRows(3), GetParam());
    db.Exec("DROP TABLE menu_tree");
    const std::string hint = "\nRun quorelly-cli tables with the same --database to list the tables that look like "
                             "menus, with the options that load each.\n";
    const std::vector<std::vector<std::string>> commands = {
        {"load", "--database", db.Path(), "--menu", "complex", "--method", "1"},
        {"bench", "--database", db.Path(), "--runs", "1", "--warmup", "0"},
    };
    for (const std::vector<std::string>& command : commands) {
        const CliResult result = RunCli(command, db.Dir().string());
        EXPECT_EQ(result.exitCode, 1) << command[0];
        EXPECT_NE(result.err.find(GetParam()->NoSuchTable(db.Place(), "menu_tree")), std::string::npos) << result.err;
        ASSERT_GT(result.err.size(), hint.size()) << result.err;
        EXPECT_EQ(result.err.substr(result.err.size() - hint.size()), hint) << result.err;
    }
    const CliResult simple = RunCli({"load", "--database", db.Path(), "--menu", "simple", "--method", "1"},
                                    db.Dir().string());
    EXPECT_EQ(simple.exitCode, 0) << simple.err;

    // A view of the name is there, though the catalog lists tables only: a
    // load that fails on it gets no such line.
    db.Exec("CREATE VIEW menu_tree AS SELECT MENU_ID AS menu_id FROM MENU");
    const CliResult onView = RunCli({"load", "--database", db.Path(), "--menu", "complex", "--method", "1"},
                                    db.Dir().string());
    EXPECT_EQ(onView.exitCode, 1);
    EXPECT_EQ(onView.err.find("Run quorelly-cli tables"), std::string::npos) << onView.err;
}

INSTANTIATE_TEST_SUITE_P(Backends, TablesHint, testing::ValuesIn(AllBackends()), BackendTestName());

} // namespace

} // namespace quorelly
