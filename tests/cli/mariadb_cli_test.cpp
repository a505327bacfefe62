// The command line against the suite's MariaDB server where its SQL mode is
// its own: makedb under ANSI_QUOTES. What every server shares is in
// server_cli_test.cpp.
#include "tests/cli/CliProcess.h"

#include "tests/support/MariaTestServer.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

namespace quorelly {

namespace {

const MariaTestServer& Server() { return MariaTestServer::Shared(); }

// An empty database the commands write to and read from, as the account that
// may write, whose password must never show.
class MariaDBCommands : public testing::Test {
protected:
    TestDb db{std::string("SELECT 1"), MariaDBBackend()};
    std::string uri = Server().SocketUri("quorelly", Server().password, db.Schema());
    TempDir dir;

    std::string Rows(const std::string& sql) const { return MariaRows(Server().Admin(db.Schema()).get(), sql); }

    CliResult Run(const std::vector<std::string>& args) const
    {
        CliResult result = RunCli(args, dir.Dir());
        EXPECT_EQ(result.out.find(Server().password), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find(Server().password), std::string::npos) << result.err;
        return result;
    }
};

// Under ANSI_QUOTES, double quotes quote names and backticks still do:
// makedb quotes every name with backticks.
TEST_F(MariaDBCommands, MakeDbForceQuotesEveryNameUnderAnsiQuotes)
{
    ASSERT_EQ(Run({"makedb", "--out", uri, "--items", "120", "--fanout", "4"}).exitCode, 0);
    MariaExec(Server().Admin().get(), "SET GLOBAL sql_mode = CONCAT(@@GLOBAL.sql_mode, ',ANSI_QUOTES')");
    const CliResult forced = Run({"makedb", "--out", uri, "--items", "30", "--force"});
    MariaExec(Server().Admin().get(), "SET GLOBAL sql_mode = REPLACE(@@GLOBAL.sql_mode, 'ANSI_QUOTES', '')");
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM MENU), (SELECT count(*) FROM menu_tree)"), "30|30");
    EXPECT_EQ(Rows("SHOW TABLES"), "MENU\nmenu_tree");
    for (const char* menu : {"simple", "complex"}) {
        const CliResult load = Run({"load", "--database", uri, "--menu", menu, "--method", "1", "--dump"});
        ASSERT_EQ(load.exitCode, 0) << load.err;
        EXPECT_EQ(load.out.rfind("0\t1\t0\tItem 1\n1\t11\t1\tItem 11\n", 0), 0u) << load.out;
        EXPECT_NE(load.out.find("\n30 menu items added.\n"), std::string::npos);
    }
}

} // namespace

} // namespace quorelly
