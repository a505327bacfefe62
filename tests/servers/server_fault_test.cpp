// Connections cut on purpose: a proxy between the loads and each server
// closes the connection, resets it, or stops passing anything on once the
// server has sent its k-th byte, for k from the login to past the last byte
// a load needs, for every strategy and layout. Every load ends with the
// exact tree or with a clear error naming the server, within the stall
// time, and the next load is exact.
#include "tests/support/CutConnections.h"
#include "tests/support/Process.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace quorelly {

namespace {

constexpr int kStallSeconds = 1;

std::string WithStallTime(const std::string& uri)
{
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + "stall_timeout=" + std::to_string(kStallSeconds);
}

class ServerFaults : public testing::TestWithParam<ServerBackend> {};

TEST_P(ServerFaults, ACutConnectionEndsInTheExactTreeOrAClearError)
{
    const ServerBackend backend = GetParam();
    // A stalled login ends at the client library's connect time: libpq's
    // from the environment, kept short here (the source's own is 10 s).
    ::setenv("PGCONNECT_TIMEOUT", "2", 1);
    const TestDb db(BalancedRows(40, 4), backend);
    const std::string reader = "menu_reader";
    const std::string password = backend->PasswordOf(reader);
    CutConnectionSetup setup;
    setup.serverPort = backend->Port();
    setup.sourceVia = [&](int port) { return WithStallTime(backend->TcpUriOnPort(db.Place(), reader, password, port)); };
    setup.direct = WithStallTime(backend->TcpUri(db.Place(), reader, password));
    setup.stallSeconds = kStallSeconds;
    setup.secret = password;
    setup.name = BackendName(backend);
    std::cout << RunCutConnectionTrials(setup);
}

// makedb into a server whose storage fills: the server's own words under
// the program's, and the menu and the tables as they were.
TEST_P(ServerFaults, MakedbOnAFullServerLeavesTheMenuAsItWas)
{
    const ServerBackend backend = GetParam();
    const std::unique_ptr<OwnServer> own = backend->StartOwnServerWithLittleRoom(100);
    const auto rows = [&] {
        return RunProcess({QUORELLY_CLI_PATH, "load", "--database", own->ReaderUri(), "--menu", "simple", "--method",
                           "4", "--dump", "--format", "csv"});
    };
    const ProcessResult before = rows();
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const std::string tables = own->Tables();

    // Some 20 MB in each table, more than there is room for.
    const ProcessResult written =
        RunProcess({QUORELLY_CLI_PATH, "makedb", "--out", own->WriterUri(), "--items", "400000", "--force"});
    EXPECT_EQ(written.exitCode, 1) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err.rfind("quorelly-cli: Cannot write the menu database '" + backend->WriterDescription(), 0), 0u)
        << written.err;
    EXPECT_NE(written.err.find(backend->StorageFull()), std::string::npos) << written.err;
    EXPECT_EQ(written.err.find(backend->PasswordOf("quorelly")), std::string::npos) << written.err;
    EXPECT_EQ(own->Tables(), tables);

    const ProcessResult after = rows();
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, before.out);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerFaults, testing::ValuesIn(ServerBackends()), BackendTestName());

} // namespace

} // namespace quorelly
