/*
 * Gives tests a MariaDB server, either one shared by the process or a private one they can halt,
 * resume and freeze, with helpers to run SQL. An outside script, run through the shell, starts and
 * stops the servers, and Read takes directory, port and passwords from the state file. Admin opens
 * a new connection over the socket, and the SQL helpers work on whatever connection they are
 * given. Failures are thrown as runtime errors, which the destructors swallow.
 */
#include "tests/support/MariaTestServer.h"

#include "tests/support/TestBackend.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>
#include <unistd.h>

namespace quorelly {

namespace {

// options: the server's own, added to those the script starts it with.
void RunScript(const std::string& command, const std::filesystem::path& state, const std::string& options = "")
{
    // The suite's templates of a fresh server, unless the caller names others.
    const std::string line = "QUORELLY_MARIADB_SERVER_OPTIONS='" + options
                             + "' QUORELLY_TEST_SERVER_TEMPLATES=\"${QUORELLY_TEST_SERVER_TEMPLATES:-"
                               QUORELLY_TEST_SERVER_TEMPLATES_DEFAULT "}\" '" QUORELLY_MARIADB_TEST_SERVER "' "
                             + command + " '" + state.string() + "'";
    // The options and the state path stand in single quotes on this line, so neither may contain
    // one.
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("mariadb-test-server " + command + " failed");
}

} // namespace

const MariaTestServer& MariaTestServer::Shared()
{
    // Read once per process. If the lambda throws, the static stays uninitialized and the next
    // call tries again.
    static const MariaTestServer server = [] {
        const char* env = std::getenv("QUORELLY_MARIADB_STATE");
        const std::filesystem::path state = env && *env ? env : QUORELLY_MARIADB_STATE_DEFAULT;
        if (!std::filesystem::exists(state))
            throw std::runtime_error("No test server: ctest starts one, or run '" QUORELLY_MARIADB_TEST_SERVER " start "
                                     + state.string() + "' first");
        return Read(state);
    }();
    return server;
}

MariaTestServer MariaTestServer::Read(const std::filesystem::path& state)
{
    std::ifstream in(state);
    std::map<std::string, std::string> values;
    // Splits at the first equals sign, so a value may contain more of them: KEY=a=b gives a=b.
    // Lines without one are skipped.
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    MariaTestServer server;
    server.dir = values["QUORELLY_MARIADB_DIR"];
    server.port = std::atoi(values["QUORELLY_MARIADB_PORT"].c_str());
    server.password = values["QUORELLY_MARIADB_PASSWORD"];
    server.readerPassword = values["QUORELLY_MARIADB_READER_PASSWORD"];
    // A missing file or key leaves an empty text, and atoi makes that port 0. The passwords are
    // not checked.
    if (server.dir.empty() || server.port == 0)
        throw std::runtime_error("Unreadable test server state " + state.string());
    return server;
}

std::string MariaTestServer::SocketUri(const std::string& user, const std::string& secret,
                                       const std::string& database) const
{
    // An empty secret drops the colon as well: user u with secret s gives u:s@, without it u@. The
    // parts go in unescaped.
    return "mariadb://" + user + (secret.empty() ? "" : ":" + secret) + "@/" + database + "?socket=" + Socket();
}

std::string MariaTestServer::TcpUri(const std::string& user, const std::string& secret, const std::string& database) const
{
    return "mariadb://" + user + (secret.empty() ? "" : ":" + secret) + "@127.0.0.1:" + std::to_string(port) + "/"
           + database;
}

MariaConn MariaTestServer::Admin(const std::string& database) const
{
    MariaConn conn(mysql_init(nullptr));
    mysql_optionsv(conn.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // With no host and a socket path the client connects over the Unix socket. Multiple statements
    // are enabled because CreateLongLoadMenu sends several in one text.
    if (!mysql_real_connect(conn.get(), nullptr, "quorelly", password.c_str(),
                            database.empty() ? nullptr : database.c_str(), 0, Socket().c_str(),
                            CLIENT_MULTI_STATEMENTS))
        throw std::runtime_error(std::string("test server: ") + mysql_error(conn.get()));
    return conn;
}

PrivateMariaServer::PrivateMariaServer(std::string serverOptions) : serverOptions_(std::move(serverOptions))
{
    // The state file is read after the start has succeeded. If either step throws, the destructor
    // does not run.
    RunScript("start", state_, serverOptions_);
    info_ = MariaTestServer::Read(state_);
}

PrivateMariaServer::~PrivateMariaServer()
{
    // A process held by SIGSTOP cannot answer a shutdown request, so it must run again before the
    // script stops it.
    Thaw();
    try {
        RunScript("stop", state_);
    } catch (const std::exception&) {
        // The test has failed already or reports its own failure.
    }
}

void PrivateMariaServer::Halt() { RunScript("halt", state_); }

// The options are passed again because RunScript sets them for a single run of the script.
void PrivateMariaServer::Resume() { RunScript("resume", state_, serverOptions_); }

void PrivateMariaServer::Freeze()
{
    std::ifstream in(info_.dir + "/server.pid");
    in >> frozen_;
    // kill takes 0 and negative numbers as process groups, so anything but a positive pid is
    // refused.
    if (frozen_ <= 0 || ::kill(frozen_, SIGSTOP) != 0)
        throw std::runtime_error("no server process to stop");
}

void PrivateMariaServer::Thaw()
{
    if (frozen_ > 0)
        ::kill(frozen_, SIGCONT);
    // Forgets the pid, so a second Thaw, such as the destructor's, sends no signal.
    frozen_ = 0;
}

MariaUser::MariaUser() : name_(NewPlaceName() + "_user")
{
    // The temporary connection lives until the end of the statement, so the raw pointer stays
    // valid during the call.
    MariaExec(MariaTestServer::Shared().Admin().get(), "CREATE USER " + Account());
}

MariaUser::~MariaUser()
{
    try {
        MariaExec(MariaTestServer::Shared().Admin().get(), "DROP USER " + Account());
    } catch (const std::exception&) {
        // A test that stopped the server; the server goes with the run.
    }
}

void MariaExec(MYSQL* conn, const std::string& sql)
{
    if (mysql_real_query(conn, sql.data(), sql.size()) != 0)
        throw std::runtime_error(mysql_error(conn));
    // Each result has to be fetched before the connection takes another query, and an error in a
    // later statement shows up only while stepping through them.
    for (;;) {
        if (MYSQL_RES* rows = mysql_store_result(conn))
            mysql_free_result(rows);
        else if (mysql_errno(conn) != 0)
            throw std::runtime_error(mysql_error(conn));
        // 0 means another result follows, -1 that there is none, and a positive number that the
        // next statement failed.
        const int more = mysql_next_result(conn);
        if (more > 0)
            throw std::runtime_error(mysql_error(conn));
        if (more < 0)
            break;
    }
}

std::string MariaRows(MYSQL* conn, const std::string& sql)
{
    if (mysql_real_query(conn, sql.data(), sql.size()) != 0)
        throw std::runtime_error(mysql_error(conn));
    const MariaResult result(mysql_store_result(conn));
    // A statement that yields no rows, such as an INSERT, has no result set and throws here too;
    // those belong in MariaExec.
    if (!result)
        throw std::runtime_error(mysql_error(conn));
    std::string out;
    const unsigned columns = mysql_num_fields(result.get());
    // A flag rather than a test for empty output, since the first row may itself be an empty text.
    // Two rows of two columns come out as 1|a, a newline and 2|NULL.
    bool first = true;
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        if (!first)
            out += '\n';
        first = false;
        for (unsigned c = 0; c < columns; ++c) {
            if (c > 0)
                out += '|';
            out += row[c] ? row[c] : "NULL";
        }
    }
    return out;
}

std::string MariaLiteral(MYSQL* conn, const std::string& text)
{
    // Escaping can double each byte and adds a terminating zero: it's has 4 bytes, so the buffer
    // gets 9, then shrinks to the 5 used.
    std::string escaped(text.size() * 2 + 1, '\0');
    escaped.resize(mysql_real_escape_string(conn, escaped.data(), text.data(), text.size()));
    return "'" + escaped + "'";
}

bool MariaRowsBecome(MYSQL* conn, const std::string& sql, const std::string& want)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The query runs at least once, and the deadline is checked between queries, so a slow one can
    // overrun the ten seconds.
    while (MariaRows(conn, sql) != want) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Builds a tree with up to ten children per item from MariaDB's sequence tables: items 1 to 10 get
// parent 0, 11 to 20 parent 1. It can run once per server, since CREATE DATABASE fails if menus
// exists.
void CreateLongLoadMenu(const PrivateMariaServer& server, int items)
{
    MariaExec(server.Info().Admin().get(),
              "CREATE DATABASE menus; USE menus;"
              "CREATE TABLE MENU (MENU_ID int, PARENT_MENU_ID int, NAME text, SEQNO int, KEY (PARENT_MENU_ID));"
              "INSERT INTO MENU SELECT seq, (seq - 1) DIV 10, CONCAT('Item ', seq), 1 FROM seq_1_to_"
                  + std::to_string(items));
}

} // namespace quorelly
