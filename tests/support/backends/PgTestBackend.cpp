// Test menus in schemas of their own on the suite's PostgreSQL server.
#include "tests/support/TestBackends.h"

#include "tests/support/PgTestServer.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace quorelly {

namespace {

// A field of COPY's text format.
void AppendCopyField(std::string& line, const std::optional<std::string>& text)
{
    // An absent value becomes \N, COPY's mark for null, while an empty string adds nothing, so the
    // two stay apart. A text that really reads \N has its backslash doubled below.
    if (!text) {
        line += "\\N";
        return;
    }
    // A tab ends a field and a newline ends a row, so both must be escaped: a caption of a, tab, b
    // goes out as a\tb and stays one field.
    for (const char c : *text) {
        switch (c) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += c;
        }
    }
}

std::optional<std::string> NumberText(const std::optional<long long>& value)
{
    return value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt;
}

// Sends all rows in one COPY. The sql must be a COPY ... FROM STDIN, or the PGRES_COPY_IN check
// fails, and data must already be in text format with a newline after each row.
void CopyRows(PGconn* conn, const char* sql, const std::string& data)
{
    const PgResult start(PQexec(conn, sql));
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN)
        throw std::runtime_error(PQerrorMessage(conn));
    // The null message ends the copy normally. Success here means the data was handed over;
    // whether the server accepts the rows is known only from the next result.
    if (PQputCopyData(conn, data.data(), static_cast<int>(data.size())) != 1 || PQputCopyEnd(conn, nullptr) != 1)
        throw std::runtime_error(PQerrorMessage(conn));
    const PgResult end(PQgetResult(conn));
    const bool ok = end && PQresultStatus(end.get()) == PGRES_COMMAND_OK;
    // libpq takes no new command until PQgetResult has returned null, and this connection is
    // shared, so the results are used up before a failure is thrown.
    while (PgResult rest{PQgetResult(conn)})
        ;
    if (!ok)
        throw std::runtime_error(PQerrorMessage(conn));
}

// The program's one superuser connection for making and filling menus,
// opened again when a test's server stop broke it; callers hold the lock.
class AdminSession {
public:
    // Keep the returned lock for as long as the pointer from In is used; In takes no lock itself.
    // The mutex is not recursive, so a method holding it must not call another that locks.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock(mutex_); }
    PGconn* In(const std::string& schema)
    {
        // PQstatus asks the server nothing; it tells what libpq last noticed of the connection.
        if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK)
            conn_ = PgTestServer::Shared().Admin();
        // Set on every call, since the last caller may have left another schema there. The name
        // goes in without quotes, so it must be a plain identifier.
        PgExec(conn_.get(), "SET search_path TO " + (schema.empty() ? std::string("public") : schema));
        return conn_.get();
    }

private:
    std::mutex mutex_;
    PgConn conn_;
};

AdminSession& Admin()
{
    static AdminSession session;
    return session;
}

const PgTestServer& Server() { return PgTestServer::Shared(); }

// The URI's settings that make the place's schema the one searched.
std::string SearchPath(const MenuPlace& place) { return "options=-csearch_path%3D" + place.schema; }

// An empty password drops the colon too, leaving the user and "@". Nothing is percent-encoded, so
// neither part may hold characters special to a URI.
std::string UserInfo(const std::string& user, const std::string& password)
{
    return user + (password.empty() ? "" : ":" + password) + "@";
}

// With a connection of its own, outside Admin's lock, a transaction opened by one Exec is still
// open at the next, while the shared connection stays free for others.
class PgOwnSession final : public ServerSession {
public:
    explicit PgOwnSession(const std::string& schema) : conn_(Server().Admin(schema)) {}
    void Exec(const std::string& sql) override { PgExec(conn_.get(), sql); }
    std::string Rows(const std::string& sql) override { return PgRows(conn_.get(), sql); }

private:
    PgConn conn_;
};

// A test can stop this server without harm to the shared one. The queries below open a new admin
// connection each time, so none is held across Halt and Resume.
class PgOwnServer final : public OwnServer {
public:
    PgOwnServer(int items, unsigned long long fileSizeLimit) : server_(fileSizeLimit)
    {
        const PgConn admin = server_.Info().Admin();
        // Ten items at the top, then ten children for each parent in turn, by integer division:
        // items 11 to 20 get parent 1, item 21 gets (21 - 1) / 10 = 2. A parent's id is lower than
        // its children's, so there is no cycle.
        const std::string parent = "CASE WHEN i <= 10 THEN 0 ELSE (i - 1) / 10 END";
        PgExec(admin.get(), "CREATE TABLE MENU (MENU_ID integer, PARENT_MENU_ID integer, NAME text, SEQNO integer)");
        PgExec(admin.get(), "INSERT INTO MENU SELECT i, " + parent + ", 'Item ' || i, 1 FROM generate_series(1, "
                                + std::to_string(items) + ") i");
        PgExec(admin.get(), "CREATE INDEX menu_parent ON MENU (PARENT_MENU_ID)");
    }
    void Halt() override { server_.Halt(); }
    void Resume() override { server_.Resume(); }
    std::string ReaderUri() const override { return server_.Info().SocketUri("menu_reader"); }
    std::string WriterUri() const override { return server_.Info().SocketUri("quorelly"); }
    std::string Tables() const override
    {
        return PgRows(server_.Info().Admin().get(),
                      "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY tablename COLLATE \"C\"");
    }
    // In a transaction: a load's statements have begun.
    std::string ReaderSessions() const override
    {
        return PgRows(server_.Info().Admin().get(), "SELECT count(*) FROM pg_stat_activity "
                                                    "WHERE usename = 'menu_reader' AND xact_start IS NOT NULL");
    }
    void TerminateReaders() override
    {
        // Signals the sessions and returns without waiting for them to end.
        PgRows(server_.Info().Admin().get(),
               "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'menu_reader'");
    }

private:
    PrivateServer server_;
};

// A place is a schema on the shared server. Making, filling and inspecting it goes through Admin's
// connection under its lock, while the code under test gets URIs for menu_reader or quorelly whose
// search_path picks the schema.
class PgTestBackend final : public ServerTestBackend {
public:
    // Each random menu is a schema and eight loads, each with its own
    // connection, on the server: fewer.
    PgTestBackend() : ServerTestBackend({"PostgreSQL", true, "QUORELLY_PG_PROPERTY_CASES", 250, 2}) {}

    std::string CreatePlace() const override
    {
        const std::string schema = NewPlaceName();
        const auto lock = Admin().Lock();
        PgExec(Admin().In({}), "CREATE SCHEMA " + schema);
        return schema;
    }

    void DropPlace(const MenuPlace& place) const override
    {
        try {
            const auto lock = Admin().Lock();
            PgExec(Admin().In({}), "DROP SCHEMA " + place.schema + " CASCADE");
        } catch (const std::exception&) {
            // A test that stopped the server; the server goes with the run.
        }
    }

    // Writes the same rows to both tables, MENU with a sequence number added. The text is built
    // before the lock is taken, so others wait only for the server's work. The tables must not
    // exist yet, or CREATE TABLE fails.
    void WriteMenu(const MenuPlace& place, const std::vector<MenuRow>& rows) const override
    {
        std::string simple;
        std::string complex;
        // Counts the children of each parent in the order of the rows, null apart from 0: parents
        // 0, 0, 5, 0 get SEQNO 1, 2, 1, 3.
        std::map<std::optional<long long>, int> seqno;
        for (const MenuRow& row : rows) {
            std::string line;
            AppendCopyField(line, NumberText(row.id));
            line += '\t';
            AppendCopyField(line, NumberText(row.parent));
            line += '\t';
            AppendCopyField(line, row.text);
            complex += line + '\n';
            simple += line + '\t' + std::to_string(++seqno[row.parent]) + '\n';
        }
        const auto lock = Admin().Lock();
        PGconn* admin = Admin().In(place.schema);
        // No key and no NOT NULL, so null and repeated ids can be stored, and bigint takes
        // whatever a long long holds.
        PgExec(admin, "CREATE TABLE MENU (MENU_ID bigint, PARENT_MENU_ID bigint, NAME text, SEQNO integer);"
                      "CREATE TABLE menu_tree (menu_id bigint, parent_id bigint, menu_caption text)");
        CopyRows(admin, "COPY MENU (MENU_ID, PARENT_MENU_ID, NAME, SEQNO) FROM STDIN", simple);
        CopyRows(admin, "COPY menu_tree (menu_id, parent_id, menu_caption) FROM STDIN", complex);
    }

    // Every table dropped and made again: rows deleted from a table leave
    // room that later rows may fill, out of the order they came in.
    void RewriteMenu(const MenuPlace& place, const std::vector<MenuRow>& rows) const override
    {
        {
            // This block ends before WriteMenu is called, because WriteMenu locks the same mutex
            // and would wait forever for its own thread.
            const auto lock = Admin().Lock();
            PGconn* admin = Admin().In(place.schema);
            const std::string here = "schemaname = '" + place.schema + "'";
            // quote_ident keeps names with spaces or capitals valid in the DROP. Over no tables
            // string_agg gives NULL, and the DROP is skipped, as it would have no table to name.
            const std::string tables = PgRows(
                admin, "SELECT string_agg(quote_ident(tablename), ', ') FROM pg_tables WHERE " + here);
            if (!tables.empty())
                PgExec(admin, "DROP TABLE " + tables + " CASCADE");
        }
        WriteMenu(place, rows);
    }

    void Exec(const MenuPlace& place, const std::string& sql) const override
    {
        const auto lock = Admin().Lock();
        // A BEGIN or SET left in force by sql would reach later callers on the shared connection;
        // a Session keeps such state to itself.
        PgExec(Admin().In(place.schema), sql);
    }

    std::string ReaderUri(const MenuPlace& place) const override
    {
        // %3D is an equals sign encoded for the URI, so libpq reads all of -csearch_path=schema as
        // the value of options.
        return PgTestServer::Shared().SocketUri("menu_reader", "options=-csearch_path%3D" + place.schema);
    }
    std::string WriterUri(const MenuPlace& place) const override
    {
        return PgTestServer::Shared().SocketUri("quorelly", "options=-csearch_path%3D" + place.schema);
    }
    char IdentifierQuote() const override { return '"'; }
    bool FoldsUnquotedNames() const override { return true; }
    std::string NoSuchTable(const MenuPlace&, const std::string& table) const override
    {
        return "relation \"" + table + "\" does not exist";
    }
    // The menus' schemas are in the database "postgres".
    std::string NoSuchDatabase(const MenuPlace&) const override { return "database \"postgres_gone\" does not exist"; }

    std::string PasswordOf(const std::string& user) const override
    {
        if (user == "quorelly")
            return Server().password;
        if (user == "menu_reader")
            return Server().readerPassword;
        // An empty return would pass through UserInfo as a login without a password, so an unknown
        // account fails at once.
        throw std::invalid_argument("no test account " + user);
    }
    int Port() const override { return Server().port; }
    std::string TcpUriOnPort(const MenuPlace& place, const std::string& user, const std::string& password,
                             int port) const override
    {
        return "postgresql://" + UserInfo(user, password) + "127.0.0.1:" + std::to_string(port) + "/postgres?"
               + SearchPath(place);
    }
    // Over the socket every role logs in without its password: it is in
    // the URI, never checked.
    std::string SocketUri(const MenuPlace& place, const std::string& user, const std::string& password) const override
    {
        // The part before the path names no host, so libpq takes the host parameter, where a value
        // starting with a slash is the socket's directory. The port still counts, as it is part of
        // the socket file's name.
        return "postgresql://" + UserInfo(user, password) + "/postgres?host=" + Server().dir
               + "&port=" + std::to_string(Server().port) + "&" + SearchPath(place);
    }
    std::string GoneDatabaseUri(const MenuPlace& place, const std::string& password) const override
    {
        // Differs from the reader's SocketUri in the database alone, whose name must match the one
        // in NoSuchDatabase.
        return "postgresql://" + UserInfo("menu_reader", password) + "/postgres_gone?host=" + Server().dir
               + "&port=" + std::to_string(Server().port) + "&" + SearchPath(place);
    }
    std::vector<std::string> SocketForms(const MenuPlace& place, const std::string& user,
                                         const std::string& password) const override
    {
        return {SocketUri(place, user, password)};
    }
    // The password file, as libpq finds it by PGPASSFILE.
    PasswordLogin ReaderLoginWithoutPassword(const MenuPlace& place, const std::filesystem::path& dir) const override
    {
        const std::filesystem::path passfile = dir / "pgpass";
        // The fields are host, port, database, user and password; the host must be spelled as in
        // TcpUriOnPort to match. The unnamed stream closes at the end of the statement, so the
        // file is complete before it is used.
        std::ofstream(passfile) << "127.0.0.1:" << Server().port << ":postgres:menu_reader:" << Server().readerPassword
                                << "\n";
        // libpq ignores a password file that group or others have access to.
        std::filesystem::permissions(passfile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return {TcpUri(place, "menu_reader", ""), {{"PGPASSFILE", passfile.string()}}};
    }
    std::string WriterDescription() const override { return "user=quorelly dbname=postgres host="; }

    std::string Numbers(int n) const override
    {
        return "SELECT i FROM generate_series(1, " + std::to_string(n) + ") i";
    }
    FailingStatement FailsAtRow(int failing, int rows) const override
    {
        // The divisor is i - i, not 0, since the planner could work out a constant 1 / 0
        // beforehand and fail before the first row. With failing 3 and rows 5 the query gives 1
        // and 2, then fails; with failing above rows it does not fail.
        const std::string value = "CASE WHEN i < " + std::to_string(failing) + " THEN i ELSE 1 / (i - i) END";
        return {"SELECT " + value + " AS n FROM generate_series(1, " + std::to_string(rows) + ") i", "division by zero"};
    }
    bool OpensPositionableResultsWhole() const override { return true; }
    std::string TypedColumns() const override
    {
        return "SELECT NULL::text AS t, 7::bigint AS \"MixedCase\", 'x'::varchar AS lower_name";
    }
    std::vector<IntegerCase> IntegerCases() const override
    {
        // An SQL expression, the expected error or null, and the expected value. The lowest int is
        // written as a subtraction because 2147483648 does not fit an int before the minus
        // applies; the SQL has parentheses because :: binds tighter than minus.
        return {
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
    }
    ExpectedRows ClientCharacterSet() const override
    {
        return {"SELECT current_setting('client_encoding') AS s", "UTF8"};
    }
    std::vector<ExpectedRows> LoadTransaction() const override
    {
        return {{"SELECT current_setting('transaction_isolation') AS s", "repeatable read"},
                {"SELECT current_setting('transaction_read_only') AS s", "on"}};
    }

    std::string ConnectionRefused() const override { return "Connection refused"; }
    std::string WrongPassword(const std::string& user) const override
    {
        return "password authentication failed for user \"" + user + "\"";
    }
    std::string TableExists(const std::string& table) const override
    {
        return "relation \"" + table + "\" already exists";
    }
    std::string CreateDenied(const MenuPlace& place) const override
    {
        return "permission denied for schema " + place.schema;
    }
    std::string ReplaceDenied(const std::string& table) const override
    {
        return "permission denied for table " + table;
    }
    std::string ReadOnlyRefusal(const std::string& command) const override
    {
        return "cannot execute " + command + " in a read-only transaction";
    }
    std::string StorageFull() const override { return "could not extend file "; }

    std::string Rows(const MenuPlace& place, const std::string& sql) const override
    {
        const auto lock = Admin().Lock();
        return PgRows(Admin().In(place.schema), sql);
    }
    std::unique_ptr<ServerSession> Session(const MenuPlace& place) const override
    {
        return std::make_unique<PgOwnSession>(place.schema);
    }
    const char* PlaceKind() const override { return "schema"; }
    std::string Tables(const MenuPlace& place) const override
    {
        return Rows({}, "SELECT tablename FROM pg_tables WHERE schemaname = '" + place.schema + "' ORDER BY 1");
    }
    std::string Indexes(const MenuPlace& place) const override
    {
        return Rows({}, "SELECT indexname FROM pg_indexes WHERE schemaname = '" + place.schema + "' ORDER BY 1");
    }
    std::string PlacesNamed(const std::string& prefix) const override
    {
        // left() compares the prefix literally, where LIKE would take an underscore as a wildcard.
        // It counts characters and size() counts bytes, so the prefix must be ASCII.
        return Rows({}, "SELECT nspname FROM pg_namespace WHERE left(nspname, " + std::to_string(prefix.size())
                            + ") = '" + prefix + "' ORDER BY 1");
    }
    ExpectedRows ReaderMayOnlyRead(const MenuPlace& place) const override
    {
        const std::string& s = place.schema;
        const auto table = [&](const char* name, const char* rights) {
            return "has_table_privilege('menu_reader', '" + s + "." + name + "', '" + rights + "')";
        };
        // With several rights listed, has_table_privilege is true if any one is held, so a single
        // f rules out all four. The closing t, for SELECT, shows the reader is not simply shut
        // out.
        return {"SELECT has_schema_privilege('menu_reader', '" + s + "', 'CREATE'), "
                    + table("menu_tree", "INSERT, UPDATE, DELETE, TRUNCATE") + ", "
                    + table("menu", "INSERT, UPDATE, DELETE, TRUNCATE")
                    + ", has_database_privilege('menu_reader', 'postgres', 'CREATE, TEMPORARY'), "
                    + table("menu", "SELECT"),
                "f|f|f|f|t"};
    }
    ExpectedRows ReaderMayInsert(const MenuPlace& place, const std::string& table) const override
    {
        return {"SELECT has_table_privilege('menu_reader', '" + place.schema + "." + table + "', 'INSERT')", "t"};
    }
    // A row written anew has a new xmin, whatever its values.
    std::string MenuFingerprint(const MenuPlace& place) const override
    {
        return Rows(place, "SELECT xmin, * FROM menu_tree ORDER BY menu_id") + "\n"
               + Rows(place, "SELECT xmin, * FROM MENU ORDER BY MENU_ID");
    }
    // This mode blocks even a plain SELECT. The lock lasts as long as the transaction, so LockMenu
    // and UnlockMenu must run on the same connection, and one that nobody else needs meanwhile.
    std::string LockMenu() const override { return "BEGIN; LOCK TABLE MENU IN ACCESS EXCLUSIVE MODE"; }
    std::string UnlockMenu() const override { return "ROLLBACK"; }
    std::string LockWaiters(const MenuPlace& place) const override
    {
        // Reads the lock table and not the menu, so the query is not held up by the lock it
        // watches.
        return Rows({}, "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = '" + place.schema
                            + ".menu'::regclass");
    }

    std::unique_ptr<OwnServer> StartOwnServer(int items) const override
    {
        return std::make_unique<PgOwnServer>(items, 0);
    }
    // PostgreSQL has no quota: its files may grow to a little more than a
    // WAL segment.
    std::unique_ptr<OwnServer> StartOwnServerWithLittleRoom(int items) const override
    {
        // 17 << 20 is 17 MiB, against 16 MiB for a WAL segment of the default size: the log can
        // still be written, while a table file that outgrows the limit cannot be extended.
        return std::make_unique<PgOwnServer>(items, 17ull << 20);
    }
};

} // namespace

ServerBackend PostgreSQLBackend()
{
    // The same object at every call, alive to the end of the program, so backends can be compared
    // by pointer.
    static const PgTestBackend backend;
    return &backend;
}

} // namespace quorelly
