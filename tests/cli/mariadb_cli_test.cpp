// The command line against the suite's MariaDB server: makedb into a
// database, load from it, and a bench's generated menus in a scratch
// database that goes when the bench ends, however it ends.
#include "tests/cli/CliProcess.h"

#include "tests/support/MariaTestServer.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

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

TEST_F(MariaDBCommands, MakeDbWritesBothTablesAndReplacesThemOnlyWhenForced)
{
    const CliResult made = Run({"makedb", "--out", uri, "--items", "120", "--fanout", "4"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find(": 120 items, shape balanced, fanout 4, 4 levels, seed 1\n"), std::string::npos) << made.out;
    EXPECT_EQ(Rows("SELECT count(*), min(MENU_ID), max(MENU_ID), count(DISTINCT SEQNO) FROM MENU"), "120|1|120|4");
    EXPECT_EQ(Rows("SELECT count(*) FROM menu_tree m JOIN MENU s ON s.MENU_ID = m.menu_id "
                   "AND s.PARENT_MENU_ID = m.parent_id AND s.NAME = m.menu_caption"),
              "120");
    EXPECT_EQ(Rows("SHOW TABLES"), "MENU\nmenu_tree");

    // An existing table is an error, and nothing changes.
    const CliResult refused = Run({"makedb", "--out", uri, "--items", "30"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("already exists; --force replaces it"), std::string::npos) << refused.err;
    EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM MENU), (SELECT count(*) FROM menu_tree)"), "120|120");
    EXPECT_EQ(Rows("SHOW TABLES"), "MENU\nmenu_tree");

    // Under ANSI_QUOTES too: every name is quoted with backticks.
    MariaExec(Server().Admin().get(), "SET GLOBAL sql_mode = CONCAT(@@GLOBAL.sql_mode, ',ANSI_QUOTES')");
    const CliResult forced = Run({"makedb", "--out", uri, "--items", "30", "--force"});
    MariaExec(Server().Admin().get(), "SET GLOBAL sql_mode = REPLACE(@@GLOBAL.sql_mode, 'ANSI_QUOTES', '')");
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM MENU), (SELECT count(*) FROM menu_tree)"), "30|30");
    for (const char* menu : {"simple", "complex"}) {
        const CliResult load = Run({"load", "--database", uri, "--menu", menu, "--method", "1", "--dump"});
        ASSERT_EQ(load.exitCode, 0) << load.err;
        EXPECT_EQ(load.out.rfind("0\t1\t0\tItem 1\n1\t11\t1\tItem 11\n", 0), 0u) << load.out;
        EXPECT_NE(load.out.find("\n30 menu items added.\n"), std::string::npos);
    }
    // An account that may only read changes nothing.
    const std::string reader = Server().SocketUri("menu_reader", Server().readerPassword, db.Schema());
    const CliResult denied = Run({"makedb", "--out", reader, "--items", "10", "--force"});
    EXPECT_EQ(denied.exitCode, 1);
    EXPECT_NE(denied.err.find("command denied to user 'menu_reader'"), std::string::npos) << denied.err;
    EXPECT_EQ(Rows("SHOW TABLES"), "MENU\nmenu_tree");
}

// The scratch databases of benches started by this process's children.
std::string ScratchDatabases(qint64 pid)
{
    return MariaRows(Server().Admin().get(),
                     "SHOW DATABASES LIKE 'quorelly\\_bench\\_" + std::to_string(pid) + "\\_%'");
}

TEST_F(MariaDBCommands, GeneratedMenusGoToAScratchDatabaseThatIsDroppedAfterwards)
{
    const CliResult bench = Run({"bench", "--sizes", "30,300", "--database", uri, "--runs", "1", "--warmup", "0",
                                 "--method", "1,4"});
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    const std::regex heading("database: (\\d+) items, [^\\n]*, (SQLite file|database (quorelly_bench_\\d+_\\d+) on '[^']*')\\n");
    std::vector<std::string> seen;
    std::string scratch;
    for (auto it = std::sregex_iterator(bench.out.begin(), bench.out.end(), heading); it != std::sregex_iterator(); ++it) {
        seen.push_back((*it)[1].str() + " " + ((*it)[3].matched ? "server" : "file"));
        if ((*it)[3].matched)
            scratch = (*it)[3].str();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"30 file", "30 server", "300 file", "300 server"})) << bench.out;
    ASSERT_FALSE(scratch.empty());
    EXPECT_EQ(MariaRows(Server().Admin().get(), "SHOW DATABASES LIKE '" + scratch + "'"), "");

    // Stopped by SIGTERM while it loads, the bench still drops it.
    QProcess running;
    running.setProgram(QStringLiteral(QUORELLY_CLI_PATH));
    running.setArguments({QStringLiteral("bench"), QStringLiteral("--sizes"), QStringLiteral("3000"),
                          QStringLiteral("--database"), QString::fromStdString(uri), QStringLiteral("--menu"),
                          QStringLiteral("complex"), QStringLiteral("--method"), QStringLiteral("1"),
                          QStringLiteral("--runs"), QStringLiteral("50"), QStringLiteral("--warmup"), QStringLiteral("0")});
    running.setWorkingDirectory(QString::fromStdString(dir.Dir()));
    running.start();
    ASSERT_TRUE(running.waitForStarted());
    const qint64 pid = running.processId();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string name;
    while (std::chrono::steady_clock::now() < deadline && running.state() == QProcess::Running) {
        name = ScratchDatabases(pid);
        if (!name.empty() && MariaRows(Server().Admin().get(), "SHOW TABLES FROM `" + name + "`") == "MENU\nmenu_tree")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(name.empty()) << running.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(running.waitForFinished(60000));
    EXPECT_EQ(running.exitCode(), 1);
    EXPECT_NE(running.readAllStandardError().toStdString().find("quorelly-cli: Interrupted."), std::string::npos);
    EXPECT_EQ(ScratchDatabases(pid), "");
}

// A server that holds the statements back (their tables locked by another
// session) for longer than the stall time: load and makedb end with an
// error instead of waiting, and leave no statement waiting on the server.
TEST_F(MariaDBCommands, LoadAndMakeDbOnAServerThatStopsAnsweringEndWithAnError)
{
    ASSERT_EQ(Run({"makedb", "--out", uri, "--items", "20"}).exitCode, 0);
    const MariaConn locker = Server().Admin(db.Schema());
    MariaExec(locker.get(), "CREATE TABLE MENU_quorelly_new (x int); LOCK TABLES MENU WRITE, MENU_quorelly_new WRITE");

    const std::string reader = Server().SocketUri("menu_reader", Server().readerPassword, db.Schema());
    const CliResult load = Run({"load", "--database", reader + "&stall-timeout=1", "--menu", "simple", "--method", "4"});
    EXPECT_EQ(load.exitCode, 1);
    EXPECT_EQ(load.out, "");
    EXPECT_EQ(load.err, "quorelly-cli: the server has not answered for 1 s; the load was stopped.\n");

    const CliResult made = Run({"makedb", "--out", uri + "&stall-timeout=1", "--items", "10", "--force"});
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_NE(made.err.find("Cannot write the menu database 'user=quorelly socket="), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("': the server has not answered for 1 s"), std::string::npos) << made.err;

    const std::string waiting = "SELECT count(*) FROM information_schema.PROCESSLIST WHERE DB = '" + db.Schema()
                                + "' AND STATE LIKE '%metadata lock%'";
    const MariaConn admin = Server().Admin();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (MariaRows(admin.get(), waiting) != "0" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(MariaRows(admin.get(), waiting), "0");
    MariaExec(locker.get(), "UNLOCK TABLES");
    EXPECT_EQ(Rows("SELECT count(*) FROM MENU"), "20");
}

} // namespace

} // namespace quorelly
