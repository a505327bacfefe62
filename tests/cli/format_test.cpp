// --format on every command: JSON that parses and carries the data source
// (without its password), the version and the machine; CSV and Markdown
// tables; errors in JSON on standard output as well as on standard error.
#include "tests/cli/CliProcess.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TestBackends.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>

namespace quorelly {

namespace {

// Runs the command-line program with --format json, csv or markdown and checks what reaches
// standard output, standard error and the exit status. The fixture builds a small menu.db in its
// own directory, and its tests run the program there, so the relative file names resolve and come
// back as the data source. JSON output goes through Parsed, which has two independent parsers
// accept it, and then usually through ExpectHeader for the fields the commands share; CSV and
// Markdown are compared by line or by column name. The last test stands apart from the fixture and
// loads from a PostgreSQL server.
class Formats : public testing::Test {
protected:
    // The counts in the tests follow from these ten rows: nine are reached from parent 0, and id
    // 10, whose parent 99 does not exist, is the one left unplaced. The first title holds a comma,
    // quotes and a pipe, so CSV and Markdown must both escape it. A new fixture object is made for
    // each test, so files a test adds do not reach the others.
    void SetUp() override
    {
        // Three top-level items with 2 children each, and a row whose parent
        // is not there.
        ExecSql(dir.Path("menu.db"), "CREATE TABLE nav (id INTEGER, parent INTEGER, title TEXT);"
                                     "INSERT INTO nav VALUES (1, 0, 'A, \"quoted\" | piped'), (2, 0, 'B'), (3, 0, 'C'),"
                                     " (4, 1, 'A1'), (5, 1, 'A2'), (6, 2, 'B1'), (7, 2, 'B2'), (8, 3, 'C1'),"
                                     " (9, 3, 'C2'), (10, 99, 'orphan');");
    }
    // Puts the extra options after a complete load of the nav table by method 2. The database name
    // is relative, so the result must be run with dir.Dir() as working directory.
    std::vector<std::string> Load(std::vector<std::string> more) const
    {
        std::vector<std::string> args{"load",     "--database", "menu.db", "--table", "nav",      "--id", "id",
                                      "--parent", "parent",     "--text",  "title",   "--method", "2"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    TempDir dir;
};

// What python's own parser makes of a document: it must take it whole.
void ExpectPythonParses(const std::string& json)
{
    TempDir scratch;
    const std::string path = scratch.Path("out.json");
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before python opens it.
    std::ofstream(path) << json;
    const ProcessResult parsed = RunProcess({"python3", "-m", "json.tool", path});
    EXPECT_EQ(parsed.exitCode, 0) << parsed.err << "\n" << json;
}

// Failures here do not stop the test: text that does not parse, or whose top level is not an
// object, comes back as an empty object. Lookups in it then give empty strings and zeros, and the
// caller's own checks fail without a crash.
QJsonObject Parsed(const std::string& json)
{
    ExpectPythonParses(json);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

QString Q(const char* text) { return QString::fromUtf8(text); }

// A missing key reads as an empty string or 0, so the processor name and the thread count are
// checked only for being there, as they differ between machines. The other fields must match
// exactly.
void ExpectHeader(const QJsonObject& json, const char* command, const char* dataSource)
{
    EXPECT_EQ(json.value(Q("command")).toString(), Q(command));
    EXPECT_EQ(json.value(Q("version")).toString(), Q(QUORELLY_PROJECT_VERSION));
    EXPECT_EQ(json.value(Q("data_source")).toString(), Q(dataSource));
    const QJsonObject machine = json.value(Q("machine")).toObject();
    EXPECT_FALSE(machine.value(Q("cpu")).toString().isEmpty());
    EXPECT_GT(machine.value(Q("threads")).toInt(), 0);
}

TEST_F(Formats, LoadGivesItsResultAndTheTreeInEachFormat)
{
    const CliResult json = RunCli(Load({"--format", "json", "--dump"}), dir.Dir());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.err, "");
    const QJsonObject load = Parsed(json.out);
    ExpectHeader(load, "load", "menu.db");
    // Three top-level items and six children; the orphan is counted under unplaced alone.
    EXPECT_EQ(load.value(Q("items")).toInt(), 9);
    EXPECT_EQ(load.value(Q("unplaced")).toInt(), 1);
    EXPECT_EQ(load.value(Q("unplaced_ids")).toArray(), QJsonArray({10}));
    EXPECT_EQ(load.value(Q("count_text")).toString(), Q("9 menu items added."));
    const QJsonArray tree = load.value(Q("tree")).toArray();
    ASSERT_EQ(tree.size(), 3);
    EXPECT_EQ(tree[0].toObject().value(Q("text")).toString(), Q("A, \"quoted\" | piped"));
    // The second top-level item is id 2, whose children are 6 and 7, so index 1 below is id 7.
    const QJsonArray children = tree[1].toObject().value(Q("children")).toArray();
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children[1].toObject().value(Q("id")).toInt(), 7);
    EXPECT_EQ(children[1].toObject().value(Q("parent_id")).toInt(), 2);
    // A leaf leaves the key out altogether; it does not carry an empty array.
    EXPECT_FALSE(children[1].toObject().contains(Q("children")));

    const CliResult csv = RunCli(Load({"--format", "csv"}), dir.Dir());
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const auto result = CsvRows(csv.out);
    // CsvRows takes the header as column names and does not count it, so a load without --dump
    // gives a single row.
    ASSERT_EQ(result.size(), 1u) << csv.out;
    EXPECT_EQ(result[0].at("items"), "9");
    EXPECT_EQ(result[0].at("unplaced"), "1");
    EXPECT_EQ(result[0].at("menu"), "nav");

    // The tree's rows: a text with a comma and quotes is quoted.
    const CliResult rows = RunCli(Load({"--format", "csv", "--dump"}), dir.Dir());
    ASSERT_EQ(rows.exitCode, 0) << rows.err;
    EXPECT_EQ(SplitLines(rows.out).at(0), "depth,id,parent_id,text");
    // The comma and quotes force the field into quotes, with each inner quote doubled. The pipe
    // means nothing in CSV and stays as it is.
    EXPECT_EQ(SplitLines(rows.out).at(1), "0,1,0,\"A, \"\"quoted\"\" | piped\"");
    // The header and nine placed items; the orphan gets no row.
    EXPECT_EQ(SplitLines(rows.out).size(), 10u);

    const CliResult markdown = RunCli(Load({"--format", "markdown", "--dump"}), dir.Dir());
    ASSERT_EQ(markdown.exitCode, 0) << markdown.err;
    const std::vector<std::string> lines = SplitLines(markdown.out);
    // The load's own table comes first, with its header and rule at 0 and 1, and the first row of
    // the tree stands at index 6.
    ASSERT_GE(lines.size(), 8u) << markdown.out;
    EXPECT_EQ(lines[0], "| data_source | menu | method | elapsed_ms | items | unplaced |");
    EXPECT_EQ(lines[1], "| --- | --- | --- | --- | --- | --- |");
    // An unescaped pipe would end the cell, so it gets a backslash; quotes need nothing in
    // Markdown.
    EXPECT_EQ(lines[6], "| 0 | 1 | 0 | A, \"quoted\" \\| piped |");
}

// The order matters: the first makedb writes gen.db, which both bench runs below read.
TEST_F(Formats, MakeDbAndBenchReportInJsonCsvAndMarkdown)
{
    const CliResult made = RunCli({"makedb", "--out", "gen.db", "--items", "30", "--format", "json"}, dir.Dir());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const QJsonObject report = Parsed(made.out);
    ExpectHeader(report, "makedb", "gen.db");
    EXPECT_EQ(report.value(Q("items")).toInt(), 30);
    EXPECT_EQ(report.value(Q("shuffled_ids")).toBool(), false);

    const CliResult bench = RunCli({"bench", "--database", "gen.db", "--runs", "3", "--warmup", "0", "--menu", "simple",
                                    "--method", "2,4", "--format", "json"},
                                   dir.Dir());
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    const QJsonObject benched = Parsed(bench.out);
    ExpectHeader(benched, "bench", "gen.db");
    const QJsonArray results = benched.value(Q("results")).toArray();
    // One more result than the two methods named on the command line.
    ASSERT_EQ(results.size(), 3);
    for (const auto& value : results) {
        const QJsonObject row = value.toObject();
        // hyperfine's names, in seconds, beside our milliseconds.
        const QJsonArray times = row.value(Q("times")).toArray();
        // One time for each of the three runs. This must hold before times[0] is read.
        ASSERT_EQ(times.size(), 3);
        double least = times[0].toDouble();
        for (const auto& time : times)
            least = std::min(least, time.toDouble());
        // The minimum is worked out again from the raw times, so the summary has to agree with the
        // list beside it.
        EXPECT_DOUBLE_EQ(row.value(Q("min")).toDouble(), least);
        // Seconds against milliseconds: 0.0021 times 1000 is 2.1. The tolerance of a thousandth of
        // a millisecond leaves room for rounding in either figure.
        EXPECT_NEAR(row.value(Q("median")).toDouble() * 1e3, row.value(Q("median_ms")).toDouble(), 1e-3);
        // These vary with the machine, so only their being numbers is checked.
        EXPECT_TRUE(row.value(Q("mean")).isDouble());
        EXPECT_TRUE(row.value(Q("stddev")).isDouble());
        EXPECT_EQ(row.value(Q("database")).toString(), Q("gen.db"));
    }

    for (const char* command : {"makedb", "bench"}) {
        // The conversion to std::string makes this compare the text; two char pointers would
        // compare addresses.
        std::vector<std::string> args = std::string(command) == "makedb"
                                            ? std::vector<std::string>{"makedb", "--out", "md.db", "--items", "5"}
                                            : std::vector<std::string>{"bench",  "--database", "gen.db",
                                                                       "--runs", "1",          "--warmup",
                                                                       "0",      "--menu",     "simple"};
        args.insert(args.end(), {"--format", "markdown"});
        const CliResult markdown = RunCli(args, dir.Dir());
        ASSERT_EQ(markdown.exitCode, 0) << markdown.err;
        const std::vector<std::string> lines = SplitLines(markdown.out);
        ASSERT_GE(lines.size(), 3u) << markdown.out;
        // A search from the end limited to position 0 finds only a match at the start. The second
        // line of a Markdown table is its rule.
        EXPECT_EQ(lines[1].rfind("| --- |", 0), 0u) << command << ": " << markdown.out;
    }
}

TEST_F(Formats, TablesGivesEachMenuWithItsOptionsAndCounts)
{
    const CliResult json = RunCli({"tables", "--database", "menu.db", "--format", "json"}, dir.Dir());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonObject tables = Parsed(json.out);
    ExpectHeader(tables, "tables", "menu.db");
    const QJsonArray found = tables.value(Q("tables")).toArray();
    ASSERT_EQ(found.size(), 1) << json.out;
    const QJsonObject nav = found[0].toObject();
    // The options can be pasted into a load. The top level is zero because three rows have parent
    // 0 and none has a null parent.
    EXPECT_EQ(nav.value(Q("options")).toString(), Q("--table nav --id id --parent parent --text title --top-level zero"));
    EXPECT_EQ(nav.value(Q("zero_parents")).toInt(), 3);
    EXPECT_EQ(nav.value(Q("null_parents")).toInt(), 0);
    // The key has to be there with a null value: a missing key reads as undefined, for which
    // isNull is false.
    EXPECT_TRUE(nav.value(Q("order")).isNull());

    const CliResult csv = RunCli({"tables", "--database", "menu.db", "--format", "csv"}, dir.Dir());
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const auto rows = CsvRows(csv.out);
    ASSERT_EQ(rows.size(), 1u) << csv.out;
    EXPECT_EQ(rows[0].at("top_level"), "zero");

    // None found: the rows are none, and why is said on standard error.
    ExecSql(dir.Path("notes.db"), "CREATE TABLE notes (body TEXT)");
    const CliResult none = RunCli({"tables", "--database", "notes.db", "--format", "csv"}, dir.Dir());
    ASSERT_EQ(none.exitCode, 0) << none.err;
    // The header is still written, so a reader of the CSV finds its columns even with no rows, and
    // the status stays 0.
    EXPECT_EQ(none.out, "table,id,parent,text,order,top_level,options,notes\n");
    EXPECT_NE(none.err.find("looks like a menu"), std::string::npos) << none.err;
    const CliResult noneJson = RunCli({"tables", "--database", "notes.db", "--format", "json"}, dir.Dir());
    const QJsonObject empty = Parsed(noneJson.out);
    EXPECT_TRUE(empty.value(Q("tables")).toArray().isEmpty());
    EXPECT_EQ(empty.value(Q("readable_tables")).toArray(), QJsonArray({Q("notes")}));
}

// Every command's error in JSON: an object on standard output, the message
// on standard error, the status kept.
TEST_F(Formats, ErrorsInJsonAreObjectsAndKeepTheirStatus)
{
    // The arguments leave out --format, which the loop adds. Status 2 goes with a wrong command
    // line, 1 with a command that fails while running.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // menu.db exists but holds only nav, so a bench of the built-in menus finds no MENU table.
    const Case cases[] = {
        {{"load", "--database", "missing.db", "--menu", "simple", "--method", "1"}, 1, "Could not find file"},
        {{"load", "--database", "menu.db", "--menu", "simple", "--method", "9"}, 2, "unknown method '9'"},
        {{"bench", "--database", "menu.db", "--runs", "1"}, 1, "no such table: MENU"},
        {{"makedb", "--out", "nodir/m.db", "--items", "5"}, 1, "Cannot create a temporary file beside"},
        {{"makedb", "--items", "5"}, 2, "--out is required"},
        {{"tables", "--database", "missing.db"}, 1, "Could not find file"},
        {{"load", "--bogus"}, 2, "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The format comes last, after the mistake: in load --bogus --format json the error must
        // still be written as JSON.
        args.insert(args.end(), {"--format", "json"});
        const CliResult result = RunCli(args, dir.Dir());
        EXPECT_EQ(result.exitCode, c.status) << args[0] << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Parsing the whole of standard output also shows that nothing but the object was printed
        // there.
        const QJsonObject error = Parsed(result.out);
        EXPECT_NE(error.value(Q("error")).toString().toStdString().find(c.message), std::string::npos) << result.out;
        EXPECT_EQ(error.value(Q("status")).toInt(), c.status) << result.out;
    }
}

TEST(FormatsOnAServer, JsonDescribesTheServerWithoutItsPassword)
{
    const PgTestServer& server = PgTestServer::Shared();
    const TestDb db(std::vector<MenuRow>{{1, 0, "Top"}, {2, 1, "Child"}}, PostgreSQLBackend());
    // %3D is an equals sign escaped for the URI, so the server receives -csearch_path=SCHEMA and
    // unqualified table names resolve to this test's own schema.
    const std::string uri = server.TcpUri("menu_reader", server.readerPassword, "options=-csearch_path%3D" + db.Schema());
    TempDir dir;
    const CliResult result = RunCli(
        {"load", "--database", uri, "--menu", "complex", "--method", "4", "--format", "json"}, dir.Dir());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The raw output is searched, not one field, so the password is noticed wherever it turns up.
    EXPECT_EQ(result.out.find(server.readerPassword), std::string::npos) << result.out;
    const QJsonObject load = Parsed(result.out);
    EXPECT_EQ(load.value(Q("items")).toInt(), 2);
    const QString described = load.value(Q("data_source")).toString();
    EXPECT_NE(described.indexOf(Q("user=menu_reader")), -1) << result.out;
    EXPECT_NE(described.indexOf(Q("host=127.0.0.1")), -1) << result.out;
}

} // namespace

} // namespace quorelly
