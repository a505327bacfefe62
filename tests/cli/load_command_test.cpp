/*
 * Runs the quorelly-cli command line as a child process in a temporary folder and checks its exit
 * code, standard output and standard error. Each test first writes small databases with ExecSql,
 * then calls RunCli with that folder as the working directory, so relative names such as menu.mdb
 * resolve there. The success tests compare the printed tree, counts and statistics across load
 * methods and table layouts, and check the CSV that bench prints for the same tables. The failure
 * test is one body driven by a table of argument lists with the message and exit code expected for
 * each.
 */
#include "tests/cli/CliProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include <sys/stat.h>

namespace quorelly {

namespace {

// Both layouts hold the same six items; the texts need every escape the dump
// knows, and one is NULL.
const char* const kOddMenu = R"sql(
CREATE TABLE MENU (MENU_ID INTEGER NOT NULL, PARENT_MENU_ID INTEGER NOT NULL, NAME TEXT, SEQNO INTEGER NOT NULL);
CREATE TABLE menu_tree (menu_id INTEGER NOT NULL, parent_id INTEGER NOT NULL, menu_caption TEXT);
CREATE TEMP TABLE items (id, parent, text, seqno);
INSERT INTO items VALUES
  (2, 0, 'Back\slash', 2),
  (6, 1, NULL, 2),
  (1, 0, 'Plain', 1),
  (4, 3, 'New' || char(10) || 'line' || char(13) || char(10), 1),
  (3, 1, 'Tab' || char(9) || 'here', 1),
  (5, 2, 'Ünïcödé', 1);
INSERT INTO MENU SELECT id, parent, text, seqno FROM items;
INSERT INTO menu_tree SELECT id, parent, text FROM items;
)sql";

// Tab-separated depth, id, parent and text, in depth-first order with each parent before its
// children. Item 4 has depth 2 because its chain is 4, 3, 1. The text's own backslash, tab, line
// feed and carriage return come out as two-character escapes, so an item stays on one line, and
// the NULL text of item 6 leaves its last field empty. The rows go in as 2, 6, 1, 4, 3, 5, so
// insertion order cannot pass for the right one. Sibling order by SEQNO and by id agree (1 before
// 2, 3 before 6), which lets a single text serve both layouts.
const char* const kOddDump = "0\t1\t0\tPlain\n"
                             "1\t3\t1\tTab\\there\n"
                             "2\t4\t3\tNew\\nline\\r\\n\n"
                             "1\t6\t1\t\n"
                             "0\t2\t0\tBack\\\\slash\n"
                             "1\t5\t2\tÜnïcödé\n";

// Milliseconds with their unit, not the window's text (where 00:00:00.30
// is 30 ms).
const std::regex kTimeLine(R"(\d+(\.\d+)? ms)");

// GoogleTest builds a new fixture object for each test, so every test and every parameter gets its
// own folder and a fresh menu.mdb; tables added by one test are not seen by another.
class LoadCommand : public testing::Test {
protected:
    void SetUp() override { ExecSql(dir.Path("menu.mdb"), kOddMenu); }
    TempDir dir;
};

// One combination of table layout and load method, passed on as the values of --menu and --method;
// view adds the --view flag, which must leave the output unchanged.
struct LoadCase {
    const char* menu;
    const char* method;
    bool view;
};

// WithParamInterface is mixed in rather than deriving from TestWithParam, because LoadCommand
// already brings in testing::Test and a second copy of that base would not work.
class LoadDump : public LoadCommand, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadDump, PrintsTreeTimeAndCount)
{
    const LoadCase& c = GetParam();
    // A vector rather than a fixed list, because --view is appended only for some of the cases.
    std::vector<std::string> args{"load", "--menu", c.menu, "--method", c.method, "--dump"};
    if (c.view)
        args.push_back("--view");
    // No --database: menu.mdb in the working directory, as in the window.
    const CliResult result = RunCli(args, dir.Dir());
    // ASSERT stops the test here, so a failed run shows the program's error text instead of a
    // string of mismatches in empty output.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = SplitLines(result.out);
    // Six dump lines, then the time at index 6 and the count at index 7. This has to be an ASSERT,
    // since the checks below index the vector without testing its size.
    ASSERT_EQ(lines.size(), 8u) << result.out;
    // Only the leading part is compared as raw text, because the time line that follows differs
    // from run to run. Comparing bytes rather than split lines also covers the line ends of the
    // dump.
    EXPECT_EQ(result.out.substr(0, std::string(kOddDump).size()), kOddDump);
    // regex_match must cover the whole line, so stray text before or after the time fails.
    EXPECT_TRUE(std::regex_match(lines[6], kTimeLine)) << lines[6];
    EXPECT_EQ(lines[7], "6 menu items added.");
}

// All eight pairs of layout and method run without --view; two more pairs, one from each layout,
// repeat with it against the same expected text.
INSTANTIATE_TEST_SUITE_P(EveryPair, LoadDump,
                         testing::Values(LoadCase{"simple", "1", false}, LoadCase{"simple", "2", false},
                                         LoadCase{"simple", "3", false}, LoadCase{"simple", "4", false},
                                         LoadCase{"complex", "1", false}, LoadCase{"complex", "2", false},
                                         LoadCase{"complex", "3", false}, LoadCase{"complex", "4", false},
                                         LoadCase{"simple", "1", true}, LoadCase{"complex", "4", true}));

// The same items in a table of the user's own, a NULL parent at the top
// level: each method prints the built-in layout's tree, and bench loads it.
TEST_F(LoadCommand, AUserTableLoadsAsTheBuiltInOne)
{
    // Adds a third table to the menu.mdb that SetUp filled. NULLIF turns parent 0 into NULL, so
    // items 1 and 2 become top-level rows that only --top-level null can find. The spaces in the
    // table and id column names mean the load works only if they are quoted in its SQL. Using
    // menu_id as pos gives the same sibling order as SEQNO.
    ExecSql(dir.Path("menu.mdb"), "CREATE TABLE \"Nav Items\" (\"Item Id\", up, Label, pos);"
                                  "INSERT INTO \"Nav Items\" SELECT menu_id, NULLIF(parent_id, 0), menu_caption, menu_id "
                                  "FROM menu_tree;");
    // The fifth value, recursive, is a method that the built-in layout cases above do not run; it
    // has to give the same tree.
    for (const char* method : {"1", "2", "3", "4", "recursive"}) {
        const CliResult result = RunCli({"load", "--table", "Nav Items", "--id", "Item Id", "--parent", "up", "--text",
                                         "Label", "--order", "pos", "--top-level", "null", "--method", method, "--dump"},
                                        dir.Dir());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The expected text shows parent 0 for items 1 and 2, so a top-level item whose stored
        // parent is NULL must still be printed with 0.
        EXPECT_EQ(result.out.substr(0, std::string(kOddDump).size()), kOddDump) << method;
    }
    // One run and no warm-up keep this short: the test looks at which rows are printed, not at
    // their times.
    const CliResult bench = RunCli({"bench", "--table", "Nav Items", "--id", "Item Id", "--parent", "up", "--text",
                                    "Label", "--top-level", "null", "--runs", "1", "--warmup", "0", "--format", "csv"},
                                   dir.Dir());
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    const std::vector<std::string> rows = SplitLines(bench.out);
    ASSERT_EQ(rows.size(), 8u) << bench.out; // a header, the floor, four methods, expand and recursive
    // Starts at 1 to skip the header. rfind with position 0 is a starts-with test, so the first
    // CSV field must be exactly the table name.
    for (size_t r = 1; r < rows.size(); ++r)
        EXPECT_EQ(rows[r].rfind("Nav Items,", 0), 0u) << rows[r];
}

TEST_F(LoadCommand, StatsLineCarriesCountersAndPhases)
{
    // Without --dump the output shrinks to three lines: time, count and statistics. The database
    // is named explicitly here, relative to the working directory.
    const CliResult result = RunCli({"load", "--database", "menu.mdb", "--menu", "simple", "--method", "1", "--stats"}, dir.Dir());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = SplitLines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[1], "6 menu items added.");
    const std::string& stats = lines[2];
    EXPECT_EQ(stats.rfind("stats: ", 0), 0u) << stats;
    // Method 1 runs the top-level statement, one children statement per item
    // and the count of the rows.
    EXPECT_NE(stats.find(" queries=8 "), std::string::npos) << stats;
    // Only the presence of each key is checked, as the timings vary. The space put before the key
    // makes it match a whole name, not the tail of a longer one.
    for (const char* key : {"passes=", "searches=", "visits=", "candidate_hits=", "open_ms=", "clear_ms=",
                            "top_level_ms=", "list_ms=", "placing_ms=", "release_ms=", "expand_ms=", "repaint_ms=",
                            "close_ms="})
        EXPECT_NE(stats.find(std::string(" ") + key), std::string::npos) << key << " missing in " << stats;
}

// Rows no method places: an orphan and its child (read by methods 2 to 4,
// never reached by method 1's statements), a negative and a NULL parent (read
// by none). The count stays what was added; a line after it says how many
// rows were left out and, where the method read them, which.
TEST(LoadStatsLine, CountsTheRowsReadButNeverPlaced)
{
    // Uses its own folder instead of the LoadCommand fixture, because the only database it needs
    // is orphans.db.
    TempDir dir;
    // Rows 1 and 2 form the tree, giving 2 items added. Row 3 names parent 99, which no row has,
    // and row 4 hangs below row 3, so these two are the ones left out. Rows 5 and 6 appear in
    // neither number. The columns lack NOT NULL so that row 6 can be stored.
    ExecSql(dir.Path("orphans.db"), R"sql(
CREATE TABLE menu_tree (menu_id INTEGER, parent_id INTEGER, menu_caption TEXT);
INSERT INTO menu_tree VALUES (1, 0, 'Top'), (2, 1, 'Child'), (3, 99, 'Orphan'), (4, 3, 'Orphan''s child'),
                             (5, -1, 'Negative'), (6, NULL, 'Null');
)sql");
    const std::string leftOut = "2 rows were left out (no parent in the menu, or in a cycle)";
    for (const char* method : {"1", "2", "3", "4"}) {
        const CliResult result =
            RunCli({"load", "--database", "orphans.db", "--menu", "complex", "--method", method, "--stats"}, dir.Dir());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<std::string> lines = SplitLines(result.out);
        // The left-out line comes between the count and the statistics, which makes four lines
        // instead of the three of a load that places everything.
        ASSERT_EQ(lines.size(), 4u) << result.out;
        EXPECT_EQ(lines[1], "2 menu items added.") << method;
        // Method 1 gets the bare sentence, since its statements never fetch rows 3 and 4 and it
        // cannot name them; the other methods must add the ids.
        EXPECT_EQ(lines[2], *method == '1' ? leftOut : leftOut + ": ids 3, 4") << method;
        // The spaces on both sides pin the whole value, so 20 or 21 would not match.
        EXPECT_NE(lines[3].find(" unplaced=2 "), std::string::npos) << "method " << method << ": " << lines[3];
    }
    const CliResult bench = RunCli({"bench", "--database", "orphans.db", "--menu", "complex", "--runs", "1", "--warmup",
                                    "0", "--format", "csv"}, dir.Dir());
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    // Splits at every comma and knows nothing of quoting, so it suits only rows whose fields
    // contain no comma. It starts with one empty field, so "a,,b" gives three fields and an empty
    // line gives one.
    const auto SplitFields = [](const std::string& line) {
        std::vector<std::string> fields(1);
        for (const char c : line) {
            if (c == ',')
                fields.emplace_back();
            else
                fields.back().push_back(c);
        }
        return fields;
    };
    const std::vector<std::string> rows = SplitLines(bench.out);
    // At least one row must follow the header; otherwise the loop below would check nothing and
    // still pass.
    ASSERT_GE(rows.size(), 2u) << bench.out;
    const std::vector<std::string> header = SplitFields(rows[0]);
    // The column is looked up by name, so the test survives columns being added or moved. If the
    // name is absent, find returns end and the index equals header.size(), which the next
    // assertion catches before the index is used.
    const auto column = std::find(header.begin(), header.end(), "unplaced") - header.begin();
    ASSERT_LT(static_cast<size_t>(column), header.size()) << rows[0];
    for (size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string> fields = SplitFields(rows[r]);
        // at() throws on a row shorter than the header, which GoogleTest reports as a failure
        // instead of reading past the end.
        EXPECT_EQ(fields.at(static_cast<size_t>(column)), "2") << rows[r];
    }
}

// One failing command line. Exit code 1 stands for a command that was understood but could not be
// carried out, 2 for a command line that was refused; the code also decides how err is compared.
struct ErrorCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits or underscores.
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string err; // whole standard error, or its start for usage errors
};

class LoadErrors : public testing::TestWithParam<ErrorCase> {};

// Expected only when the command line gave --database; with the default file the hint leaves that
// part out, so that case spells out its own text. It is a std::string so that a literal can be
// joined to it with +.
const std::string kTablesHint = "Run quorelly-cli tables with the same --database to list the tables that look like "
                                "menus, with the options that load each.\n";
// Shared by the load and makedb cases, which must refuse the same mistyped address with the same
// words.
const std::string kMistypedScheme = "quorelly-cli: Unknown scheme 'postgress://' (did you mean postgres://?); a data "
                                    "source begins with postgresql://, postgres://, mariadb://, mysql:// or odbc:, or "
                                    "names a file.\n";

TEST_P(LoadErrors, ExitCodeAndMessage)
{
    // Every case gets all the databases below, whichever it uses, so a new case needs only a row
    // in the table.
    TempDir dir;
    ExecSql(dir.Path("notables.mdb"), "CREATE TABLE other (x)");
    // Holds MENU but not menu_tree, so loading the complex layout without --database opens this
    // default file and then fails on the missing table.
    ExecSql(dir.Path("menu.mdb"), "CREATE TABLE MENU (MENU_ID INTEGER, PARENT_MENU_ID INTEGER, NAME TEXT, SEQNO INTEGER)");
    ExecSql(dir.Path("empty.mdb"), "CREATE TABLE menu_tree (menu_id INTEGER, parent_id INTEGER, menu_caption TEXT)");
    // Books and Music have parent 0 and none has NULL; this is where the "2 rows have 0" in the
    // TopLevelNullButZero message comes from.
    ExecSql(dir.Path("zero.mdb"), "CREATE TABLE categories (category_id INTEGER, parent_category_id INTEGER, name TEXT);"
                                  "INSERT INTO categories VALUES (1, 0, 'Books'), (2, 0, 'Music'), (3, 1, 'Poetry')");
    // Asserted because, without the FIFO, the Fifo case would be testing a missing file.
    ASSERT_EQ(::mkfifo(dir.Path("pipe.mdb").c_str(), 0600), 0);
    const ErrorCase& c = GetParam();
    const CliResult result = RunCli(c.args, dir.Dir());
    EXPECT_EQ(result.exitCode, c.exitCode);
    // Errors go to standard error only, so a script reading the output never takes a message for
    // data.
    EXPECT_EQ(result.out, "");
    // A refused command line prints its message and then the usage text. Only the start is
    // compared, so a case may stop partway through the message, as BadMethod does after "unknown
    // method '5'".
    if (c.exitCode == 2) {
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
        // The leading newline requires the usage text to begin a line of its own.
        EXPECT_NE(result.err.find("\nusage: quorelly-cli "), std::string::npos) << result.err;
    } else {
        // A missing file is named by its whole path, in the folder the command ran in.
        std::string expected = c.err;
        // The temporary folder's name is known only at run time, so the table holds the five
        // characters {dir} in its place. canonical resolves symbolic links, since the path of the
        // temporary folder may lead through one while the message shows the resolved path.
        if (const size_t at = expected.find("{dir}"); at != std::string::npos)
            expected.replace(at, 5, std::filesystem::canonical(dir.Root()).string());
        // Here the whole text must match, including the final newline and any hint line, so extra
        // output fails the case as well.
        EXPECT_EQ(result.err, expected);
    }
}

// The lambda at the end names each test after its case, so a failure shows up as, for example,
// Cases/LoadErrors.ExitCodeAndMessage/MissingFile rather than by index. Cases with exit code 1
// need their complete message; those with 2 need only its beginning. Where an option takes a list,
// the message names the bad entry alone: "1,-1" is reported as '-1'.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadErrors,
    testing::Values(
        // The window's error text: a full stop only after a letter or digit.
        ErrorCase{"MissingFile", {"load", "--database", "nope.mdb", "--menu", "simple", "--method", "1", "--dump"}, 1,
                  "quorelly-cli: Could not find file '{dir}/nope.mdb'\n"},
        // A built-in table the catalog lacks: where to look.
        ErrorCase{"MissingTable", {"load", "--database", "notables.mdb", "--menu", "simple", "--method", "2", "--dump"}, 1,
                  "quorelly-cli: no such table: MENU.\n" + kTablesHint},
        ErrorCase{"MissingTableOfTheDefaultFile", {"load", "--menu", "complex", "--method", "1"}, 1,
                  "quorelly-cli: no such table: menu_tree.\nRun quorelly-cli tables to list the tables that look like "
                  "menus, with the options that load each.\n"},
        ErrorCase{"BenchMissingTable", {"bench", "--database", "notables.mdb", "--runs", "1", "--warmup", "0"}, 1,
                  "quorelly-cli: no such table: MENU.\n" + kTablesHint},
        // A mistyped server URI is no file's name.
        ErrorCase{"MistypedScheme", {"load", "--database", "postgress://alice@localhost/menus", "--menu", "simple",
                                     "--method", "1"},
                  1, kMistypedScheme},
        ErrorCase{"MakeDbMistypedScheme", {"makedb", "--out", "postgress://alice@localhost/menus", "--items", "10"}, 1,
                  kMistypedScheme},
        // Refused at once: reading a FIFO would wait for a writer.
        ErrorCase{"Fifo", {"load", "--database", "pipe.mdb", "--menu", "simple", "--method", "1"}, 1,
                  "quorelly-cli: Cannot open database 'pipe.mdb': it is a FIFO, not a database file.\n"},
        ErrorCase{"MakeDbIntoMissingFolder", {"makedb", "--out", "missing/menu.db", "--items", "10"}, 1,
                  "quorelly-cli: Cannot create a temporary file beside 'missing/menu.db': No such file or directory.\n"},
        ErrorCase{"EmptyMenu", {"load", "--database", "empty.mdb", "--menu", "complex", "--method", "4", "--dump"}, 1,
                  "quorelly-cli: Invalid index.\n"
                  "no top-level item: no row of menu_tree has parent_id = 0; the table has no rows\n"},
        // 0 marks the top level, NULL was asked for: the next line says so.
        ErrorCase{"TopLevelNullButZero", {"load", "--database", "zero.mdb", "--table", "categories", "--id",
                                          "category_id", "--parent", "parent_category_id", "--text", "name",
                                          "--top-level", "null", "--method", "3"},
                  1, "quorelly-cli: Invalid index.\n"
                     "no top-level item: no row of \"categories\" has parent_category_id IS NULL; 2 rows have 0 "
                     "(--top-level zero)\n"},
        ErrorCase{"NoCommand", {}, 2, "quorelly-cli: no command given\n"},
        ErrorCase{"UnknownCommand", {"unload"}, 2, "quorelly-cli: unknown command 'unload'\n"},
        ErrorCase{"MissingMenu", {"load", "--method", "1"}, 2, "quorelly-cli: --menu or --table is required\n"},
        ErrorCase{"MenuAndTable", {"load", "--menu", "simple", "--table", "t", "--id", "a", "--parent", "b", "--text",
                                   "c", "--method", "1"},
                  2, "quorelly-cli: --menu and --table both say which table is read; give one\n"},
        ErrorCase{"TableWithoutText", {"load", "--table", "t", "--id", "a", "--parent", "b", "--method", "1"}, 2,
                  "quorelly-cli: --table needs --text\n"},
        ErrorCase{"ColumnWithoutTable", {"bench", "--order", "pos"}, 2, "quorelly-cli: --order only goes with --table\n"},
        ErrorCase{"BadTopLevel", {"load", "--table", "t", "--id", "a", "--parent", "b", "--text", "c", "--top-level",
                                  "none", "--method", "1"},
                  2, "quorelly-cli: unknown top level 'none'"},
        ErrorCase{"TableAndSizes", {"bench", "--sizes", "10", "--table", "t", "--id", "a", "--parent", "b", "--text", "c"},
                  2, "quorelly-cli: --sizes generates menus in the built-in tables; it does not go with --table\n"},
        ErrorCase{"WrongColumn", {"load", "--database", "empty.mdb", "--table", "menu_tree", "--id", "menu_id", "--parent",
                                  "parent_id", "--text", "title", "--method", "1"},
                  1, "quorelly-cli: column \"title\" not found in \"menu_tree\"; it has: menu_id, parent_id, menu_caption.\n"},
        ErrorCase{"BadMethod", {"load", "--menu", "simple", "--method", "5"}, 2, "quorelly-cli: unknown method '5'"},
        ErrorCase{"BadMenu", {"load", "--menu=tree", "--method", "1"}, 2, "quorelly-cli: unknown menu type 'tree'"},
        ErrorCase{"UnknownOption", {"load", "--menu", "simple", "--method", "1", "--fast"}, 2,
                  "quorelly-cli: unknown option '--fast'\n"},
        ErrorCase{"ValueMissing", {"load", "--menu", "simple", "--method"}, 2, "quorelly-cli: missing value after '--method'\n"},
        ErrorCase{"FlagWithValue", {"load", "--menu", "simple", "--method", "1", "--dump=yes"}, 2,
                  "quorelly-cli: unexpected value after '--dump'\n"},
        ErrorCase{"UnknownShortOption", {"load", "-x", "--menu", "simple", "--method", "1"}, 2,
                  "quorelly-cli: unknown option '-x'\n"},
        ErrorCase{"ExtraArgument", {"load", "--menu", "simple", "--method", "1", "menu.mdb"}, 2,
                  "quorelly-cli: unexpected argument 'menu.mdb'\n"},
        ErrorCase{"OptionBeforeCommand", {"--runs", "3", "bench"}, 2, "quorelly-cli: unknown option '--runs'\n"},
        ErrorCase{"HelpOfUnknownCommand", {"help", "unload"}, 2, "quorelly-cli: unknown command 'unload'\n"},
        ErrorCase{"VersionOfCommand", {"bench", "--version"}, 2, "quorelly-cli: unknown option '--version'\n"},
        ErrorCase{"ZeroRuns", {"bench", "--runs", "0"}, 2, "quorelly-cli: --runs wants a whole number from 1"},
        ErrorCase{"PlotType", {"bench", "--sizes", "10", "--plot", "chart.pdf"}, 2, "quorelly-cli: --plot wants a file name"},
        ErrorCase{"SizesWithAFile", {"bench", "--sizes", "10", "--database", "menu.db"}, 2,
                  "quorelly-cli: --sizes generates its databases; --database with it names a server, not a file\n"},
        ErrorCase{"ShapeWithoutSizes", {"bench", "--shape", "deep"}, 2, "quorelly-cli: --shape only goes with --sizes\n"},
        ErrorCase{"RttWithAFile", {"bench", "--rtt", "1"}, 2,
                  "quorelly-cli: --rtt relays a server's connections; --database must name a server URI\n"},
        ErrorCase{"RttNegative", {"bench", "--database", "postgresql://h/d", "--rtt", "1,-1"}, 2,
                  "quorelly-cli: --rtt wants milliseconds from 0 to 10000, not '-1'\n"},
        ErrorCase{"RttAndEstimate", {"bench", "--database", "postgresql://h/d", "--rtt", "1", "--estimate-rtt", "5"}, 2,
                  "quorelly-cli: --estimate-rtt prints estimates only; it does not go with --rtt\n"},
        ErrorCase{"MakeDbWithoutOut", {"makedb", "--items", "10"}, 2, "quorelly-cli: --out is required\n"},
        ErrorCase{"BadShape", {"makedb", "--out", "x.db", "--items", "10", "--shape", "round"}, 2,
                  "quorelly-cli: unknown shape 'round'"}),
    [](const testing::TestParamInfo<ErrorCase>& p) { return std::string(p.param.name); });

} // namespace

} // namespace quorelly
