// The PostgreSQL source beneath the loaders: its cursor, its values, its
// transactions, its connection and its errors, on the suite's server or on a
// test's own where the test stops the server.
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"
#include "menu_source/postgresql/PgConnInfo.h"
#include "menu_source/postgresql/PgPassFile.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/StalledBackend.h"
#include "tests/support/TestDb.h"
#include "tree_store/TreeDump.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

namespace quorelly {

namespace {

const PgTestServer& Server() { return PgTestServer::Shared(); }

std::string QueryText(Connection& connection, const std::string& sql, const char* column)
{
    const std::unique_ptr<Query> query = connection.CreateQuery();
    query->SetSQL(sql);
    query->Open();
    return query->FieldByName(column).AsString();
}

// The messages the loaders would see, or "" when there was none.
std::string ErrorOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

class PostgreSQLQuery : public testing::Test {
protected:
    TestDb db{std::vector<MenuRow>{{1, 0, "File"}, {2, 0, std::nullopt}, {3, std::nullopt, "Orphan"}, {4, 1, "Open"}},
              PostgreSQLBackend()};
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

TEST_F(PostgreSQLQuery, IntegersOfEveryTypeFollowTheRulesOfTheFiles)
{
    struct Case {
        const char* value;
        const char* error; // nullptr: reads as expected
        int expected;
    };
    const Case cases[] = {
        {"42::smallint", nullptr, 42},
        {"(-2147483648)::integer", nullptr, -2147483647 - 1},
        {"2147483647::bigint", nullptr, 2147483647},
        {"2147483648::bigint", "Value 2147483648 of field 'v' is out of range for a 32-bit integer", 0},
        {"NULL::integer", nullptr, 0},
        {"' 17 '::text", nullptr, 17},
        {"'-5'::varchar(10)", nullptr, -5},
        {"'abc'::text", "'abc' is not a valid integer value for field 'v'", 0},
        {"'12x'::varchar", "'12x' is not a valid integer value for field 'v'", 0},
        {"3.0::numeric", nullptr, 3},
        {"3::float8", nullptr, 3},
        {"2.5::real", "a real number 2.5 is not a valid integer value for field 'v'", 0},
        {"1e10::float8", "Value 10000000000 of field 'v' is out of range for a 32-bit integer", 0},
        {"true", "'t' is not a valid integer value for field 'v'", 0},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Query> query = Open(std::string("SELECT ") + c.value + " AS v", false);
        const std::string error = ErrorOf([&] {
            EXPECT_EQ(query->FieldByName("v").AsInteger(), c.expected) << c.value;
        });
        EXPECT_EQ(error, c.error ? c.error : "") << c.value;
    }
}

TEST_F(PostgreSQLQuery, NullTextReadsEmptyAndColumnsAreFoundInAnyCase)
{
    const std::unique_ptr<Query> query =
        Open("SELECT NULL::text AS t, 7::bigint AS \"MixedCase\", 'x'::varchar AS lower_name", false);
    EXPECT_EQ(query->FieldByName("T").AsString(), "");
    EXPECT_EQ(query->FieldByName("mixedcase").AsInteger(), 7);
    EXPECT_EQ(query->FieldByName("MIXEDCASE").AsString(), "7");
    EXPECT_EQ(query->FieldByName("LOWER_NAME").AsString(), "x");
    EXPECT_EQ(ErrorOf([&] { query->FieldByName("missing"); }), "Field 'missing' not found");
    // The layouts' upper-case names find the folded columns of MENU.
    const std::unique_ptr<Query> menu = Open("SELECT * FROM MENU WHERE MENU_ID = 2", false);
    EXPECT_EQ(menu->FieldByName("NAME").AsString(), "");
    EXPECT_EQ(menu->FieldByName("PARENT_MENU_ID").AsInteger(), 0);
}

TEST_F(PostgreSQLQuery, PositionableResultMovesBackAndForth)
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
    EXPECT_EQ(query->RecNo(), 1);
    EXPECT_EQ(query->FieldByName("menu_id").AsInteger(), 4);
    EXPECT_EQ(ErrorOf([&] { query->SetRecNo(5); }), "Record number 5 is out of range");
    EXPECT_EQ(ErrorOf([&] { query->SetRecNo(0); }), "Record number 0 is out of range");
}

TEST_F(PostgreSQLQuery, ForwardOnlyResultReadsOnButCannotMoveBack)
{
    const std::unique_ptr<Query> query = Open("SELECT * FROM MENU ORDER BY MENU_ID", true);
    query->Next();
    EXPECT_EQ(query->FieldByName("MENU_ID").AsInteger(), 2);
    query->SetRecNo(3);
    EXPECT_EQ(query->FieldByName("NAME").AsString(), "Orphan");
    EXPECT_EQ(ErrorOf([&] { query->SetRecNo(1); }), "A forward-only query cannot move back to record 1");
    query->Next();
    query->Next();
    EXPECT_TRUE(query->Eof());
    const std::unique_ptr<Query> empty = Open("SELECT * FROM MENU WHERE MENU_ID = 99", true);
    EXPECT_TRUE(empty->Eof());
    EXPECT_EQ(ErrorOf([&] { empty->FieldByName("name").AsString(); }), "No current record");
}

TEST_F(PostgreSQLQuery, ForwardOnlyRowsStreamBeforeTheStatementEnds)
{
    // Row 500 fails on the server. Streamed, the 499 rows before it arrive
    // first; held whole, the statement fails before any row is read.
    const std::string sql = "SELECT CASE WHEN i < 500 THEN i ELSE 1 / (i - i) END AS n FROM generate_series(1, 1000) i";
    const std::unique_ptr<Query> streamed = Open(sql, true);
    int rows = 0;
    const std::string error = ErrorOf([&] {
        for (; !streamed->Eof(); streamed->Next())
            EXPECT_EQ(streamed->FieldByName("n").AsInteger(), ++rows);
    });
    EXPECT_EQ(error, "division by zero");
    EXPECT_EQ(rows, 499);
    EXPECT_EQ(ErrorOf([&] { Open(sql, false); }), "division by zero");
    // The connection serves the next statement.
    EXPECT_EQ(QueryText(connection, "SELECT 'ok' AS s", "s"), "ok");
}

TEST_F(PostgreSQLQuery, AStreamingResultKeepsItsRowsWhenAnotherStatementRuns)
{
    const std::string series = "SELECT i FROM generate_series(1, 300) i";
    const std::unique_ptr<Query> outer = Open(series, true);
    for (int i = 0; i < 10; ++i)
        outer->Next();
    // One statement at a time on the connection: the rest of the outer rows
    // come into memory before the inner statement goes out.
    const std::unique_ptr<Query> inner = Open("SELECT count(*) AS c FROM menu_tree", false);
    EXPECT_EQ(inner->FieldByName("c").AsInteger(), 4);
    const std::unique_ptr<Query> innerStream = Open(series, true);
    long sum = 0;
    for (; !outer->Eof(); outer->Next())
        sum += outer->FieldByName("i").AsInteger();
    EXPECT_EQ(sum, 300L * 301 / 2 - 10L * 11 / 2);
    EXPECT_EQ(outer->RecNo(), 300);
    sum = 0;
    for (; !innerStream->Eof(); innerStream->Next())
        sum += innerStream->FieldByName("i").AsInteger();
    EXPECT_EQ(sum, 300L * 301 / 2);

    // Closed half-way, or read whole by FetchAll, a stream frees the connection.
    const std::unique_ptr<Query> closed = Open(series, true);
    closed->Close();
    const std::unique_ptr<Query> fetched = Open(series, true);
    fetched->FetchAll();
    EXPECT_EQ(QueryText(connection, "SELECT 'ok' AS s", "s"), "ok");
    fetched->SetRecNo(300);
    EXPECT_EQ(fetched->FieldByName("i").AsInteger(), 300);
}

TEST_F(PostgreSQLQuery, AQueryOutlivingItsConnectionSaysSo)
{
    const std::unique_ptr<Query> streaming = Open("SELECT i FROM generate_series(1, 100) i", true);
    const std::unique_ptr<Query> later = connection.CreateQuery();
    connection.Close();
    EXPECT_EQ(ErrorOf([&] { streaming->Next(); }), "Connection is not open");
    later->SetSQL("SELECT 1");
    EXPECT_EQ(ErrorOf([&] { later->Open(); }), "Connection is not open");
}

TEST_F(PostgreSQLQuery, EveryLoadReadsOneSnapshotAndNothingCanWrite)
{
    connection.BeginRead();
    EXPECT_EQ(QueryText(connection, "SELECT current_setting('transaction_isolation') AS s", "s"), "repeatable read");
    EXPECT_EQ(QueryText(connection, "SELECT current_setting('transaction_read_only') AS s", "s"), "on");
    EXPECT_EQ(QueryText(connection, "SELECT count(*) AS c FROM menu_tree", "c"), "4");
    db.Exec("INSERT INTO menu_tree VALUES (5, 0, 'Help')");
    EXPECT_EQ(QueryText(connection, "SELECT count(*) AS c FROM menu_tree", "c"), "4");
    connection.EndRead();
    EXPECT_EQ(QueryText(connection, "SELECT count(*) AS c FROM menu_tree", "c"), "5");
    // Outside a load's transaction too, and whatever the role may do.
    Connection superuser(Server().SocketUri("quorelly", "options=-csearch_path%3D" + db.Schema()));
    superuser.Open();
    EXPECT_EQ(ErrorOf([&] { QueryText(superuser, "CREATE TABLE written (x integer)", "x"); }),
              "cannot execute CREATE TABLE in a read-only transaction");
}

TEST(PostgreSQLSource, TheDataSourcesFormChoosesTheSource)
{
    const struct {
        const char* dataSource;
        bool server;
    } cases[] = {
        {"postgresql://host/menus", true}, {"postgres://", true},      {"PostgreSQL://host", true},
        {"postgres:menus", true},          {"menu.mdb", false},        {"./postgres:menus", false},
        {"postgresq://host", false},       {"data/postgresql://x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Connection::IsServer(c.dataSource), c.server) << c.dataSource;

    TestDb db({{1, 0, "A"}}, PostgreSQLBackend());
    std::string upper = db.Path();
    upper.replace(0, 10, "POSTGRESQL");
    EXPECT_EQ(LoadRunner(upper).Load(2, ComplexLayout), "0\t1\t0\tA\n");
    // A server URI is never taken for a file, not even one of that name.
    EXPECT_EQ(ErrorOf([&] { LoadRunner("postgres:menus").Load(1, SimpleLayout); }),
              "Cannot read the server URI: it begins with postgresql:// or postgres://");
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

TEST(PostgreSQLSource, ErrorsSayWhatWentWrongAndNeverThePassword)
{
    TestDb empty{std::string("CREATE TABLE other (x integer)"), PostgreSQLBackend()};
    const std::string secret = kUriSecret;
    const std::string port = std::to_string(Server().port);
    const std::string socket = "host=" + Server().dir + "&port=" + port;
    const struct {
        const char* name;
        std::string uri;
        std::string message; // a part of it
    } cases[] = {
        {"server down", "postgresql://menu_reader:" + secret + "@127.0.0.1:" + std::to_string(FreePort()) + "/postgres",
         "Connection refused"},
        {"wrong password", "postgresql://menu_reader:" + secret + "@127.0.0.1:" + port + "/postgres",
         "password authentication failed for user \"menu_reader\""},
        {"wrong password as a parameter", "postgresql://127.0.0.1:" + port + "/postgres?user=menu_reader&password=" + secret,
         "password authentication failed for user \"menu_reader\""},
        {"missing database", "postgresql://menu_reader:" + secret + "@/nowhere?" + socket,
         "database \"nowhere\" does not exist"},
        {"missing table", "postgresql://menu_reader:" + secret + "@/postgres?" + socket
                              + "&options=-csearch_path%3D" + empty.Schema(),
         "relation \"menu\" does not exist"},
        {"unreadable URI", "postgresql://menu_reader:" + secret + "@[::1/postgres", "Cannot read the server URI"},
        {"unreadable escape", "postgresql://menu_reader:%zz" + secret + "@127.0.0.1/postgres",
         "Cannot read the server URI: invalid percent-encoded token"},
        {"unknown parameter", "postgresql://menu_reader:" + secret + "@127.0.0.1/postgres?colour=" + secret,
         "Cannot read the server URI: invalid URI query parameter: \"colour\""},
        {"stall time not a number", "postgresql://menu_reader:" + secret + "@127.0.0.1/postgres?stall_timeout=" + secret,
         "Cannot read the server URI: stall_timeout wants a whole number of seconds from 0 to 86400"},
    };
    for (const auto& c : cases) {
        LoadRunner run(c.uri);
        const std::string error = ErrorOf([&] { run.Load(1, SimpleLayout); });
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find(secret), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(Connection::Describe(c.uri).find(secret), std::string::npos) << c.name;
    }
    // What a message shows of the connection: its settings, no password.
    EXPECT_EQ(Connection::Describe("postgresql://menu_reader:" + secret + "@127.0.0.1:5432/menus?connect_timeout=3"),
              "user=menu_reader connect_timeout=3 dbname=menus host=127.0.0.1 port=5432");
    // The stall time is ours: libpq never sees it.
    EXPECT_EQ(Connection::Describe("postgresql://127.0.0.1/menus?stall_timeout=5&port=5433"),
              "dbname=menus host=127.0.0.1 port=5433");
}

// Databases in a legacy encoding: LATIN1 the server converts; SQL_ASCII
// holds bytes of no known encoding, which come as they are (the view shows
// what is not UTF-8 as U+FFFD), unless the URI's client_encoding says what
// they are, which then wins and is converted here.
TEST(PostgreSQLEncoding, LegacyDatabasesAreReadAndTheUrisClientEncodingWins)
{
    const PgConn admin = Server().Admin();
    struct Case {
        const char* encoding;
        const char* parameters;
        std::string text;
    };
    const Case cases[] = {
        {"LATIN1", "", "Caf\u00e9"},
        {"LATIN1", "client_encoding=LATIN1", "Caf\u00e9"},
        {"SQL_ASCII", "", "Caf\ufffd"}, // as the dump shows a byte that is not UTF-8
        {"SQL_ASCII", "client_encoding=LATIN1", "Caf\u00e9"},
        {"SQL_ASCII", "client_encoding=WIN1252", "Caf\u00e9 \u20ac"},
    };
    for (const Case& c : cases) {
        std::string name = "enc_" + std::to_string(::getpid()) + "_" + c.encoding;
        std::transform(name.begin(), name.end(), name.begin(), [](char ch) { return static_cast<char>(std::tolower(ch)); });
        PgExec(admin.get(), "DROP DATABASE IF EXISTS " + name);
        PgExec(admin.get(), "CREATE DATABASE " + name + " ENCODING '" + c.encoding
                                + "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
        {
            std::string uri = Server().SocketUri("quorelly") + (*c.parameters ? "&" : "") + c.parameters;
            uri.replace(uri.find("/postgres?"), 9, "/" + name);
            const PgConn db(PQconnectdb(("host=" + Server().dir + " port=" + std::to_string(Server().port)
                                         + " user=quorelly dbname=" + name).c_str()));
            // 0x80 is the euro sign in WIN1252 and nothing in LATIN1.
            const std::string text = std::string(c.parameters).find("WIN1252") != std::string::npos ? "E'Caf\\xe9 \\x80'"
                                                                                                     : "E'Caf\\xe9'";
            PgExec(db.get(), "CREATE TABLE menu_tree (menu_id integer, parent_id integer, menu_caption text);"
                             "INSERT INTO menu_tree VALUES (1, 0, " + text + ")");
            LoadRunner run(uri);
            EXPECT_EQ(run.Load(2, ComplexLayout), "0\t1\t0\t" + c.text + "\n") << c.encoding << " " << c.parameters;
        }
        PgExec(admin.get(), "DROP DATABASE " + name);
    }
}

// A backend stopped in the middle of a statement (SIGSTOP: its socket stays
// open, so the connection never breaks) ends the load after the stall time;
// the connection is dropped, so the backend goes once it runs again, and the
// load after it (method 1 keeps its connection) starts on a new one.
TEST(PostgreSQLStall, AServerThatStopsAnsweringEndsTheLoadAndTheNextStartsClean)
{
    StalledBackend backend;
    LoadRunner run(backend.Uri("stall_timeout=1"));
    int pid = 0;
    std::thread stopper([&] { pid = backend.Stop(); });
    const auto start = std::chrono::steady_clock::now();
    const std::string error = ErrorOf([&] { run.Load(1, SimpleLayout); });
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    ASSERT_NE(pid, 0);
    EXPECT_EQ(error, "the server has not answered for 1 s; the load was stopped");
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(run.items.UpdateCount(), 0);
    backend.Resume();
    EXPECT_FALSE(backend.StillConnected());

    EXPECT_EQ(run.Load(1, SimpleLayout), "0\t1\t0\tItem 1\n0\t2\t0\tItem 2\n0\t3\t0\tItem 3\n");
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

TEST(PostgreSQLSource, EnvironmentAndPasswordFileApplyAsInEveryLibpqProgram)
{
    TestDb db({{1, 0, "A"}, {2, 1, "B"}}, PostgreSQLBackend());
    const std::string passfile = (db.Dir() / "pgpass").string();
    std::ofstream(passfile) << "127.0.0.1:" << Server().port << ":postgres:menu_reader:" << Server().readerPassword
                            << "\n";
    std::filesystem::permissions(passfile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const ScopedEnv file("PGPASSFILE", passfile);
    const ScopedEnv host("PGHOST", "127.0.0.1");
    const ScopedEnv port("PGPORT", std::to_string(Server().port));
    const ScopedEnv user("PGUSER", "menu_reader");
    const ScopedEnv options("PGOPTIONS", "-c search_path=" + db.Schema());
    LoadRunner run("postgresql:///postgres");
    EXPECT_EQ(run.Load(4, ComplexLayout), "0\t1\t0\tA\n1\t2\t1\tB\n");
}

// The password file read as libpq reads it, for the bench's relay: the first
// matching line, '*' for any field, '\\' escaping ':' and itself; a file
// others may read is ignored.
TEST(PostgreSQLPassFile, FindsTheFirstMatchingLineAsLibpqDoes)
{
    TempDir dir;
    const std::string path = dir.Path("pgpass");
    std::ofstream(path) << "# host:port:database:user:password\n"
                        << "db.example:5432:menus\n"
                        << "db.example:5432:menus:alice:first\n"
                        << "db.example:5432:menus:alice:second\n"
                        << "*:5433:*:bob:any\\:thing\\\\x\r\n"
                        << "we\\:ird:5432:*:carol:colon-host\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const struct {
        const char* host;
        const char* port;
        const char* database;
        const char* user;
        std::optional<std::string> password;
    } cases[] = {
        {"db.example", "5432", "menus", "alice", "first"},     {"elsewhere", "5433", "x", "bob", "any:thing\\x"},
        {"we:ird", "5432", "menus", "carol", "colon-host"},    {"db.example", "5433", "menus", "alice", std::nullopt},
        {"db.example", "5432", "menus", "dave", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PgPassFilePassword(path, c.host, c.port, c.database, c.user), c.password) << c.host << " " << c.user;
    std::filesystem::permissions(path, std::filesystem::perms::group_read, std::filesystem::perm_options::add);
    EXPECT_EQ(PgPassFilePassword(path, "db.example", "5432", "menus", "alice"), std::nullopt);
}

TEST(PostgreSQLSource, TheLoadsRoleMayOnlyReadAndEveryLoadSucceeds)
{
    TestDb db(BalancedRows(60, 3), PostgreSQLBackend());
    const PgConn admin = Server().Admin();
    const std::string rights =
        PgRows(admin.get(), "SELECT has_schema_privilege('menu_reader', '" + db.Schema() + "', 'CREATE'), "
                            "has_table_privilege('menu_reader', '" + db.Schema() + ".menu_tree', 'INSERT, UPDATE, DELETE, TRUNCATE'), "
                            "has_table_privilege('menu_reader', '" + db.Schema() + ".menu', 'INSERT, UPDATE, DELETE, TRUNCATE'), "
                            "has_database_privilege('menu_reader', 'postgres', 'CREATE, TEMPORARY'), "
                            "has_table_privilege('menu_reader', '" + db.Schema() + ".menu', 'SELECT')");
    EXPECT_EQ(rights, "f|f|f|f|t");
    const std::string before = PgRows(admin.get(), "SELECT xmin, * FROM " + db.Schema() + ".menu_tree ORDER BY menu_id");
    for (const MenuLayout* layout : {&SimpleLayout, &ComplexLayout})
        for (int method = 1; method <= 4; ++method) {
            LoadRunner run(db.Path());
            run.Load(method, *layout);
            EXPECT_EQ(run.count, "60 menu items added.") << layout->Name << " " << method;
        }
    EXPECT_EQ(PgRows(admin.get(), "SELECT xmin, * FROM " + db.Schema() + ".menu_tree ORDER BY menu_id"), before);
}

// A server of the test's own with a menu on it, read as the suite reads.
struct OwnServer {
    explicit OwnServer(int items)
    {
        const PgConn admin = server.Info().Admin();
        PgExec(admin.get(), "CREATE TABLE MENU (MENU_ID integer, PARENT_MENU_ID integer, NAME text, SEQNO integer);"
                            "INSERT INTO MENU SELECT i, CASE WHEN i <= 10 THEN 0 ELSE (i - 1) / 10 END, 'Item ' || i, 1 "
                            "FROM generate_series(1, " + std::to_string(items) + ") i;"
                            "CREATE INDEX menu_parent ON MENU (PARENT_MENU_ID)");
    }
    PrivateServer server;
    std::string uri = server.Info().SocketUri("menu_reader");
};

TEST(PostgreSQLRestart, AKeptConnectionTheServerDroppedIsOpenedAgain)
{
    OwnServer own(3000);
    LoadRunner run(own.uri);
    const std::string tree = run.Load(1, SimpleLayout);
    ASSERT_TRUE(run.connection.Connected());
    own.server.Halt();
    own.server.Resume();
    EXPECT_EQ(run.Load(1, SimpleLayout), tree);
    EXPECT_EQ(run.connection.OpenCount(), 1);

    // While the server is down the load fails, the tree stays; once it is
    // back the next load succeeds.
    own.server.Halt();
    EXPECT_NE(ErrorOf([&] { run.Load(1, SimpleLayout); }), "");
    EXPECT_EQ(DumpTree(run.items), tree);
    own.server.Resume();
    EXPECT_EQ(run.Load(1, SimpleLayout), tree);
    EXPECT_EQ(run.count, "3000 menu items added.");
}

TEST(PostgreSQLRestart, TheServerStoppedInTheMiddleOfAMethod1Load)
{
    // A statement per item, some tens of microseconds each: the load runs
    // for seconds, and the server goes down once it is under way.
    constexpr int kItems = 30000;
    OwnServer own(kItems);
    LoadRunner run(own.uri);
    std::string error;
    std::thread load([&] { error = ErrorOf([&] { run.Load(1, SimpleLayout); }); });
    {
        const PgConn admin = own.server.Info().Admin();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (PgRows(admin.get(), "SELECT count(*) FROM pg_stat_activity WHERE usename = 'menu_reader' "
                                   "AND xact_start IS NOT NULL") == "0"
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    own.server.Halt();
    load.join();
    // The server's farewell, or libpq's word for a connection gone.
    ASSERT_FALSE(error.empty()) << "the load ended before the server went down";
    std::cout << "the load ended with: " << error << std::endl;
    EXPECT_GT(run.items.Count(), 0u);
    EXPECT_LT(run.items.Count(), static_cast<uint32_t>(kItems));
    EXPECT_EQ(run.items.UpdateCount(), 0);
    EXPECT_TRUE(run.count.empty());
    own.server.Resume();
    run.Load(1, SimpleLayout);
    EXPECT_EQ(run.count, std::to_string(kItems) + " menu items added.");
    EXPECT_EQ(run.items.Count(), static_cast<uint32_t>(kItems));
}

} // namespace

} // namespace quorelly
