// Test menus in databases of their own on the suite's MariaDB server.
#include "tests/support/TestBackends.h"

#include "menu_source/mariadb/MariaConnInfo.h"
#include "menu_source/mariadb/MariaQuote.h"
#include "tests/support/MariaTestServer.h"

#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace quorelly {

namespace {

// The program's one connection of "quorelly" for making and filling menus,
// opened again when a test's server stop broke it; callers hold the lock.
class AdminSession {
public:
    // The lock must be kept for as long as the pointer from In() is in use. The mutex is not
    // recursive, so a method that takes the lock, such as Rows() or Exec() of the backend, must
    // not be called while holding it.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock(mutex_); }
    // The session's connection with database selected. An empty name leaves the selection as the
    // last caller left it, so statements run that way have to name their database themselves.
    MYSQL* In(const std::string& database)
    {
        // A failed ping means the link is gone. The new connection replaces the old one, and
        // pointers handed out before it are no longer valid.
        if (!conn_ || mysql_ping(conn_.get()) != 0)
            conn_ = MariaTestServer::Shared().Admin();
        if (!database.empty() && mysql_select_db(conn_.get(), database.c_str()) != 0)
            throw std::runtime_error(mysql_error(conn_.get()));
        return conn_.get();
    }

private:
    std::mutex mutex_;
    MariaConn conn_;
};

// Built at the first call, still without a connection; the first In() opens one.
AdminSession& Admin()
{
    static AdminSession session;
    return session;
}

// longtext: text holds 64 KB here, and the tests' texts run to megabytes.
constexpr const char* kMenuTables = "CREATE TABLE MENU (MENU_ID bigint, PARENT_MENU_ID bigint, NAME longtext, SEQNO integer);"
                                    "CREATE TABLE menu_tree (menu_id bigint, parent_id bigint, menu_caption longtext)";

// Both layouts' rows, in the given order, SEQNO counting each parent's rows.
void InsertRows(MYSQL* admin, const std::vector<MenuRow>& rows)
{
    const auto number = [](const std::optional<long long>& value) {
        return value ? std::to_string(*value) : std::string("NULL");
    };
    // An absent parent is a key of its own, so rows with a NULL parent are counted together.
    // Parents 0, 0, 1, 0 get SEQNO 1, 2, 1, 3.
    std::map<std::optional<long long>, int> seqno;
    std::string simple;
    std::string complex;
    // Sends what has been gathered for both tables and starts again. The two strings grow
    // together, so testing one is enough, and an empty menu sends no INSERT without values.
    const auto flush = [&] {
        if (simple.empty())
            return;
        MariaExec(admin, "INSERT INTO MENU VALUES " + simple + ";INSERT INTO menu_tree VALUES " + complex);
        simple.clear();
        complex.clear();
    };
    for (const MenuRow& row : rows) {
        const std::string values = number(row.id) + "," + number(row.parent) + ","
                                   + (row.text ? MariaLiteral(admin, *row.text) : std::string("NULL"));
        if (!simple.empty()) {
            simple += ',';
            complex += ',';
        }
        simple += "(" + values + "," + std::to_string(++seqno[row.parent]) + ")";
        complex += "(" + values + ")";
        // Keeps the statements bounded however many rows there are: a batch passes 500000 bytes by
        // one row at most. The menu_tree text is the shorter of the two, as it has no SEQNO.
        if (simple.size() > 500000)
            flush();
    }
    flush();
}

const MariaTestServer& Server() { return MariaTestServer::Shared(); }

// The part of a URI before the host: "menu_reader:pw@" with the password pw, "menu_reader@" with
// an empty one, where the colon goes too.
std::string UserInfo(const std::string& user, const std::string& password)
{
    return user + (password.empty() ? "" : ":" + password) + "@";
}

// A connection apart from the shared AdminSession, so table locks or an open transaction on it
// stay out of the other helpers' way. It needs no AdminSession lock.
class MariaOwnSession final : public ServerSession {
public:
    explicit MariaOwnSession(const std::string& database) : conn_(Server().Admin(database)) {}
    void Exec(const std::string& sql) override { MariaExec(conn_.get(), sql); }
    std::string Rows(const std::string& sql) override { return MariaRows(conn_.get(), sql); }

private:
    MariaConn conn_;
};

// A server for one test, which can halt it or cut its connections without disturbing the places on
// the shared server. Its menu lives in the database "menus", which both URIs name.
class MariaOwnServer final : public OwnServer {
public:
    MariaOwnServer(int items, std::string serverOptions) : server_(std::move(serverOptions))
    {
        CreateLongLoadMenu(server_, items);
    }
    void Halt() override { server_.Halt(); }
    void Resume() override { server_.Resume(); }
    std::string ReaderUri() const override
    {
        return server_.Info().SocketUri("menu_reader", server_.Info().readerPassword, "menus");
    }
    std::string WriterUri() const override
    {
        return server_.Info().SocketUri("quorelly", server_.Info().password, "menus");
    }
    std::string Tables() const override
    {
        // The temporary admin connection lives until the whole expression is done, so its pointer
        // holds during the query. BINARY sorts by byte value, which puts MENU before menu_tree
        // whatever the collation.
        return MariaRows(server_.Info().Admin().get(), "SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                                       "TABLE_SCHEMA = 'menus' ORDER BY BINARY TABLE_NAME");
    }
    // Connected ones: the process list shows no transaction begun.
    std::string ReaderSessions() const override
    {
        return MariaRows(server_.Info().Admin().get(), kMariaReaderConnections);
    }
    // Reads the ids of the reader's connections, one to a line, and kills them one by one over the
    // same admin connection, which belongs to another user and so is not in the list.
    void TerminateReaders() override
    {
        const MariaConn admin = server_.Info().Admin();
        const std::string ids =
            MariaRows(admin.get(), "SELECT id FROM information_schema.PROCESSLIST WHERE USER = 'menu_reader'");
        size_t start = 0;
        while (start < ids.size()) {
            // The last line may have no newline: find() then gives npos, and min() takes the end
            // of the text. For "12\n15" the pieces are 0 to 2 and 3 to 5, and start becomes 6,
            // which ends the loop. An empty list never enters it.
            const size_t end = std::min(ids.find('\n', start), ids.size());
            if (end > start)
                MariaExec(admin.get(), "KILL " + ids.substr(start, end - start));
            start = end + 1;
        }
    }

private:
    PrivateMariaServer server_;
};

// Holds no state beyond its traits: the methods work through the shared AdminSession or the shared
// server's details, and what differs from test to test comes in with the place.
class MariaTestBackend final : public ServerTestBackend {
public:
    MariaTestBackend() : ServerTestBackend({"MariaDB", true, "QUORELLY_MARIADB_PROPERTY_CASES", 150, 1}) {}

    std::string CreatePlace() const override
    {
        const std::string database = NewPlaceName();
        // Held until the return, so that no other thread uses the connection meanwhile. The name
        // needs no lock, as its counter is atomic.
        const auto lock = Admin().Lock();
        MariaExec(Admin().In({}), "CREATE DATABASE " + database);
        return database;
    }

    void DropPlace(const MenuPlace& place) const override
    {
        // TestDb calls this from its destructor, where an escaping exception would end the
        // program.
        try {
            const auto lock = Admin().Lock();
            MariaExec(Admin().In({}), "DROP DATABASE " + place.schema);
        } catch (const std::exception&) {
            // A test that stopped the server; the server goes with the run.
        }
    }

    void WriteMenu(const MenuPlace& place, const std::vector<MenuRow>& rows) const override
    {
        const auto lock = Admin().Lock();
        // Selecting the place's database makes the unqualified table names in kMenuTables and
        // InsertRows() refer to it.
        MYSQL* admin = Admin().In(place.schema);
        MariaExec(admin, kMenuTables);
        InsertRows(admin, rows);
    }

    // The menu's tables are kept, their rows deleted: a table made and
    // dropped costs the server far more than a small menu's rows, and a
    // table without a primary key keeps its rows in the order they came in.
    void RewriteMenu(const MenuPlace& place, const std::vector<MenuRow>& rows) const override
    {
        const auto lock = Admin().Lock();
        MYSQL* admin = Admin().In(place.schema);
        std::istringstream names(MariaRows(admin, "SHOW TABLES"));
        // Names are quoted because a test may have made tables whose names are not plain
        // identifiers. They gather into one list, "`a`, `b`", for a single DROP TABLE.
        std::string others;
        int menuTables = 0;
        for (std::string name; std::getline(names, name);) {
            if (name == "MENU" || name == "menu_tree")
                ++menuTables;
            else
                others += (others.empty() ? "" : ", ") + MariaQuoteIdentifier(name);
        }
        if (!others.empty())
            MariaExec(admin, "DROP TABLE " + others);
        // Only a complete pair is emptied and kept. With one table or none left, IF EXISTS lets
        // the same statement clear the remainder before both are made again.
        if (menuTables == 2) {
            MariaExec(admin, "DELETE FROM MENU; DELETE FROM menu_tree");
        } else {
            MariaExec(admin, "DROP TABLE IF EXISTS MENU, menu_tree");
            MariaExec(admin, kMenuTables);
        }
        InsertRows(admin, rows);
    }

    void Exec(const MenuPlace& place, const std::string& sql) const override
    {
        const auto lock = Admin().Lock();
        MariaExec(Admin().In(place.schema), sql);
    }

    std::string ReaderUri(const MenuPlace& place) const override
    {
        const MariaTestServer& server = MariaTestServer::Shared();
        return server.SocketUri("menu_reader", server.readerPassword, place.schema);
    }
    std::string WriterUri(const MenuPlace& place) const override
    {
        const MariaTestServer& server = MariaTestServer::Shared();
        return server.SocketUri("quorelly", server.password, place.schema);
    }
    char IdentifierQuote() const override { return '`'; }
    bool FoldsUnquotedNames() const override { return false; }
    std::string NoSuchTable(const MenuPlace& place, const std::string& table) const override
    {
        return "Table '" + place.schema + "." + table + "' doesn't exist";
    }
    std::string NoSuchDatabase(const MenuPlace& place) const override
    {
        return "Unknown database '" + place.schema + "_gone'";
    }

    std::string PasswordOf(const std::string& user) const override
    {
        if (user == "quorelly")
            return Server().password;
        if (user == "menu_reader")
            return Server().readerPassword;
        // An unknown account throws, so a misspelt user name doesn't pass for a wrong password.
        throw std::invalid_argument("no test account " + user);
    }
    int Port() const override { return Server().port; }
    // The address is written as numbers to get TCP; the name localhost would lead the client
    // library to the socket.
    std::string TcpUriOnPort(const MenuPlace& place, const std::string& user, const std::string& password,
                             int port) const override
    {
        return "mariadb://" + UserInfo(user, password) + "127.0.0.1:" + std::to_string(port) + "/" + place.schema;
    }
    std::string SocketUri(const MenuPlace& place, const std::string& user, const std::string& password) const override
    {
        return Server().SocketUri(user, password, place.schema);
    }
    std::string GoneDatabaseUri(const MenuPlace& place, const std::string& password) const override
    {
        // The suffix must stay the one NoSuchDatabase() expects in the server's message.
        return Server().SocketUri("menu_reader", password, place.schema + "_gone");
    }
    // The client library takes no host, and localhost, as its socket.
    std::vector<std::string> SocketForms(const MenuPlace& place, const std::string& user,
                                         const std::string& password) const override
    {
        const std::string port = std::to_string(Server().port);
        const std::string& database = place.schema;
        return {SocketUri(place, user, password),
                "mariadb://" + UserInfo(user, password) + "localhost:" + port + "/" + database,
                "mysql://" + UserInfo(user, password) + "LocalHost/" + database,
                "mariadb://" + UserInfo(user, password) + "127.0.0.1:" + port + "/" + database
                    + "?socket=" + Server().Socket()};
    }
    PasswordLogin ReaderLoginWithoutPassword(const MenuPlace& place, const std::filesystem::path&) const override
    {
        // The URI has no password; the client library reads it from the environment variable
        // MYSQL_PWD. The folder argument isn't needed for that.
        return {TcpUri(place, "menu_reader", ""), {{"MYSQL_PWD", Server().readerPassword}}};
    }
    std::string WriterDescription() const override { return "user=quorelly socket="; }

    // seq_1_to_N is a virtual table of MariaDB's sequence engine, so nothing has to be created:
    // Numbers(3) yields 1, 2 and 3.
    std::string Numbers(int n) const override { return "SELECT seq AS i FROM seq_1_to_" + std::to_string(n); }
    FailingStatement FailsAtRow(int failing, int rows) const override
    {
        // The subquery yields two rows where one value is wanted, which is an error only when IF
        // evaluates it. With failing 5 and rows 10, seq 1 to 4 give their numbers and seq 5 raises
        // the error, so the statement starts well and fails midway.
        const std::string value = "IF(seq < " + std::to_string(failing) + ", seq, (SELECT seq FROM seq_1_to_2))";
        return {"SELECT " + value + " AS n FROM seq_1_to_" + std::to_string(rows), "Subquery returns more than 1 row"};
    }
    // The client library's unbuffered result: the server sends rows on as
    // the cursor asks for them, and an error once it gets there.
    bool OpensPositionableResultsWhole() const override { return false; }
    std::string TypedColumns() const override { return "SELECT NULL AS t, 7 AS `MixedCase`, 'x' AS lower_name"; }
    std::vector<IntegerCase> IntegerCases() const override
    {
        // Each entry has an SQL expression, the expected error (nullptr for none) and the expected
        // value, 0 beside an error. They cover both 32-bit limits and the first number above, NULL
        // read as 0, text with spaces around it, and numbers with and without a fraction. Binary
        // values are refused even when their bytes would read as a digit. The lowest int is
        // written as -2147483647 - 1 because 2147483648 doesn't fit an int.
        return {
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
    }
    // Four-byte characters come through whole, whatever the server's default.
    ExpectedRows ClientCharacterSet() const override { return {"SELECT @@character_set_client AS s", "utf8mb4"}; }
    std::vector<ExpectedRows> LoadTransaction() const override
    {
        // Queries to run on the load's own connection, with the values expected there: one
        // snapshot for all its reads, and no writing.
        return {{"SELECT @@tx_isolation AS s", "REPEATABLE-READ"}, {"SELECT @@tx_read_only AS s", "1"}};
    }

    std::string ConnectionRefused() const override { return "Can't connect to server on '127.0.0.1'"; }
    std::string WrongPassword(const std::string& user) const override
    {
        // The server names the client's host, so this fits logins over TCP from 127.0.0.1. It says
        // YES only when a password was sent, so an empty one gives another text.
        return "Access denied for user '" + user + "'@'127.0.0.1' (using password: YES)";
    }
    std::string TableExists(const std::string& table) const override { return "Table '" + table + "' already exists"; }
    // makedb's first statement drops what an interrupted one left behind.
    std::string CreateDenied(const MenuPlace&) const override { return "command denied to user 'menu_reader'"; }
    std::string ReplaceDenied(const std::string&) const override { return "command denied to user 'menu_reader'"; }
    std::string ReadOnlyRefusal(const std::string&) const override
    {
        return "Cannot execute statement in a READ ONLY transaction";
    }
    // Ends before the table's name, so it matches whichever table ran out of room.
    std::string StorageFull() const override { return "The server has no room left for the menu: The table "; }

    std::string Rows(const MenuPlace& place, const std::string& sql) const override
    {
        // Takes the session's lock itself, so callers must not hold it.
        const auto lock = Admin().Lock();
        return MariaRows(Admin().In(place.schema), sql);
    }
    std::unique_ptr<ServerSession> Session(const MenuPlace& place) const override
    {
        return std::make_unique<MariaOwnSession>(place.schema);
    }
    const char* PlaceKind() const override { return "database"; }
    std::string Tables(const MenuPlace& place) const override
    {
        // The empty place leaves the selected database alone; the statement names the one it
        // means. The helpers below that pass {} work the same way.
        return Rows({}, "SHOW TABLES FROM `" + place.schema + "`");
    }
    std::string Indexes(const MenuPlace& place) const override
    {
        // STATISTICS has a row for each column of an index, so without DISTINCT an index on two
        // columns would be listed twice.
        return Rows({}, "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '"
                            + place.schema + "' ORDER BY 1");
    }
    std::string PlacesNamed(const std::string& prefix) const override
    {
        // LEFT compares the prefix literally. In a LIKE pattern the underscore of a place name is
        // a wildcard, and 't42_%' would also find t420_1.
        return Rows({}, "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE LEFT(SCHEMA_NAME, "
                            + std::to_string(prefix.size()) + ") = '" + prefix + "' ORDER BY 1");
    }
    // Both of the reader's accounts: SELECT on everything, and nothing more,
    // nor anything on the place or its tables.
    ExpectedRows ReaderMayOnlyRead(const MenuPlace& place) const override
    {
        // GRANTEE holds the account with its quotes, 'menu_reader'@'%', hence the doubled quotes
        // in the SQL. USER_PRIVILEGES covers the whole server and has no TABLE_SCHEMA column, so
        // here is false for it.
        const auto granted = [&](const char* view, bool here) {
            return std::string("SELECT GRANTEE, PRIVILEGE_TYPE FROM information_schema.") + view
                   + " WHERE GRANTEE IN ('''menu_reader''@''%''', '''menu_reader''@''localhost''')"
                   + (here ? " AND TABLE_SCHEMA = '" + place.schema + "'" : "");
        };
        // UNION ALL keeps every grant found at the three levels, so a single extra privilege adds
        // a row and the text no longer matches. The final ORDER BY sorts the whole union and makes
        // the order fixed.
        return {granted("USER_PRIVILEGES", false) + " UNION ALL " + granted("SCHEMA_PRIVILEGES", true) + " UNION ALL "
                    + granted("TABLE_PRIVILEGES", true) + " ORDER BY 1, 2",
                "'menu_reader'@'%'|SELECT\n'menu_reader'@'localhost'|SELECT"};
    }
    ExpectedRows ReaderMayInsert(const MenuPlace& place, const std::string& table) const override
    {
        const std::string where = "TABLE_SCHEMA = '" + place.schema + "' AND TABLE_NAME = '" + table + "'";
        return {"SELECT PRIVILEGE_TYPE FROM information_schema.TABLE_PRIVILEGES WHERE " + where
                    + " AND GRANTEE = '''menu_reader''@''%'''",
                "INSERT"};
    }
    std::string MenuFingerprint(const MenuPlace& place) const override
    {
        // The checksums are computed from the tables' contents, so equal results before and after
        // a step show that it left the menu's rows alone.
        return Rows({}, "CHECKSUM TABLE " + place.schema + ".menu_tree, " + place.schema + ".MENU");
    }
    // A lock on the name makedb fills first stops it before it writes anything.
    std::string LockMenu() const override
    {
        // LOCK TABLES needs tables that exist, so the second one is created first. The lock
        // belongs to the connection: this and UnlockMenu() have to run on the same ServerSession,
        // and not on the shared one, which could then reach no table but these two.
        return "CREATE TABLE MENU_quorelly_new (x int); LOCK TABLES MENU WRITE, MENU_quorelly_new WRITE";
    }
    std::string UnlockMenu() const override { return "UNLOCK TABLES"; }
    std::string LockWaiters(const MenuPlace& place) const override
    {
        // Counts the connections using the place that wait for a table's metadata lock, as text. A
        // test can poll it to learn that a statement has reached the lock.
        return Rows({}, "SELECT count(*) FROM information_schema.PROCESSLIST WHERE DB = '" + place.schema
                            + "' AND STATE LIKE '%metadata lock%'");
    }

    std::unique_ptr<OwnServer> StartOwnServer(int items) const override
    {
        return std::make_unique<MariaOwnServer>(items, "");
    }
    // The tables in the system tablespace, which may grow by 12 MB.
    std::unique_ptr<OwnServer> StartOwnServerWithLittleRoom(int items) const override
    {
        // Without file-per-table=0 each table would have a file of its own, and the limit on
        // ibdata1 would not hold back the menu's growth.
        return std::make_unique<MariaOwnServer>(
            items, "--innodb-file-per-table=0 --innodb-data-file-path=ibdata1:12M:autoextend:max:24M");
    }
};

} // namespace

ServerBackend MariaDBBackend()
{
    // One object for the whole program, so the pointer stays valid and can be kept in test
    // parameters and compared.
    static const MariaTestBackend backend;
    return &backend;
}

} // namespace quorelly
