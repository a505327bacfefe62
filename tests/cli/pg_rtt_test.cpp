// The bench's relay against the suite's PostgreSQL server with the password
// in a password file, which the relay must read for the server's own port.
// What every server shares is in server_rtt_test.cpp.
#include "tests/cli/CliProcess.h"

#include "tests/support/PgTestServer.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorelly {

namespace {

const PgTestServer& Server() { return PgTestServer::Shared(); }

class PostgreSQLRoundTrips : public testing::Test {
protected:
    TestDb db{std::string("SELECT 1"), PostgreSQLBackend()};
    std::string uri = Server().TcpUri("quorelly", Server().password, "options=-csearch_path%3D" + db.Schema());
    TempDir dir;

    CliResult Run(const std::vector<std::string>& args) const
    {
        CliResult result = RunCli(args, dir.Dir());
        EXPECT_EQ(result.out.find(Server().password), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find(Server().password), std::string::npos) << result.err;
        return result;
    }
};

// The password in a password file, as the README advises: the relay's port
// is not the server's, so the server's own line must be found for it. A
// line for the same host on another port comes first.
TEST_F(PostgreSQLRoundTrips, FindsThePasswordFileLineOfTheServerItself)
{
    ASSERT_EQ(Run({"makedb", "--out", uri, "--items", "50"}).exitCode, 0);
    const std::string passfile = dir.Path("pgpass");
    std::ofstream(passfile) << "# the suite's server\n"
                            << "127.0.0.1:" << Server().port + 1 << ":*:quorelly:not-this-one\n"
                            << "127.0.0.1:" << Server().port << ":postgres:quorelly:" << Server().password << "\n";
    std::filesystem::permissions(passfile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ProcessSettings settings;
    settings.workDir = dir.Dir();
    settings.unset = {"PGPASSWORD"};
    settings.set = {{"PGPASSFILE", passfile}};
    const std::string withoutPassword = Server().TcpUri("quorelly", "", "options=-csearch_path%3D" + db.Schema());
    const CliResult bench = RunProcess({QUORELLY_CLI_PATH, "bench", "--database", withoutPassword, "--rtt", "1", "--menu",
                                        "complex", "--method", "4", "--runs", "1", "--warmup", "0", "--format", "csv"},
                                       settings);
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    EXPECT_EQ(CsvRows(bench.out).size(), 4u) << bench.out; // floor and method 4 at 0 and at 1 ms
    EXPECT_EQ(bench.out.find(Server().password), std::string::npos);
    EXPECT_EQ(bench.err.find(Server().password), std::string::npos);
}

} // namespace

} // namespace quorelly
