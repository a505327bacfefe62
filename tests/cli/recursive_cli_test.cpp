// The command line's recursive strategy: the tree method 2 builds, and the
// line that says a database has no recursive statements.
#include "tests/cli/CliProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace quorelly {

namespace {

TEST(RecursiveCli, DumpEqualsMethod2s)
{
    TempDir dir;
    // Both menus of this one file serve all the loads below, so a difference between two dumps
    // comes from the strategy and not from the data.
    ASSERT_EQ(
        RunCli({"makedb", "--out", "menu.db", "--items", "500", "--shape", "random", "--shuffle-ids"}, dir.Dir()).exitCode,
        0);
    for (const char* menu : {"simple", "complex"}) {
        const CliResult two = RunCli({"load", "--database", "menu.db", "--menu", menu, "--method", "2", "--dump"},
                                     dir.Dir());
        const CliResult recursive = RunCli(
            {"load", "--database", "menu.db", "--menu", menu, "--method", "recursive", "--dump"}, dir.Dir());
        ASSERT_EQ(recursive.exitCode, 0) << recursive.err;
        // Equality alone would also hold for two empty dumps. With 500 lines required here, the
        // next check fails too if method 2 printed no tree.
        EXPECT_EQ(SplitLines(TreeOf(recursive.out)).size(), 500u) << menu;
        EXPECT_EQ(TreeOf(recursive.out), TreeOf(two.out)) << menu;
        EXPECT_NE(recursive.out.find("500 menu items added."), std::string::npos) << recursive.out;
    }
    const CliResult csv = RunCli(
        {"load", "--database", "menu.db", "--menu", "complex", "--method", "recursive", "--format", "csv"}, dir.Dir());
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const auto rows = CsvRows(csv.out);
    // A load reports the one strategy it ran, without the floor row a bench adds.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("method"), "recursive");
    EXPECT_EQ(rows[0].at("items"), "500");
}

TEST(RecursiveCli, AccessFilesSayTheyHaveNoRecursiveStatements)
{
    TempDir dir;
    const std::string access = QUORELLY_ACCESS_SAMPLE;
    const CliResult load = RunCli({"load", "--database", access, "--menu", "simple", "--method", "recursive", "--dump"},
                                  dir.Dir());
    // The only strategy asked for cannot run, so the load fails and prints nothing, even with
    // --dump.
    EXPECT_EQ(load.exitCode, 1);
    EXPECT_EQ(load.out, "");
    EXPECT_EQ(load.err, "quorelly-cli: recursive: Access databases have no recursive statements.\n");

    // The bench measures the rest and says once what it left out.
    const CliResult bench = RunCli(
        {"bench", "--database", access, "--method", "2,recursive", "--runs", "1", "--warmup", "0", "--format", "csv"},
        dir.Dir());
    // Here method 2 can still run, so leaving one strategy out is not a failure.
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    std::vector<std::string> pairs;
    for (const auto& row : CsvRows(bench.out))
        pairs.push_back(row.at("menu") + " " + row.at("method"));
    // Without --menu the bench takes both layouts, each with its floor first, and recursive is
    // missing from both.
    EXPECT_EQ(pairs, (std::vector<std::string>{"simple floor", "simple 2", "complex floor", "complex 2"}));
    // Comparing the whole text, rather than searching in it, proves that the line comes once and
    // not once per layout.
    EXPECT_EQ(bench.err, "quorelly-cli: recursive left out: Access databases have no recursive statements\n");
}

} // namespace

} // namespace quorelly
