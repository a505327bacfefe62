// The command line against each of the suite's servers: makedb into a place
// of its own (a schema or a database), load and bench from it, and a bench's
// generated menus in a scratch place that goes when the bench ends, however
// it ends.
#include "tests/cli/CliProcess.h"

#include "tests/support/StallMessage.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

namespace quorelly {

namespace {

// An unquoted name as the server's catalog keeps it.
std::string Catalogued(ServerBackend backend, std::string name)
{
    // MENU becomes menu on a server that folds names and stays MENU on one that does not. The cast
    // to unsigned char is needed because tolower is undefined for negative char values.
    if (backend->FoldsUnquotedNames())
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return name;
}

// An empty place the commands write to and read from, as the account that
// may write, whose password is in the URI and must never show.
class ServerCommands : public testing::TestWithParam<ServerBackend> {
protected:
    // The order of these members matters: each is initialised from those above it, so backend
    // comes before db and password, and all three before uri.
    ServerBackend backend = GetParam();
    TestDb db{std::string("SELECT 1"), backend};
    std::string password = backend->PasswordOf("quorelly");
    std::string uri = backend->SocketUri(db.Place(), "quorelly", password);
    TempDir dir;
    // The tables makedb writes, as the catalog lists them.
    std::string builtIn = Catalogued(backend, "MENU") + "\nmenu_tree";

    // Asks the server directly and not through the command line, so what a command wrote is not
    // checked with the code under test.
    std::string Rows(const std::string& sql) const { return backend->Rows(db.Place(), sql); }

    // Commands started through here have both output streams searched for the password, on success
    // and on failure alike. A test that starts the process itself does without that check.
    CliResult Run(const std::vector<std::string>& args) const
    {
        CliResult result = RunCli(args, dir.Dir());
        EXPECT_EQ(result.out.find(password), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find(password), std::string::npos) << result.err;
        return result;
    }
};

TEST_P(ServerCommands, MakeDbWritesBothTablesAndReplacesThemOnlyWhenForced)
{
    const CliResult made = Run({"makedb", "--out", uri, "--items", "120", "--fanout", "4"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // With a fanout of 4 the levels hold 4, 16 and 64 items, 84 together, and the remaining 36
    // make the fourth level.
    EXPECT_NE(made.out.find(": 120 items, shape balanced, fanout 4, 4 levels, seed 1\n"), std::string::npos) << made.out;
    EXPECT_EQ(Rows("SELECT count(*), min(MENU_ID), max(MENU_ID), count(DISTINCT SEQNO) FROM MENU"), "120|1|120|4");
    // A row whose parent or name differs between the two tables drops out of the join, so 120
    // means that both hold the same menu.
    EXPECT_EQ(Rows("SELECT count(*) FROM menu_tree m JOIN MENU s ON s.MENU_ID = m.menu_id "
                   "AND s.PARENT_MENU_ID = m.parent_id AND s.NAME = m.menu_caption"),
              "120");
    EXPECT_EQ(backend->Tables(db.Place()), builtIn);
    EXPECT_EQ(backend->Indexes(db.Place()), Catalogued(backend, "MENU_PARENT") + "\nmenu_tree_parent");

    // An existing table is an error, and nothing changes.
    const CliResult refused = Run({"makedb", "--out", uri, "--items", "30"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find(backend->TableExists(Catalogued(backend, "MENU")) + "; --force replaces it"), std::string::npos)
        << refused.err;
    // The refused run asked for 30 items, so 120 in both tables shows that neither was touched.
    EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM MENU), (SELECT count(*) FROM menu_tree)"), "120|120");
    EXPECT_EQ(backend->Tables(db.Place()), builtIn);

    const CliResult forced = Run({"makedb", "--out", uri, "--items", "30", "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM MENU), (SELECT count(*) FROM menu_tree)"), "30|30");
    for (const char* menu : {"simple", "complex"}) {
        const CliResult load = Run({"load", "--database", uri, "--menu", menu, "--method", "1", "--dump"});
        ASSERT_EQ(load.exitCode, 0) << load.err;
        // With position 0, rfind matches only at the very start. The fields are depth, id, parent
        // and text; Item 11 following Item 1 as its child shows that ids 1 to 10 fill the top
        // level and that the dump goes depth first.
        EXPECT_EQ(load.out.rfind("0\t1\t0\tItem 1\n1\t11\t1\tItem 11\n", 0), 0u) << load.out;
        EXPECT_NE(load.out.find("\n30 menu items added.\n"), std::string::npos);
    }
}

TEST_P(ServerCommands, MakeDbAsARoleThatMayNotWriteChangesNothing)
{
    // The same place as uri, reached through the account that may only read.
    const std::string reader = db.Path();
    const CliResult refused = Run({"makedb", "--out", reader, "--items", "10"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(backend->CreateDenied(db.Place())), std::string::npos) << refused.err;
    // Not even the first of the two tables may be left behind.
    EXPECT_EQ(backend->Tables(db.Place()), "");

    // Nor over tables that are there.
    ASSERT_EQ(Run({"makedb", "--out", uri, "--items", "20"}).exitCode, 0);
    // With --force the existing tables are no longer the obstacle, so the error now has to be the
    // server's refusal to let this account replace them.
    const CliResult denied = Run({"makedb", "--out", reader, "--items", "10", "--force"});
    EXPECT_EQ(denied.exitCode, 1);
    EXPECT_NE(denied.err.find(backend->ReplaceDenied(Catalogued(backend, "MENU"))), std::string::npos) << denied.err;
    EXPECT_EQ(backend->Tables(db.Place()), builtIn);
    // Counting the rows as well shows that the tables were not emptied before the refusal.
    EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM MENU), (SELECT count(*) FROM menu_tree)"), "20|20");
}

TEST_P(ServerCommands, BenchOnAServerReportsItAsTheSource)
{
    ASSERT_EQ(Run({"makedb", "--out", uri, "--items", "200"}).exitCode, 0);
    const CliResult bench = Run({"bench", "--database", uri, "--runs", "2", "--warmup", "0", "--format", "csv"});
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    const std::vector<std::string> lines = SplitLines(bench.out);
    ASSERT_EQ(lines.size(), 15u) << bench.out; // a header, the floor and six strategies per layout
    EXPECT_NE(lines[0].find(",tree,source"), std::string::npos) << lines[0];
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(",200,2,"), std::string::npos) << lines[i];
        // The last two columns are tree and source; 9 is the length of ",A,server".
        EXPECT_EQ(lines[i].substr(lines[i].size() - 9), ",A,server") << lines[i];
    }
    const CliResult table = Run({"bench", "--database", uri, "--runs", "1", "--warmup", "0", "--method", "1"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(table.out.rfind("database: " + backend->WriterDescription(), 0), 0u) << table.out;
}

TEST_P(ServerCommands, AdviseMeasuresTheRoundTripAndAdvisesForAnother)
{
    ASSERT_EQ(Run({"makedb", "--out", uri, "--items", "200"}).exitCode, 0);
    const CliResult advise = Run({"advise", "--database", uri, "--menu", "complex", "--runs", "1", "--warmup", "0",
                                  "--estimate-rtt", "20", "--format", "json"});
    ASSERT_EQ(advise.exitCode, 0) << advise.err;
    // Text that is not JSON gives an empty object here, so the first check below then fails with 0
    // instead of 200 and prints the output.
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(advise.out)).object();
    EXPECT_EQ(json.value("items").toInt(), 200) << advise.out;
    // The measured round trip depends on the machine, so it need only be above zero, while the
    // estimate must come back exactly as given.
    EXPECT_GT(json.value("rtt_ms").toDouble(), 0);
    EXPECT_EQ(json.value("estimate_rtt_ms").toDouble(), 20);
    // At 20 ms a round trip per item loses to the two statements of the
    // others whatever the machine: 201 round trips are 4 s.
    const QJsonObject recommendation = json.value("recommendation").toObject();
    EXPECT_NE(recommendation.value("strategy").toString(), "1") << advise.out;
    EXPECT_TRUE(recommendation.value("reason").toString().contains("at a 20 ms round trip")) << advise.out;
    EXPECT_FALSE(recommendation.value("statements").toArray().isEmpty()) << advise.out;
}

// The scratch places of benches started by this process's children.
std::string ScratchPlaces(ServerBackend backend, qint64 pid)
{
    // The name carries the process id, so benches running at the same time are told apart. The
    // underscore at the end keeps process 12 from matching the places of process 123.
    return backend->PlacesNamed("quorelly_bench_" + std::to_string(pid) + "_");
}

TEST_P(ServerCommands, GeneratedMenusGoToAScratchPlaceBesideFilesAndAreDroppedAfterwards)
{
    const CliResult bench = Run({"bench", "--sizes", "30,300", "--database", uri, "--runs", "1", "--warmup", "0",
                                 "--method", "1,4", "--plot", "chart.svg"});
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    // Per size the SQLite file, then the same menu on the server.
    const std::regex heading("database: (\\d+) items, [^\\n]*, (SQLite file|" + std::string(backend->PlaceKind())
                             + " (quorelly_bench_\\d+_\\d+) on '[^']*')\\n");
    // Group 1 is the item count. Group 3, the name of the scratch place, takes part only in a
    // server heading, which is how the two kinds of source are told apart.
    std::vector<std::string> seen;
    std::string scratch;
    for (auto it = std::sregex_iterator(bench.out.begin(), bench.out.end(), heading); it != std::sregex_iterator(); ++it) {
        seen.push_back((*it)[1].str() + " " + ((*it)[3].matched ? "server" : "file"));
        if ((*it)[3].matched)
            scratch = (*it)[3].str();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"30 file", "30 server", "300 file", "300 server"})) << bench.out;
    ASSERT_FALSE(scratch.empty());
    // The bench has ended by now, so a place still listed would be one it left behind.
    EXPECT_EQ(backend->PlacesNamed(scratch), "");
    // Both kinds of source in the plot, told apart.
    QFile svg(QString::fromStdString(dir.Path("chart.svg")));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    for (const char* label : {"server, simple, method 1", "file, complex, method 4", "server, complex, floor"})
        EXPECT_TRUE(text.contains(label)) << label;
}

// QProcess is used directly because the test needs the process id and must send the signal while
// the bench runs. Method 1 makes a round trip per item, so 50 runs over 3000 items are some
// 150,000 round trips, long enough to be interrupted.
TEST_P(ServerCommands, CtrlCOrTermDuringABenchOnAServerStillDropsItsScratchPlace)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        QProcess bench;
        bench.setProgram(QStringLiteral(QUORELLY_CLI_PATH));
        bench.setArguments({QStringLiteral("bench"), QStringLiteral("--sizes"), QStringLiteral("3000"),
                            QStringLiteral("--database"), QString::fromStdString(uri), QStringLiteral("--menu"),
                            QStringLiteral("complex"), QStringLiteral("--method"), QStringLiteral("1"),
                            QStringLiteral("--runs"), QStringLiteral("50"), QStringLiteral("--warmup"),
                            QStringLiteral("0")});
        bench.setWorkingDirectory(QString::fromStdString(dir.Dir()));
        bench.start();
        ASSERT_TRUE(bench.waitForStarted());
        const qint64 pid = bench.processId();
        // Once the menu is on the server, the loads from it are under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string scratch;
        // Ends when both tables are there, when the bench has ended by itself, or after 60 s.
        while (std::chrono::steady_clock::now() < deadline && bench.state() == QProcess::Running) {
            scratch = ScratchPlaces(backend, pid);
            if (!scratch.empty() && backend->Tables(MenuPlace{{}, scratch}) == builtIn)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // If the bench failed early, its own error is shown here and no signal is sent.
        ASSERT_FALSE(scratch.empty()) << bench.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(pid), signal);
        // The bench drops its place before it exits, so it is given time for that.
        ASSERT_TRUE(bench.waitForFinished(60000));
        // A process killed by the signal itself would report CrashExit. A normal exit with code 1
        // means that the bench caught the signal and ended in its own way.
        EXPECT_EQ(bench.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(bench.exitCode(), 1) << signal;
        EXPECT_NE(bench.readAllStandardError().toStdString().find("quorelly-cli: Interrupted."), std::string::npos)
            << signal;
        // Results of the runs already done are not printed.
        EXPECT_EQ(bench.readAllStandardOutput(), QByteArray()) << signal;
        // Asked only after the process has ended, so nothing but the bench itself can have dropped
        // the place.
        EXPECT_EQ(ScratchPlaces(backend, pid), "") << signal;
    }
}

TEST_P(ServerCommands, MakeDbForceReplacesTheRowsAndKeepsGrantsAndViews)
{
    ASSERT_EQ(Run({"makedb", "--out", uri, "--items", "50"}).exitCode, 0);
    // Both hang on the tables themselves. On PostgreSQL, a table dropped and created again would
    // lose its grants, and a plain DROP would fail while the view depends on it.
    db.Exec("CREATE VIEW top_items AS SELECT NAME FROM MENU WHERE PARENT_MENU_ID = 0;"
            "GRANT INSERT ON menu_tree TO menu_reader");
    const CliResult forced = Run({"makedb", "--out", uri, "--items", "80", "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(Rows("SELECT count(*) FROM MENU"), "80");
    EXPECT_EQ(Rows("SELECT count(*) FROM menu_tree"), "80");
    // The view must still read MENU and find top-level items; how many there are depends on the
    // default fanout, so the number is left open.
    EXPECT_NE(Rows("SELECT count(*) FROM top_items"), "0");
    // Servers list their grants differently, so the backend supplies both the query and the rows
    // to expect.
    const ExpectedRows grant = backend->ReaderMayInsert(db.Place(), "menu_tree");
    EXPECT_EQ(Rows(grant.sql), grant.rows);
    EXPECT_EQ(backend->Indexes(db.Place()), Catalogued(backend, "MENU_PARENT") + "\nmenu_tree_parent");
}

// A server that holds the statements back (their tables locked by another
// session) for longer than the stall time: load and makedb end with an
// error instead of waiting, the statements cancelled, and the menu is as it
// was.
TEST_P(ServerCommands, LoadAndMakeDbOnAServerThatStopsAnsweringEndWithAnError)
{
    ASSERT_EQ(Run({"makedb", "--out", uri, "--items", "20"}).exitCode, 0);
    // The lock belongs to this session, so it has to stay open until the waiters have been
    // counted.
    const std::unique_ptr<ServerSession> locker = backend->Session(db.Place());
    locker->Exec(backend->LockMenu());

    // The load goes in as the reader and makedb below as the writer, so the stall time is tested
    // for both accounts.
    const CliResult load = Run(
        {"load", "--database", db.Path() + "&stall_timeout=1", "--menu", "simple", "--method", "4"});
    EXPECT_EQ(load.exitCode, 1);
    EXPECT_EQ(load.out, "");
    EXPECT_TRUE(IsStallError(load.err, "menu_reader"));

    const CliResult made = Run({"makedb", "--out", uri + "&stall_timeout=1", "--items", "10", "--force"});
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_NE(made.err.find("Cannot write the menu database '" + backend->WriterDescription()), std::string::npos)
        << made.err;
    EXPECT_NE(made.err.find("': the server has not answered for 1 s"), std::string::npos) << made.err;

    // The server may take a moment to drop a cancelled statement, hence the polling. It has to
    // happen while the lock is still held: after the unlock the waiters would go in any case, and
    // a statement not cancelled could still replace the rows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (backend->LockWaiters(db.Place()) != "0" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(backend->LockWaiters(db.Place()), "0");
    locker->Exec(backend->UnlockMenu());
    // The stalled makedb asked for 10 items, so 20 means the old rows are still there.
    EXPECT_EQ(Rows("SELECT count(*) FROM MENU"), "20");
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerCommands, testing::ValuesIn(ServerBackends()), BackendTestName());

} // namespace

} // namespace quorelly
