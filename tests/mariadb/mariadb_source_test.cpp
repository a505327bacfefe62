// The MariaDB source beneath the loaders: its cursor, its values, its
// transactions, its connection and its errors, on the suite's server or on a
// server of the test's own where the test stops it.
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"
#include "menu_source/mariadb/MariaConnInfo.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/MariaTestServer.h"
#include "tests/support/TestDb.h"
#include "tree_store/TreeDump.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

namespace quorelly {

namespace {

const MariaTestServer& Server() { return MariaTestServer::Shared(); }

std::string QueryText(Connection& connection, const std::string& sql, const char* column)
{
    const std::unique_ptr<Query> query = connection.CreateQuery();
    query->SetSQL(sql);
    query->Open();
    return query->FieldByName(column).AsString();
}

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

// A password in a URI, to look for in messages.
constexpr const char* kSecret = "Pw-in-the-URI-7731";

class MariaDBQuery : public testing::Test {
protected:
    TestDb db{std::vector<MenuRow>{{1, 0, "File"}, {2, 0, std::nullopt}, {3, std::nullopt, "Orphan"}, {4, 1, "Öffnen 😀"}},
              MariaDBBackend()};
    Connection connection{db.Path()};
    void SetUp() override { connection.Open(); }

    std::unique_ptr<Query> Open(const std::string& sql, bool forwardOnly)
    {
        std::unique_ptr<Query> query = connection.CreateQuery();
        query->SetForwardOnly(forwardOnly);
        query->SetSQL(sql);
        query->Open();
        return query;
    }
};

TEST_F(MariaDBQuery, IntegersOfEveryTypeFollowTheRulesOfTheFiles)
{
    struct Case {
        const char* value;
        const char* error; // nullptr: reads as expected
        int expected;
    };
    const Case cases[] = {
        {"CAST(42 AS INT)", nullptr, 42},
        {"-2147483648", nullptr, -2147483647 - 1},
        {"2147483647", nullptr, 2147483647},
        {"2147483648", "Value 2147483648 of field 'v' is out of range for a 32-bit integer", 0},
        {"CAST(18446744073709551615 AS UNSIGNED)",
         "Value 18446744073709551615 of field 'v' is out of range for a 32-bit integer", 0},
        {"NULL", nullptr, 0},
        {"' 17 '", nullptr, 17},
        {"'-5'", nullptr, -5},
        {"'abc'", "'abc' is not a valid integer value for field 'v'", 0},
        {"CAST(3.0 AS DECIMAL(5,2))", nullptr, 3},
        {"CAST(3 AS DOUBLE)", nullptr, 3},
        {"CAST(2.5 AS DOUBLE)", "a real number 2.5 is not a valid integer value for field 'v'", 0},
        {"1e10", "Value 10000000000 of field 'v' is out of range for a 32-bit integer", 0},
        {"CAST('7' AS BINARY)", "a BLOB is not a valid integer value for field 'v'", 0},
        {"x'07'", "a BLOB is not a valid integer value for field 'v'", 0},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Query> query = Open(std::string("SELECT ") + c.value + " AS v", false);
        const std::string error = ErrorOf([&] {
            EXPECT_EQ(query->FieldByName("v").AsInteger(), c.expected) << c.value;
        });
        EXPECT_EQ(error, c.error ? c.error : "") << c.value;
    }
}

TEST_F(MariaDBQuery, NullTextReadsEmptyTextIsUtf8AndColumnsAreFoundInAnyCase)
{
    const std::unique_ptr<Query> query = Open("SELECT NULL AS t, 7 AS `MixedCase`, 'x' AS lower_name", false);
    EXPECT_EQ(query->FieldByName("T").AsString(), "");
    EXPECT_EQ(query->FieldByName("mixedcase").AsInteger(), 7);
    EXPECT_EQ(query->FieldByName("LOWER_NAME").AsString(), "x");
    EXPECT_EQ(ErrorOf([&] { query->FieldByName("missing"); }), "Field 'missing' not found");
    const std::unique_ptr<Query> menu = Open("SELECT * FROM MENU WHERE MENU_ID = 2", false);
    EXPECT_EQ(menu->FieldByName("NAME").AsString(), "");
    // Four-byte characters come through whole, whatever the server's default.
    const std::unique_ptr<Query> text = Open("SELECT * FROM menu_tree WHERE menu_id = 4", true);
    EXPECT_EQ(text->FieldByName("menu_caption").AsString(), "Öffnen 😀");
    EXPECT_EQ(QueryText(connection, "SELECT @@character_set_client AS c", "c"), "utf8mb4");
}

TEST_F(MariaDBQuery, PositionableResultMovesBackAndForth)
{
    const std::unique_ptr<Query> query = Open("SELECT * FROM menu_tree ORDER BY menu_id DESC", false);
    std::vector<int> ids;
    for (; !query->Eof(); query->Next())
        ids.push_back(query->FieldByName("menu_id").AsInteger());
    EXPECT_EQ(ids, (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(ErrorOf([&] { query->FieldByName("menu_id").AsInteger(); }), "No current record");
    query->SetRecNo(2);
    EXPECT_EQ(query->FieldByName("MENU_CAPTION").AsString(), "Orphan");
    query->SetRecNo(4);
    EXPECT_EQ(query->FieldByName("menu_caption").AsString(), "File");
    query->SetRecNo(1);
    EXPECT_EQ(query->FieldByName("menu_id").AsInteger(), 4);
    EXPECT_EQ(ErrorOf([&] { query->SetRecNo(5); }), "Record number 5 is out of range");
    EXPECT_EQ(ErrorOf([&] { query->SetRecNo(0); }), "Record number 0 is out of range");
    // Positioned ahead of the rows read so far, it reads on to get there.
    const std::unique_ptr<Query> ahead = Open("SELECT seq AS i FROM seq_1_to_50", false);
    ahead->SetRecNo(40);
    EXPECT_EQ(ahead->FieldByName("i").AsInteger(), 40);
    ahead->SetRecNo(3);
    EXPECT_EQ(ahead->FieldByName("i").AsInteger(), 3);
}

TEST_F(MariaDBQuery, ForwardOnlyRowsStreamBeforeTheStatementEnds)
{
    // Row 500 fails on the server. Streamed, the 499 rows before it arrive
    // first.
    const std::string sql = "SELECT IF(seq < 500, seq, (SELECT seq FROM seq_1_to_2)) AS n FROM seq_1_to_1000";
    const std::unique_ptr<Query> streamed = Open(sql, true);
    int rows = 0;
    const std::string error = ErrorOf([&] {
        for (; !streamed->Eof(); streamed->Next())
            EXPECT_EQ(streamed->FieldByName("n").AsInteger(), ++rows);
    });
    EXPECT_EQ(error, "Subquery returns more than 1 row");
    EXPECT_EQ(rows, 499);
    // The connection serves the next statement.
    EXPECT_EQ(QueryText(connection, "SELECT 'ok' AS s", "s"), "ok");
}

TEST_F(MariaDBQuery, AStreamingResultKeepsItsRowsWhenAnotherStatementRuns)
{
    const std::string series = "SELECT seq AS i FROM seq_1_to_300";
    for (const bool forwardOnly : {true, false}) {
        const std::unique_ptr<Query> outer = Open(series, forwardOnly);
        for (int i = 0; i < 10; ++i)
            outer->Next();
        // One result at a time on the connection: the rest of the outer rows
        // come into memory before the inner statement goes out.
        EXPECT_EQ(QueryText(connection, "SELECT count(*) AS c FROM menu_tree", "c"), "4");
        const std::unique_ptr<Query> innerStream = Open(series, true);
        EXPECT_EQ(outer->FieldByName("i").AsInteger(), 11);
        long sum = 0;
        for (; !outer->Eof(); outer->Next())
            sum += outer->FieldByName("i").AsInteger();
        EXPECT_EQ(sum, 300L * 301 / 2 - 10L * 11 / 2) << forwardOnly;
        EXPECT_EQ(outer->RecNo(), 300);
        sum = 0;
        for (; !innerStream->Eof(); innerStream->Next())
            sum += innerStream->FieldByName("i").AsInteger();
        EXPECT_EQ(sum, 300L * 301 / 2);
    }
    // Closed half-way, or read whole by FetchAll, a stream frees the connection.
    const std::unique_ptr<Query> closed = Open(series, true);
    closed->Close();
    const std::unique_ptr<Query> fetched = Open(series, true);
    fetched->FetchAll();
    EXPECT_EQ(QueryText(connection, "SELECT 'ok' AS s", "s"), "ok");
    fetched->SetRecNo(300);
    EXPECT_EQ(fetched->FieldByName("i").AsInteger(), 300);
}

TEST_F(MariaDBQuery, AQueryOutlivingItsConnectionSaysSo)
{
    const std::unique_ptr<Query> streaming = Open("SELECT seq FROM seq_1_to_100", true);
    const std::unique_ptr<Query> later = connection.CreateQuery();
    connection.Close();
    EXPECT_EQ(ErrorOf([&] { streaming->Next(); }), "Connection is not open");
    later->SetSQL("SELECT 1");
    EXPECT_EQ(ErrorOf([&] { later->Open(); }), "Connection is not open");
}

TEST_F(MariaDBQuery, EveryLoadReadsOneSnapshotAndNothingCanWrite)
{
    connection.BeginRead();
    EXPECT_EQ(QueryText(connection, "SELECT @@tx_isolation AS s", "s"), "REPEATABLE-READ");
    EXPECT_EQ(QueryText(connection, "SELECT count(*) AS c FROM menu_tree", "c"), "4");
    db.Exec("INSERT INTO menu_tree VALUES (5, 0, 'Help')");
    EXPECT_EQ(QueryText(connection, "SELECT count(*) AS c FROM menu_tree", "c"), "4");
    connection.EndRead();
    EXPECT_EQ(QueryText(connection, "SELECT count(*) AS c FROM menu_tree", "c"), "5");
    // Outside a load's transaction too, and whatever the account may do.
    Connection admin(Server().SocketUri("quorelly", Server().password, db.Schema()));
    admin.Open();
    EXPECT_EQ(ErrorOf([&] { QueryText(admin, "INSERT INTO menu_tree VALUES (6, 0, 'x')", "x"); }),
              "Cannot execute statement in a READ ONLY transaction");
    admin.BeginRead();
    EXPECT_EQ(ErrorOf([&] { QueryText(admin, "INSERT INTO menu_tree VALUES (6, 0, 'x')", "x"); }),
              "Cannot execute statement in a READ ONLY transaction");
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

    EXPECT_EQ(Connection::Describe(std::string("mariadb://menu_reader:") + kSecret + "@db.example:3307/menus?ssl-mode=REQUIRED"),
              "user=menu_reader host=db.example port=3307 database=menus ssl-mode=REQUIRED");
    EXPECT_EQ(Connection::Describe("mysql://me@/my menus?socket=/run/x.sock"),
              "user=me socket=/run/x.sock database='my menus'");
    // A server URI is never taken for a file.
    EXPECT_EQ(ErrorOf([&] { LoadRunner("mysql:menus").Load(1, SimpleLayout); }),
              "Cannot read the server URI: it begins with mariadb:// or mysql://");
    // Under ANSI_QUOTES backticks still quote, and double quotes would too.
    EXPECT_EQ(MariaQuoteIdentifier("odd`name"), "`odd``name`");
}

// A port nothing listens on.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(MariaDBSource, ErrorsSayWhatWentWrongAndNeverThePassword)
{
    TestDb empty{std::string("CREATE TABLE other (x integer)"), MariaDBBackend()};
    TestDb noColumn{std::string("CREATE TABLE MENU (MENU_ID int, PARENT_MENU_ID int, SEQNO int);"
                                "INSERT INTO MENU VALUES (1, 0, 1)"),
                    MariaDBBackend()};
    const std::string secret = kSecret;
    const std::string reader = Server().readerPassword;
    const std::string socket = "?socket=" + Server().Socket();
    const struct {
        const char* name;
        std::string uri;
        std::string message; // a part of it
    } cases[] = {
        {"server down", "mariadb://menu_reader:" + secret + "@127.0.0.1:" + std::to_string(FreePort()) + "/menus",
         "Can't connect to server on '127.0.0.1'"},
        {"wrong password", "mariadb://menu_reader:" + secret + "@127.0.0.1:" + std::to_string(Server().port) + "/menus",
         "Access denied for user 'menu_reader'@'127.0.0.1' (using password: YES)"},
        {"missing database", "mariadb://menu_reader:" + reader + "@/nowhere" + socket, "Unknown database 'nowhere'"},
        {"missing table", "mariadb://menu_reader:" + reader + "@/" + empty.Schema() + socket,
         "Table '" + empty.Schema() + ".MENU' doesn't exist"},
        {"missing column", "mariadb://menu_reader:" + reader + "@/" + noColumn.Schema() + socket,
         "Field 'NAME' not found"},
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

TEST(MariaDBSource, TheReadersAccountMayOnlyReadAndEveryLoadSucceeds)
{
    TestDb db(BalancedRows(60, 3), MariaDBBackend());
    const MariaConn admin = Server().Admin();
    EXPECT_EQ(MariaRows(admin.get(), "SHOW GRANTS FOR 'menu_reader'@'localhost'").find("GRANT SELECT ON *.* TO"), 0u);
    const std::string sum = "CHECKSUM TABLE " + db.Schema() + ".menu_tree, " + db.Schema() + ".MENU";
    const std::string before = MariaRows(admin.get(), sum);
    for (const MenuLayout* layout : {&SimpleLayout, &ComplexLayout})
        for (int method = 1; method <= 4; ++method) {
            LoadRunner run(db.Path());
            run.Load(method, *layout);
            EXPECT_EQ(run.count, "60 menu items added.") << layout->Name << " " << method;
        }
    EXPECT_EQ(MariaRows(admin.get(), sum), before);
}

TEST(MariaDBRestart, AKeptConnectionIsOpenedAgainAndAStopMidLoadEndsInAnError)
{
    constexpr int kItems = 20000;
    PrivateMariaServer server;
    MariaExec(server.Info().Admin().get(),
              "CREATE DATABASE menus; USE menus;"
              "CREATE TABLE MENU (MENU_ID int, PARENT_MENU_ID int, NAME text, SEQNO int, KEY (PARENT_MENU_ID));"
              "INSERT INTO MENU SELECT seq, IF(seq <= 10, 0, (seq - 1) DIV 10), CONCAT('Item ', seq), 1 "
              "FROM seq_1_to_2000");
    const std::string uri = server.Info().SocketUri("menu_reader", server.Info().readerPassword, "menus");
    LoadRunner run(uri);
    const std::string tree = run.Load(1, SimpleLayout);
    ASSERT_TRUE(run.connection.Connected());
    server.Halt();
    server.Resume();
    EXPECT_EQ(run.Load(1, SimpleLayout), tree);
    EXPECT_EQ(run.connection.OpenCount(), 1);

    // While the server is down the load fails and the tree stays.
    server.Halt();
    EXPECT_NE(ErrorOf([&] { run.Load(1, SimpleLayout); }), "");
    EXPECT_EQ(DumpTree(run.items), tree);
    server.Resume();
    EXPECT_EQ(run.Load(1, SimpleLayout), tree);

    // Stopped in the middle of a method 1 load: a statement per item runs
    // for a second or so, and the server goes down once it is under way.
    MariaExec(server.Info().Admin("menus").get(),
              "INSERT INTO MENU SELECT seq, (seq - 1) DIV 10, CONCAT('Item ', seq), 1 FROM seq_2001_to_"
                  + std::to_string(kItems));
    LoadRunner midway(uri);
    std::string error;
    std::thread load([&] { error = ErrorOf([&] { midway.Load(1, SimpleLayout); }); });
    {
        const MariaConn admin = server.Info().Admin();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (MariaRows(admin.get(), "SELECT count(*) FROM information_schema.PROCESSLIST WHERE USER = 'menu_reader'")
                   == "0"
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.Halt();
    load.join();
    ASSERT_FALSE(error.empty()) << "the load ended before the server went down";
    std::cout << "the load ended with: " << error << std::endl;
    EXPECT_GT(midway.items.Count(), 0u);
    EXPECT_LT(midway.items.Count(), static_cast<uint32_t>(kItems));
    EXPECT_EQ(midway.items.UpdateCount(), 0);
    EXPECT_TRUE(midway.count.empty());
}

// A statement the server works on without sending anything (a view whose
// rows take 30 s each) ends the load after the stall time. The statement is
// killed, not left running on the server, the kept connection is dropped,
// and the next load starts on a new one.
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
    EXPECT_EQ(ErrorOf([&] { run.Load(1, SimpleLayout); }), "the server has not answered for 1 s; the load was stopped");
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
    EXPECT_EQ(error, "the server has not answered for 1 s; the load was stopped");
    EXPECT_GT(run.items.Count(), 0u) << "the load ended before the server stopped";
    EXPECT_EQ(run.items.UpdateCount(), 0);
    EXPECT_TRUE(MariaRowsBecome(admin.get(), readers, "0")) << "the stalled connection is still on the server";
    run.Load(1, SimpleLayout);
    EXPECT_EQ(run.count, std::to_string(kItems) + " menu items added.");
}

} // namespace

} // namespace quorelly
