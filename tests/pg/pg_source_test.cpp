// What is the PostgreSQL source's own, on the suite's server: its URIs and
// how a message shows them, its environment and password file, databases in
// legacy encodings, and a backend stopped mid-statement. Its cursor, values,
// transactions, connection errors and restarts are every server's
// (tests/servers/).
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/postgresql/PgPassFile.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/StallMessage.h"
#include "tests/support/StalledBackend.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace quorelly {

namespace {

const PgTestServer& Server() { return PgTestServer::Shared(); }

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

// What a URI's own form may get wrong; the errors of the connection itself
// are every server's (tests/servers/).
TEST(PostgreSQLSource, UriErrorsSayWhatWentWrongAndNeverThePassword)
{
    const std::string secret = kUriSecret;
    const std::string port = std::to_string(Server().port);
    const struct {
        const char* name;
        std::string uri;
        std::string message; // a part of it
    } cases[] = {
        {"wrong password as a parameter",
         "postgresql://127.0.0.1:" + port + "/postgres?user=menu_reader&password=" + secret,
         "password authentication failed for user \"menu_reader\""},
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
    EXPECT_TRUE(IsStallError(error, PgTestServer::Shared().dir));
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

} // namespace

} // namespace quorelly
