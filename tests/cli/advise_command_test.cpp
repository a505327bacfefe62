// advise on a file: its profile, the strategies measured, and statements
// that run as they are printed.
#include "tests/cli/CliProcess.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorelly {

namespace {

// Each test gets its own directory and a fresh menu.db. The program runs in that directory, which
// is why the arguments can name the file without a path.
class Advise : public testing::Test {
protected:
    void SetUp() override
    {
        // Two top-level items, a chain under the first, an orphan, a cycle.
        ExecSql(dir.Path("menu.db"), "CREATE TABLE nav (id INTEGER, parent INTEGER, title TEXT, pos INTEGER);"
                                     "INSERT INTO nav VALUES (1, 0, 'A', 1), (2, 0, 'B', 2), (3, 1, 'A1', 1),"
                                     " (4, 3, 'A11', 1), (5, 3, 'A12', 1), (6, 99, 'orphan', 1), (7, 8, 'C', 1),"
                                     " (8, 7, 'D', 1);");
    }
    // The options shared by the tests come first and a test's own follow. Two runs per strategy
    // keep the measuring short, since no test here checks a time.
    std::vector<std::string> Args(std::vector<std::string> more) const
    {
        std::vector<std::string> args{"advise", "--database", "menu.db", "--table", "nav", "--id", "id", "--parent",
                                      "parent", "--text", "title", "--order", "pos", "--runs", "2"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    TempDir dir;
};

TEST_F(Advise, ProfilesMeasuresAndGivesStatementsThatRun)
{
    const CliResult result = RunCli(Args({"--format", "json"}), dir.Dir());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
    ASSERT_FALSE(json.isEmpty()) << result.out;
    EXPECT_EQ(json.value("command").toString(), "advise");
    EXPECT_EQ(json.value("items").toInt(), 8);
    EXPECT_EQ(json.value("top_level").toInt(), 2);
    // The deepest path is 1, 3, 4, which makes three levels.
    EXPECT_EQ(json.value("depth_max").toInt(), 3);
    EXPECT_EQ(json.value("max_children").toInt(), 2);
    const QJsonObject unplaced = json.value("unplaced").toObject();
    // 6 names a parent that no row has, and 7 and 8 name each other, so three of the eight rows
    // are left out.
    EXPECT_EQ(unplaced.value("count").toInt(), 3);
    EXPECT_EQ(unplaced.value("orphans").toObject().value("ids").toArray(), QJsonArray({"6"}));
    EXPECT_EQ(unplaced.value("in_cycles").toObject().value("ids").toArray(), QJsonArray({"7", "8"}));
    // 4 and 5 both have pos 1 under parent 3. Other rows with pos 1 have different parents, so
    // they are no tie.
    EXPECT_EQ(json.value("equal_order_keys").toObject().value("ids").toArray(), QJsonArray({"4", "5"}));

    QStringList names;
    for (const QJsonValue strategy : json.value("strategies").toArray()) {
        names << strategy.toObject().value("name").toString();
        // Even the recursive strategy sends two: its own statement and the count of the rows.
        EXPECT_GE(strategy.toObject().value("statements").toInt(), 2);
    }
    // The lists are compared in order, so this fixes the order of the report as well as its
    // contents.
    EXPECT_EQ(names, QStringList({"1", "2", "3", "4", "expand", "recursive"}));

    const QJsonObject recommendation = json.value("recommendation").toObject();
    EXPECT_TRUE(names.contains(recommendation.value("strategy").toString())) << result.out;
    const QJsonArray statements = recommendation.value("statements").toArray();
    ASSERT_FALSE(statements.isEmpty());
    // Ready to paste: each runs on the database as printed; method 1's
    // children statement takes an id for its "?".
    for (const QJsonValue statement : statements) {
        // Only the first "?" is replaced. Id 1 exists and has a child, so the statement also finds
        // a row.
        std::string sql = statement.toString().toStdString();
        if (const size_t mark = sql.find('?'); mark != std::string::npos)
            sql.replace(mark, 1, "1");
        // A statement that SQLite cannot prepare fails the test through QueryRows's own
        // ADD_FAILURE. The file is opened read-only there, so a printed statement cannot change
        // the fixture.
        EXPECT_NO_THROW(QueryRows(dir.Path("menu.db"), sql)) << sql;
    }
}

TEST_F(Advise, TextAndMarkdownCarryTheAnswer)
{
    const CliResult text = RunCli(Args({}), dir.Dir());
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The leading newline and the spaces are part of the match, so this also fixes the
    // indentation: orphans stand one step below the total they belong to.
    EXPECT_NE(text.out.find("\n  left out:           3\n    orphans:          1 (6)\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nrecommendation: method "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("3 rows are left out by every strategy: 1 orphan (6); 2 in cycles (7, 8)."),
              std::string::npos)
        << text.out;
    const CliResult markdown = RunCli(Args({"--format", "markdown"}), dir.Dir());
    ASSERT_EQ(markdown.exitCode, 0) << markdown.err;
    for (const char* part : {"## Profile\n", "| - orphans | 1 (6) |", "## Strategies\n", "## Recommendation\n", "```sql\n"})
        EXPECT_NE(markdown.out.find(part), std::string::npos) << part << "\n" << markdown.out;
}

TEST_F(Advise, OptionsThatCannotHoldAreRefused)
{
    // Each case is added to options that are valid by themselves, so the refusal comes from the
    // added one. The database is a file, which is what rules out both round trip options.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--rtt", "5"}, "--rtt needs a server's --database"},
        {{"--estimate-rtt", "5"}, "--estimate-rtt needs a server's --database"},
        {{"--format", "csv"}, "advise writes text, json or markdown"},
    };
    for (const auto& c : cases) {
        const CliResult result = RunCli(Args(c.args), dir.Dir());
        EXPECT_EQ(result.exitCode, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // A refused command must leave standard output empty, so a script that reads it never
        // takes an error for a report.
        EXPECT_EQ(result.out, "");
    }
    // Args always supplies --table, so this call has to spell out its own arguments to leave it
    // off.
    const CliResult missing = RunCli({"advise", "--database", "menu.db"}, dir.Dir());
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("--menu or --table is required"), std::string::npos) << missing.err;
}

} // namespace

} // namespace quorelly
