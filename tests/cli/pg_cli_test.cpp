// The command line against the suite's PostgreSQL server where a stall is
// made its own way: a backend stopped in the middle of a load or of makedb's
// rows. What every server shares is in server_cli_test.cpp.
#include "tests/cli/CliProcess.h"

#include "tests/support/PgTestServer.h"
#include "tests/support/StallMessage.h"
#include "tests/support/StalledBackend.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace quorelly {

namespace {

const PgTestServer& Server() { return PgTestServer::Shared(); }

// An empty schema makedb writes to, as the superuser, whose URI carries a
// password that must never show.
class PostgreSQLCommands : public testing::Test {
protected:
    TestDb db{std::string("SELECT 1"), PostgreSQLBackend()};
    std::string uri = Server().SocketUri("quorelly", std::string("password=") + kUriSecret
                                                          + "&options=-csearch_path%3D" + db.Schema());
    TempDir dir;

    std::string Rows(const std::string& sql) const { return PgRows(Server().Admin(db.Schema()).get(), sql); }

    CliResult Run(const std::vector<std::string>& args) const
    {
        CliResult result = RunCli(args, dir.Dir());
        EXPECT_EQ(result.out.find(kUriSecret), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find(kUriSecret), std::string::npos) << result.err;
        return result;
    }
};

// The server process stopped in the middle of the load: the command ends
// with an error after the stall time instead of waiting for ever.
TEST(PostgreSQLStall, ALoadFromAServerThatStopsAnsweringEndsWithAnError)
{
    StalledBackend backend;
    TempDir dir;
    int pid = 0;
    std::thread stopper([&] { pid = backend.Stop(); });
    const CliResult result =
        RunCli({"load", "--database", backend.Uri("stall_timeout=1"), "--menu", "complex", "--method", "4"}, dir.Dir());
    stopper.join();
    ASSERT_NE(pid, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(IsStallError(result.err, PgTestServer::Shared().dir));
    EXPECT_LT(result.elapsed, std::chrono::seconds(20));
    backend.Resume();
    EXPECT_FALSE(backend.StillConnected());
}

// A backend stopped while makedb's rows stream to it takes nothing more:
// the send waits at most the stall time, and nothing is written.
TEST_F(PostgreSQLCommands, MakeDbOnABackendThatStopsTakingRowsEndsWithAnError)
{
    const PgConn admin = Server().Admin();
    // Other tests share the server: only this makedb's backend is stopped.
    const std::string name = "copy_stop_" + std::to_string(::getpid());
    // The backend stays stopped until makedb has ended, however long that takes.
    std::mutex mutex;
    std::condition_variable ended;
    bool makedbEnded = false;
    std::thread stopper([&] {
        const std::string copying = "SELECT pid FROM pg_stat_activity WHERE state = 'active' AND application_name = '"
                                    + name + "' AND query LIKE 'COPY MENU%'";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string pid;
        while ((pid = PgRows(admin.get(), copying)).empty() && std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (makedbEnded)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (pid.empty())
            return;
        ::kill(std::stoi(pid), SIGSTOP);
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return makedbEnded; });
        ::kill(std::stoi(pid), SIGCONT);
    });
    const auto start = std::chrono::steady_clock::now();
    const CliResult made = Run({"makedb", "--out", uri + "&stall_timeout=1&application_name=" + name, "--items", "2000000"});
    const auto took = std::chrono::steady_clock::now() - start;
    {
        std::lock_guard lock(mutex);
        makedbEnded = true;
    }
    ended.notify_one();
    stopper.join();
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_NE(made.err.find("': the server has not answered for 1 s"), std::string::npos) << made.err;
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(Rows("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema()"), "0");
}

} // namespace

} // namespace quorelly
