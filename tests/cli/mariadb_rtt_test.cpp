// The bench through its delaying relay against the suite's MariaDB server
// over TCP, and the URIs the relay refuses.
#include "tests/cli/CliProcess.h"

#include "tests/support/MariaTestServer.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

namespace quorelly {

namespace {

const MariaTestServer& Server() { return MariaTestServer::Shared(); }

class MariaDBRoundTrips : public testing::Test {
protected:
    TestDb db{std::string("SELECT 1"), MariaDBBackend()};
    std::string uri = Server().TcpUri("quorelly", Server().password, db.Schema());
    TempDir dir;

    CliResult Run(const std::vector<std::string>& args) const
    {
        CliResult result = RunCli(args, dir.Dir());
        EXPECT_EQ(result.out.find(Server().password), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find(Server().password), std::string::npos) << result.err;
        return result;
    }
};

// At 1 ms, 100 items cost method 1 a statement each; method 4 reads them
// with two.
TEST_F(MariaDBRoundTrips, MethodOnePaysARoundTripPerItem)
{
    ASSERT_EQ(Run({"makedb", "--out", uri, "--items", "100"}).exitCode, 0);
    const CliResult bench = Run({"bench", "--database", uri, "--rtt", "1", "--menu", "complex", "--method", "1,4",
                                 "--runs", "1", "--warmup", "0", "--format", "csv"});
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    std::map<std::string, std::map<std::string, std::string>> byRtt;
    for (const auto& row : CsvRows(bench.out)) {
        EXPECT_EQ(row.at("items"), "100");
        byRtt[row.at("rtt_ms") + " " + row.at("method")] = row;
    }
    ASSERT_EQ(byRtt.size(), 6u) << bench.out; // floor, 1 and 4 at 0 and at 1 ms
    const auto number = [&](const char* key, const char* column) { return std::stod(byRtt.at(key).at(column)); };
    EXPECT_GE(number("1.000 1", "median_ms"), 100 * 1.0);
    EXPECT_GE(number("1.000 1", "round_trips"), 101);
    EXPECT_LE(number("1.000 4", "round_trips"), 20);
    // The bench's figure is the relayed statement less the same statement
    // straight to the server, which a busy moment may slow: a relay that
    // added nothing would show 0. That the round trip is paid in full is the
    // median's check above, and the relay test's.
    EXPECT_GE(number("1.000 1", "measured_rtt_ms"), 0.5) << bench.err;
}

// A relay on a TCP port in front of a socket the server trusts would let
// any local user in; the client library takes no host, and localhost, as
// its socket.
TEST_F(MariaDBRoundTrips, RefusesAServerReachedThroughASocket)
{
    const std::string port = std::to_string(Server().port);
    for (const std::string& source :
         {Server().SocketUri("quorelly", Server().password, db.Schema()),
          "mariadb://quorelly:" + Server().password + "@localhost:" + port + "/" + db.Schema(),
          "mysql://quorelly:" + Server().password + "@LocalHost/" + db.Schema(),
          "mariadb://quorelly:" + Server().password + "@127.0.0.1:" + port + "/" + db.Schema() + "?socket=" + Server().Socket()}) {
        const CliResult refused = Run({"bench", "--database", source, "--rtt", "1", "--runs", "1"});
        EXPECT_EQ(refused.exitCode, 1) << source;
        EXPECT_NE(refused.err.find("goes through a Unix socket"), std::string::npos) << refused.err;
    }
}

} // namespace

} // namespace quorelly
