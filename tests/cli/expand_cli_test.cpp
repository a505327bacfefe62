// The command line's expand strategy: every node opened, the tree method 1
// builds; and the bench's figures of what a user opening nodes waits for,
// counted in statements.
#include "tests/cli/CliProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace quorelly {

namespace {

class ExpandCli : public testing::Test {
protected:
    void SetUp() override
    {
        // 1 and 2 at the top; 3 and 4 under 1; 5 and 6 under 2; a second 3
        // under 6 and a cycle (7, 8) apart from the menu.
        ExecSql(dir.Path("nav.db"), "CREATE TABLE nav (id INTEGER, parent INTEGER, title TEXT);"
                                    "INSERT INTO nav VALUES (1, 0, 'A'), (2, 0, 'B'), (3, 1, 'A1'), (4, 3, 'A11'),"
                                    " (5, 2, 'B1'), (6, 2, 'B2'), (3, 6, 'B21'), (7, 8, 'C'), (8, 7, 'D');");
    }
    std::vector<std::string> Load(const char* method) const
    {
        return {"load", "--database", "nav.db", "--table", "nav", "--id", "id", "--parent", "parent", "--text", "title",
                "--method", method, "--dump"};
    }
    TempDir dir;
};

TEST_F(ExpandCli, EveryNodeOpenedIsMethod1sTree)
{
    ASSERT_EQ(
        RunCli({"makedb", "--out", "menu.db", "--items", "500", "--shape", "random", "--shuffle-ids"}, dir.Dir()).exitCode,
        0);
    for (const char* menu : {"simple", "complex"}) {
        const CliResult one = RunCli({"load", "--database", "menu.db", "--menu", menu, "--method", "1", "--dump"},
                                     dir.Dir());
        const CliResult expand = RunCli({"load", "--database", "menu.db", "--menu", menu, "--method", "expand", "--dump"},
                                        dir.Dir());
        ASSERT_EQ(expand.exitCode, 0) << expand.err;
        EXPECT_EQ(SplitLines(TreeOf(expand.out)).size(), 500u) << menu;
        EXPECT_EQ(TreeOf(expand.out), TreeOf(one.out)) << menu;
    }
    // A duplicate id and a cycle: what method 1 does, expand does.
    const CliResult one = RunCli(Load("1"), dir.Dir());
    const CliResult expand = RunCli(Load("expand"), dir.Dir());
    ASSERT_EQ(expand.exitCode, 0) << expand.err;
    EXPECT_EQ(TreeOf(expand.out), TreeOf(one.out));
    EXPECT_NE(expand.out.find("2 rows were left out"), std::string::npos) << expand.out;
}

TEST_F(ExpandCli, BenchCountsTheFirstPictureAndEachOpen)
{
    const CliResult bench = RunCli({"bench", "--database", "nav.db", "--table", "nav", "--id", "id", "--parent",
                                    "parent", "--text", "title", "--method", "1,expand", "--runs", "2", "--warmup", "0",
                                    "--format", "csv"},
                                   dir.Dir());
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    const auto rows = CsvRows(bench.out);
    ASSERT_EQ(rows.size(), 3u) << bench.out;
    EXPECT_EQ(rows[1].at("method"), "1");
    EXPECT_EQ(rows[1].at("first_picture_ms"), "");
    const auto& expand = rows[2];
    EXPECT_EQ(expand.at("method"), "expand");
    // The top level, then 1, 3 and 4 opened: four statements. Then 2, 5, 6,
    // the second 3 and the 4 under it opened one by one; and the count of
    // the rows never reached.
    EXPECT_EQ(expand.at("first_picture_queries"), "4");
    EXPECT_EQ(expand.at("nodes_opened"), "5");
    EXPECT_EQ(expand.at("queries"), rows[1].at("queries"));
    EXPECT_EQ(expand.at("queries"), "10");
    EXPECT_EQ(expand.at("tree"), rows[1].at("tree"));
}

} // namespace

} // namespace quorelly
