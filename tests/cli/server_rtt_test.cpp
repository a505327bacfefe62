// The bench through its delaying relay, against each of the suite's servers
// over TCP: what a round trip costs each method, what the relay measured,
// the estimates built from the loopback run, and the URIs it refuses.
#include "tests/cli/CliProcess.h"

#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QFile>

namespace quorelly {

namespace {

class ServerRoundTrips : public testing::TestWithParam<ServerBackend> {
protected:
    ServerBackend backend = GetParam();
    TestDb db{std::string("SELECT 1"), backend};
    std::string password = backend->PasswordOf("quorelly");
    std::string uri = backend->TcpUri(db.Place(), "quorelly", password);
    TempDir dir;

    CliResult Run(const std::vector<std::string>& args) const
    {
        CliResult result = RunCli(args, dir.Dir());
        EXPECT_EQ(result.out.find(password), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find(password), std::string::npos) << result.err;
        return result;
    }
};

// At 1 ms, 1,000 items cost method 1 a statement each, so at least a second;
// method 4 reads them with two.
TEST_P(ServerRoundTrips, MethodOnePaysARoundTripPerItem)
{
    ASSERT_EQ(Run({"makedb", "--out", uri, "--items", "1000"}).exitCode, 0);
    const CliResult bench = Run({"bench", "--database", uri, "--rtt", "1", "--menu", "complex", "--method", "1,4",
                                 "--runs", "1", "--warmup", "0", "--format", "csv"});
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    const auto rows = CsvRows(bench.out);
    ASSERT_EQ(rows.size(), 6u) << bench.out; // floor, 1 and 4 at 0 and at 1 ms
    std::map<std::string, std::map<std::string, std::string>> byRtt;
    for (const auto& row : rows) {
        EXPECT_EQ(row.at("items"), "1000");
        byRtt[row.at("rtt_ms") + " " + row.at("method")] = row;
    }
    const auto number = [&](const char* key, const char* column) { return std::stod(byRtt.at(key).at(column)); };
    ASSERT_EQ(byRtt.size(), 6u) << bench.out;

    EXPECT_GE(number("1.000 1", "median_ms"), 1000 * 1.0) << bench.out;
    EXPECT_GE(number("1.000 1", "round_trips"), 1001) << bench.out;
    EXPECT_LE(number("1.000 4", "round_trips"), 20) << bench.out;
    // Counted, not timed: a busy moment can stretch method 4's connect past
    // a tenth of method 1's load, never its round trips.
    EXPECT_GE(number("1.000 1", "round_trips"), 50 * number("1.000 4", "round_trips")) << bench.out;
    // What the relay measured: its own accuracy is the relay test's; here,
    // through the server and beside other tests, only of the right size (it
    // is the relayed statement less the least direct one, which a busy
    // machine can only make larger: a relay that added nothing would show
    // about 0).
    EXPECT_GE(number("1.000 1", "measured_rtt_ms"), 0.5) << bench.out << bench.err;
    EXPECT_LT(number("1.000 1", "measured_rtt_ms"), 10.0) << bench.out << bench.err;
    // The estimate is the loopback run's time plus its round trips at 1 ms
    // each: counted, so a busy moment during either timed run cannot move
    // what is checked; the time through the relay is at least its round
    // trips.
    EXPECT_NEAR(number("1.000 1", "estimate_ms"),
                number("0.000 1", "median_ms") + number("0.000 1", "round_trips") * 1.0, 1e-3)
        << bench.out;
    EXPECT_GE(number("1.000 1", "median_ms"), number("1.000 1", "round_trips") * 1.0) << bench.out;
    EXPECT_EQ(number("0.000 1", "estimate_ms"), number("0.000 1", "median_ms"));

    const CliResult estimates = Run({"bench", "--database", uri, "--estimate-rtt", "50", "--menu", "complex",
                                     "--method", "1", "--runs", "1", "--warmup", "0", "--format", "csv"});
    ASSERT_EQ(estimates.exitCode, 0) << estimates.err;
    const auto estimated = CsvRows(estimates.out);
    ASSERT_EQ(estimated.size(), 2u) << estimates.out;
    EXPECT_EQ(estimated[1].at("method"), "1");
    EXPECT_EQ(estimated[1].at("rtt_ms"), "50.000");
    EXPECT_GE(std::stod(estimated[1].at("estimate_ms")), 1001 * 50.0);
}

TEST_P(ServerRoundTrips, TableShowsTimeAgainstRoundTripAndTheFastestMethod)
{
    ASSERT_EQ(Run({"makedb", "--out", uri, "--items", "100"}).exitCode, 0);
    const CliResult bench = Run(
        {"bench", "--database", uri, "--rtt", "0.5", "--runs", "1", "--warmup", "0", "--plot", "rtt.png"});
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    EXPECT_NE(bench.out.find("round trip: 0.500 ms asked, "), std::string::npos) << bench.out;
    EXPECT_NE(bench.out.find("median ms (estimate) against round trip: "), std::string::npos) << bench.out;
    for (const char* menu : {"simple", "complex"})
        EXPECT_NE(bench.out.find(std::string("\n") + menu + ": fastest at 0 ms "), std::string::npos) << bench.out;
    EXPECT_NE(bench.out.find("method 1 "), std::string::npos);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.Dir() + "/rtt.png")));
}

// A relay on a TCP port in front of a socket the server trusts would let
// any local user in.
TEST_P(ServerRoundTrips, RefusesAServerReachedThroughASocket)
{
    for (const std::string& source : backend->SocketForms(db.Place(), "quorelly", password)) {
        const CliResult refused = Run({"bench", "--database", source, "--rtt", "1", "--runs", "1"});
        EXPECT_EQ(refused.exitCode, 1) << source;
        EXPECT_NE(refused.err.find("goes through a Unix socket"), std::string::npos) << refused.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerRoundTrips, testing::ValuesIn(ServerBackends()), BackendTestName());

} // namespace

} // namespace quorelly
