// What is the MariaDB source's own, on the suite's server and on servers of
// the tests' own: its URIs and how a message shows them, its option file and
// environment, and the stalls it meets. Its cursor, values, transactions,
// connection errors and restarts are every server's (tests/servers/).
#include "loaders/ElapsedFormat.h"
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/mariadb/MariaConnInfo.h"
#include "menu_source/mariadb/MariaQuote.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/MariaTestServer.h"
#include "tests/support/StallMessage.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace quorelly {

namespace {

const MariaTestServer& Server() { return MariaTestServer::Shared(); }

// The message the loaders would see, or "" when there was none.
std::string ErrorOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(MariaDBSource, UrisChooseTheSourceAndDescribeItWithoutThePassword)
{
    const struct {
        const char* dataSource;
        bool server;
    } cases[] = {
        {"mariadb://host/menus", true}, {"mysql://", true},       {"MySQL://host", true},
        {"mariadb:menus", true},        {"./mysql:menus", false}, {"maria://host", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Connection::IsServer(c.dataSource), c.server) << c.dataSource;

    TestDb db({{1, 0, "A"}, {2, 1, "B"}}, MariaDBBackend());
    const std::string tree = "0\t1\t0\tA\n1\t2\t1\tB\n";
    const std::string reader = Server().readerPassword;
    for (const std::string& uri :
         {Server().TcpUri("menu_reader", reader, db.Schema()),
          "MYSQL://menu_reader:" + reader + "@[127.0.0.1]:" + std::to_string(Server().port) + "/" + db.Schema()
              + "?ssl-mode=disabled&connect-timeout=5",
          "mysql://menu%5Freader:" + reader + "@localhost/" + db.Schema() + "?socket=" + Server().Socket()})
        EXPECT_EQ(LoadRunner(uri).Load(2, ComplexLayout), tree) << uri;

    EXPECT_EQ(Connection::Describe(std::string("mariadb://menu_reader:") + kUriSecret
                                   + "@db.example:3307/menus?ssl-mode=REQUIRED"),
              "user=menu_reader host=db.example port=3307 database=menus ssl-mode=REQUIRED");
    EXPECT_EQ(Connection::Describe("mysql://me@/my menus?socket=/run/x.sock"),
              "user=me socket=/run/x.sock database='my menus'");
    // A server URI is never taken for a file.
    EXPECT_EQ(ErrorOf([&] { LoadRunner("mysql:menus").Load(1, SimpleLayout); }),
              "Cannot read the server URI: it begins with mariadb:// or mysql://");
    // Under ANSI_QUOTES backticks still quote, and double quotes would too.
    EXPECT_EQ(MariaQuoteIdentifier("odd`name"), "`odd``name`");
}

// What a URI's own form may get wrong; the errors of the connection itself
// are every server's (tests/servers/).
TEST(MariaDBSource, UriErrorsSayWhatWentWrongAndNeverThePassword)
{
    const std::string secret = kUriSecret;
    const std::string reader = Server().readerPassword;
    const struct {
        const char* name;
        std::string uri;
        std::string message; // a part of it
    } cases[] = {
        {"TLS the server lacks",
         "mariadb://menu_reader:" + secret + "@127.0.0.1:" + std::to_string(Server().port) + "/menus?ssl-mode=REQUIRED",
         "Cannot open database 'user=menu_reader host=127.0.0.1 port="},
        {"unknown parameter", "mariadb://menu_reader:" + secret + "@/menus?sslmod=x",
         "Cannot read the server URI: unknown parameter 'sslmod'"},
        {"bad escape", "mariadb://menu_reader:%zz" + secret + "@/menus",
         "Cannot read the server URI: a bad percent escape"},
        {"bad port", "mariadb://menu_reader:" + secret + "@host:99999/menus", "Cannot read the server URI: the port"},
        {"stall time not a number", "mariadb://menu_reader:" + secret + "@/menus?stall-timeout=" + secret,
         "Cannot read the server URI: stall-timeout wants a whole number of seconds from 0 to 86400"},
    };
    for (const auto& c : cases) {
        LoadRunner run(c.uri);
        const std::string error = ErrorOf([&] { run.Load(1, SimpleLayout); });
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find(secret), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find(reader), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(Connection::Describe(c.uri).find(secret), std::string::npos) << c.name;
    }
}

// Sets an environment variable for the object's life.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(MariaDBSource, ThePasswordComesFromTheOptionFileOrTheEnvironment)
{
    TestDb db({{1, 0, "A"}, {2, 1, "B"}}, MariaDBBackend());
    const std::string tree = "0\t1\t0\tA\n1\t2\t1\tB\n";
    const std::string uri = Server().TcpUri("menu_reader", "", db.Schema());
    {
        const ScopedEnv home("HOME", db.Dir().string());
        EXPECT_NE(ErrorOf([&] { LoadRunner(uri).Load(4, ComplexLayout); }).find("using password: NO"), std::string::npos);
        std::ofstream(db.Dir() / ".my.cnf") << "[client]\npassword=" << Server().readerPassword << "\n";
        EXPECT_EQ(LoadRunner(uri).Load(4, ComplexLayout), tree);
        // The URI's password wins over the file's.
        const std::string wrong = Server().TcpUri("menu_reader", "wrong", db.Schema());
        EXPECT_NE(ErrorOf([&] { LoadRunner(wrong).Load(4, ComplexLayout); }).find("Access denied"), std::string::npos);
    }
    const ScopedEnv home("HOME", (db.Dir() / "none").string());
    const ScopedEnv password("MYSQL_PWD", Server().readerPassword);
    EXPECT_EQ(LoadRunner(uri).Load(4, ComplexLayout), tree);
}

// A statement the server works on without sending anything (a view whose
// rows take 30 s each) ends the load after the stall time. The statement is
// killed, not left running on the server, the kept connection is dropped,
// and the next load starts on a new one.
// The server stops a recursion at 1,000 levels with a mere warning, and the
// statement's path columns have a width: a deep chain loads whole, or fails
// saying why, never with its deepest rows missing.
TEST(MariaDBSource, RecursiveWalksPastAThousandLevelsOrSaysTheMenuIsTooDeep)
{
    std::vector<MenuRow> chain;
    for (int id = 1; id <= 1200; ++id)
        chain.push_back({id, id - 1, "Item " + std::to_string(id)});
    TestDb db(chain, MariaDBBackend());

    LoadRunner recursive(db.Path());
    const std::string tree = recursive.LoadInTreeOrder(ComplexLayout);
    EXPECT_EQ(recursive.stats.unplaced, 0);
    EXPECT_EQ(recursive.count, FormatCount(1200));
    EXPECT_EQ(LoadRunner(db.Path()).Load(2, ComplexLayout), tree);

    // Two sibling keys a level fill the sort path by some 700 levels.
    const std::string error = ErrorOf([&] { LoadRunner(db.Path()).LoadInTreeOrder(SimpleLayout); });
    EXPECT_EQ(error.rfind("The menu is too deep for the recursive statement on this server", 0), 0u) << error;
    LoadRunner method2(db.Path());
    method2.Load(2, SimpleLayout);
    EXPECT_EQ(method2.count, FormatCount(1200));
}

TEST(MariaDBStall, AStatementTheServerHoldsBackIsKilledAndTheNextLoadStartsClean)
{
    TestDb db(std::string("CREATE TABLE menu_rows (MENU_ID int, PARENT_MENU_ID int, NAME text, SEQNO int);"
                          "INSERT INTO menu_rows VALUES (1, 0, 'A', 1), (2, 1, 'B', 1);"
                          "CREATE VIEW MENU AS SELECT * FROM menu_rows"),
              MariaDBBackend());
    const std::string tree = "0\t1\t0\tA\n1\t2\t1\tB\n";
    const MariaConn admin = Server().Admin(db.Schema());
    const std::string readers = "SELECT count(*) FROM information_schema.PROCESSLIST WHERE USER = 'menu_reader' AND DB = '"
                                + db.Schema() + "'";
    LoadRunner run(db.Path() + "&stall-timeout=1");
    ASSERT_EQ(run.Load(1, SimpleLayout), tree);
    ASSERT_EQ(MariaRows(admin.get(), readers), "1");

    MariaExec(admin.get(), "CREATE OR REPLACE VIEW MENU AS SELECT * FROM menu_rows WHERE SLEEP(30) = 0");
    EXPECT_TRUE(IsStallError(ErrorOf([&] { run.Load(1, SimpleLayout); }), Server().Socket()));
    EXPECT_EQ(run.items.UpdateCount(), 0);
    EXPECT_TRUE(MariaRowsBecome(admin.get(), readers, "0")) << "a statement of the load is still on the server";
    MariaExec(admin.get(), "CREATE OR REPLACE VIEW MENU AS SELECT * FROM menu_rows");
    EXPECT_EQ(run.Load(1, SimpleLayout), tree);
}

// The server process stopped in the middle of a load (SIGSTOP: the sockets
// stay open, nothing answers, not even a new connection for the kill): the
// load ends after the stall time, and once the server goes on, the
// connection is gone from it and the next load reads the whole menu.
TEST(MariaDBStall, AServerThatStopsAnsweringMidLoadEndsItAndTheNextStartsClean)
{
    constexpr int kItems = 20000;
    PrivateMariaServer server;
    CreateLongLoadMenu(server, kItems);
    const MariaConn admin = server.Info().Admin();
    const std::string readers = kMariaReaderConnections;
    LoadRunner run(server.Info().SocketUri("menu_reader", server.Info().readerPassword, "menus") + "&stall-timeout=1");
    std::string error;
    // Method 1 runs a statement per item, for a second or so here.
    std::thread load([&] { error = ErrorOf([&] { run.Load(1, SimpleLayout); }); });
    ASSERT_TRUE(MariaRowsBecome(admin.get(), readers, "1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.Freeze();
    load.join();
    server.Thaw();
    EXPECT_TRUE(IsStallError(error, server.Info().Socket()));
    EXPECT_GT(run.items.Count(), 0u) << "the load ended before the server stopped";
    EXPECT_EQ(run.items.UpdateCount(), 0);
    EXPECT_TRUE(MariaRowsBecome(admin.get(), readers, "0")) << "the stalled connection is still on the server";
    run.Load(1, SimpleLayout);
    EXPECT_EQ(run.count, std::to_string(kItems) + " menu items added.");
}

} // namespace

} // namespace quorelly
