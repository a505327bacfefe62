// The command line against the suite's PostgreSQL server: makedb into a
// schema, load and bench from it, and a bench's generated menus in a scratch
// schema that goes when the bench ends, however it ends.
#include "tests/cli/CliProcess.h"

#include "tests/support/PgTestServer.h"
#include "tests/support/StalledBackend.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <regex>
#include <thread>
#include <unistd.h>

namespace quorelly {

namespace {

const PgTestServer& Server() { return PgTestServer::Shared(); }

// An empty schema the commands write to and read from, as the superuser,
// whose URI carries a password that must never show.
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

TEST_F(PostgreSQLCommands, MakeDbWritesBothTablesAndReplacesThemOnlyWhenForced)
{
    const CliResult made = Run({"makedb", "--out", uri, "--items", "120", "--fanout", "4"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find(": 120 items, shape balanced, fanout 4, 4 levels, seed 1\n"), std::string::npos) << made.out;
    EXPECT_EQ(Rows("SELECT count(*), min(MENU_ID), max(MENU_ID), count(DISTINCT SEQNO) FROM MENU"), "120|1|120|4");
    EXPECT_EQ(Rows("SELECT count(*) FROM menu_tree m JOIN MENU s ON s.MENU_ID = m.menu_id "
                   "AND s.PARENT_MENU_ID = m.parent_id AND s.NAME = m.menu_caption"),
              "120");
    EXPECT_EQ(Rows("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() ORDER BY 1"),
              "menu_parent\nmenu_tree_parent");

    // An existing table is an error, and nothing changes.
    const CliResult refused = Run({"makedb", "--out", uri, "--items", "30"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("relation \"menu\" already exists; --force replaces it"), std::string::npos)
        << refused.err;
    EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM MENU), (SELECT count(*) FROM menu_tree)"), "120|120");

    const CliResult forced = Run({"makedb", "--out", uri, "--items", "30", "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM MENU), (SELECT count(*) FROM menu_tree)"), "30|30");
    for (const char* menu : {"simple", "complex"}) {
        const CliResult load = Run({"load", "--database", uri, "--menu", menu, "--method", "1", "--dump"});
        ASSERT_EQ(load.exitCode, 0) << load.err;
        EXPECT_EQ(load.out.rfind("0\t1\t0\tItem 1\n1\t11\t1\tItem 11\n", 0), 0u) << load.out;
        EXPECT_NE(load.out.find("\n30 menu items added.\n"), std::string::npos);
    }
}

TEST_F(PostgreSQLCommands, MakeDbAsARoleThatMayNotWriteChangesNothing)
{
    const std::string reader = Server().SocketUri("menu_reader", "options=-csearch_path%3D" + db.Schema());
    const CliResult refused = Run({"makedb", "--out", reader, "--items", "10"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("permission denied for schema " + db.Schema()), std::string::npos) << refused.err;
    EXPECT_EQ(Rows("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema()"), "0");
}

TEST_F(PostgreSQLCommands, BenchOnAServerReportsItAsTheSource)
{
    ASSERT_EQ(Run({"makedb", "--out", uri, "--items", "200"}).exitCode, 0);
    const CliResult bench = Run({"bench", "--database", uri, "--runs", "2", "--warmup", "0", "--format", "csv"});
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    const std::vector<std::string> lines = SplitLines(bench.out);
    ASSERT_EQ(lines.size(), 11u) << bench.out;
    EXPECT_NE(lines[0].find(",tree,source"), std::string::npos) << lines[0];
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(",200,2,"), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].substr(lines[i].size() - 9), ",A,server") << lines[i];
    }
    const CliResult table = Run({"bench", "--database", uri, "--runs", "1", "--warmup", "0", "--method", "1"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(table.out.rfind("database: user=quorelly dbname=postgres host=", 0), 0u) << table.out;
}

// The scratch schemas of benches started by this process's children.
std::string ScratchSchemas(qint64 pid)
{
    return PgRows(Server().Admin().get(), "SELECT nspname FROM pg_namespace WHERE nspname LIKE 'quorelly_bench_"
                                              + std::to_string(pid) + "_%'");
}

TEST_F(PostgreSQLCommands, GeneratedMenusGoToAScratchSchemaBesideFilesAndAreDroppedAfterwards)
{
    const CliResult bench = Run({"bench", "--sizes", "30,300", "--database", uri, "--runs", "1", "--warmup", "0",
                                 "--method", "1,4", "--plot", "chart.svg"});
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    // Per size the SQLite file, then the same menu on the server.
    const std::regex heading("database: (\\d+) items, [^\\n]*, (SQLite file|schema (quorelly_bench_\\d+_\\d+) on '[^']*')\\n");
    std::vector<std::string> seen;
    std::string schema;
    for (auto it = std::sregex_iterator(bench.out.begin(), bench.out.end(), heading); it != std::sregex_iterator(); ++it) {
        seen.push_back((*it)[1].str() + " " + ((*it)[3].matched ? "server" : "file"));
        if ((*it)[3].matched)
            schema = (*it)[3].str();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"30 file", "30 server", "300 file", "300 server"})) << bench.out;
    ASSERT_FALSE(schema.empty());
    EXPECT_EQ(PgRows(Server().Admin().get(), "SELECT count(*) FROM pg_namespace WHERE nspname = '" + schema + "'"),
              "0");
    // Both kinds of source in the plot, told apart.
    QFile svg(QString::fromStdString(dir.Path("chart.svg")));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    for (const char* label : {"server, simple, method 1", "file, complex, method 4", "server, complex, floor"})
        EXPECT_TRUE(text.contains(label)) << label;
}

TEST_F(PostgreSQLCommands, CtrlCDuringABenchOnAServerStillDropsItsSchema)
{
    QProcess bench;
    bench.setProgram(QStringLiteral(QUORELLY_CLI_PATH));
    bench.setArguments({QStringLiteral("bench"), QStringLiteral("--sizes"), QStringLiteral("3000"),
                        QStringLiteral("--database"), QString::fromStdString(uri), QStringLiteral("--menu"),
                        QStringLiteral("complex"), QStringLiteral("--method"), QStringLiteral("1"),
                        QStringLiteral("--runs"), QStringLiteral("50"), QStringLiteral("--warmup"), QStringLiteral("0")});
    bench.setWorkingDirectory(QString::fromStdString(dir.Dir()));
    bench.start();
    ASSERT_TRUE(bench.waitForStarted());
    const qint64 pid = bench.processId();
    // Once the menu is on the server, the loads from it are under way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string schema;
    while (std::chrono::steady_clock::now() < deadline && bench.state() == QProcess::Running) {
        schema = ScratchSchemas(pid);
        if (!schema.empty()
            && PgRows(Server().Admin().get(), "SELECT count(*) FROM pg_tables WHERE schemaname = '" + schema + "'") == "2")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(schema.empty()) << bench.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(pid), SIGINT);
    ASSERT_TRUE(bench.waitForFinished(60000));
    EXPECT_EQ(bench.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(bench.exitCode(), 1);
    EXPECT_NE(bench.readAllStandardError().toStdString().find("quorelly-cli: Interrupted."), std::string::npos);
    EXPECT_EQ(bench.readAllStandardOutput(), QByteArray());
    EXPECT_EQ(ScratchSchemas(pid), "");
}

TEST_F(PostgreSQLCommands, MakeDbForceReplacesTheRowsAndKeepsGrantsAndViews)
{
    ASSERT_EQ(Run({"makedb", "--out", uri, "--items", "50"}).exitCode, 0);
    PgExec(Server().Admin(db.Schema()).get(), "CREATE VIEW top_items AS SELECT NAME FROM MENU WHERE PARENT_MENU_ID = 0;"
                                              "GRANT INSERT ON menu_tree TO menu_reader");
    const CliResult forced = Run({"makedb", "--out", uri, "--items", "80", "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(Rows("SELECT count(*) FROM MENU"), "80");
    EXPECT_EQ(Rows("SELECT count(*) FROM menu_tree"), "80");
    EXPECT_EQ(Rows("SELECT count(*) > 0 FROM top_items"), "t");
    EXPECT_EQ(Rows("SELECT has_table_privilege('menu_reader', 'menu_tree', 'INSERT')"), "t");
    EXPECT_EQ(Rows("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() ORDER BY 1"),
              "menu_parent\nmenu_tree_parent");
}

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
    EXPECT_EQ(result.err, "quorelly-cli: the server has not answered for 1 s; the load was stopped.\n");
    EXPECT_LT(result.elapsed, std::chrono::seconds(20));
    backend.Resume();
    EXPECT_FALSE(backend.StillConnected());
}

// makedb on a server that holds its statement back (the table locked by
// another session) for longer than the stall time: it ends with an error,
// the statement cancelled, and the menu is as it was.
TEST_F(PostgreSQLCommands, MakeDbOnAServerThatStopsAnsweringEndsWithAnError)
{
    ASSERT_EQ(Run({"makedb", "--out", uri, "--items", "20"}).exitCode, 0);
    const PgConn locker = Server().Admin(db.Schema());
    PgExec(locker.get(), "BEGIN; LOCK TABLE MENU IN ACCESS EXCLUSIVE MODE");
    const CliResult made = Run({"makedb", "--out", uri + "&stall_timeout=1", "--items", "10", "--force"});
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_NE(made.err.find("Cannot write the menu database '"), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("': the server has not answered for 1 s"), std::string::npos) << made.err;
    const PgConn admin = Server().Admin();
    const std::string waiting = "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = '" + db.Schema()
                                + ".menu'::regclass";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PgRows(admin.get(), waiting) != "0" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(PgRows(admin.get(), waiting), "0");
    PgExec(locker.get(), "ROLLBACK");
    EXPECT_EQ(Rows("SELECT count(*) FROM MENU"), "20");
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
