// Connections cut on purpose: a proxy between the loads and each server
// closes the connection, resets it, or stops passing anything on once the
// server has sent its k-th byte, for k from the login to past the last byte
// a load needs, for every strategy and layout. Every load ends with the
// exact tree or with a clear error naming the server, within the stall
// time, and the next load is exact.
#include "tests/support/CutConnections.h"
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

INSTANTIATE_TEST_SUITE_P(Servers, ServerFaults, testing::ValuesIn(ServerBackends()), BackendTestName());

} // namespace

} // namespace quorelly
