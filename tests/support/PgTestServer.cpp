/*
 * Controls PostgreSQL test servers through a shell script and opens admin connections to them. The
 * script's start leaves a state file of KEY=value lines; Read turns it into a PgTestServer, whose
 * dir and port go into the URIs, and Admin connects with one of these. PrivateServer runs the
 * script for its own lifetime, while PgRole creates and drops its role over the shared server's
 * admin connection.
 */
#include "tests/support/PgTestServer.h"

#include "menu_source/postgresql/PgConnInfo.h"
#include "menu_source/postgresql/PgErrors.h"
#include "tests/support/TestBackend.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace quorelly {

namespace {

// fileSizeLimit (bytes, 0 for none): the largest file the server may write,
// its writes past it failing as on a full disk.
void RunScript(const std::string& command, const std::filesystem::path& state, unsigned long long fileSizeLimit = 0)
{
    // The suite's templates of a fresh server, unless the caller names others.
    // The shell's ulimit -f counts 512-byte blocks.
    const std::string limit = fileSizeLimit ? "ulimit -f " + std::to_string(fileSizeLimit / 512) + "; " : "";
    // The limit is set in the shell that runs the script, so the processes started from it inherit
    // it: 16777216 bytes become "ulimit -f 32768; ". The paths stand in single quotes and so must
    // not contain one.
    const std::string line = limit + "QUORELLY_TEST_SERVER_TEMPLATES=\"${QUORELLY_TEST_SERVER_TEMPLATES:-"
                             QUORELLY_TEST_SERVER_TEMPLATES_DEFAULT "}\" '" QUORELLY_PG_TEST_SERVER "' " + command + " '"
                             + state.string() + "'";
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("pg-test-server " + command + " failed");
}

} // namespace

const PgTestServer& PgTestServer::Shared()
{
    // Initialised on the first call only; if the lambda throws, the static stays unset and the
    // next call tries again.
    static const PgTestServer server = [] {
        const char* env = std::getenv("QUORELLY_PG_STATE");
        const std::filesystem::path state = env && *env ? env : QUORELLY_PG_STATE_DEFAULT;
        if (!std::filesystem::exists(state))
            throw std::runtime_error("No test server: ctest starts one, or run '" QUORELLY_PG_TEST_SERVER " start "
                                     + state.string() + "' first");
        return Read(state);
    }();
    return server;
}

PgTestServer PgTestServer::Read(const std::filesystem::path& state)
{
    std::ifstream in(state);
    std::map<std::string, std::string> values;
    // Splits at the first '=', so a value may contain more of them; lines without one are skipped.
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    PgTestServer server;
    server.dir = values["QUORELLY_PG_DIR"];
    server.port = std::atoi(values["QUORELLY_PG_PORT"].c_str());
    server.password = values["QUORELLY_PG_PASSWORD"];
    server.readerPassword = values["QUORELLY_PG_READER_PASSWORD"];
    // A missing key reads as "" and a missing or non-numeric port as 0, so both end here. The
    // passwords are not checked.
    if (server.dir.empty() || server.port == 0)
        throw std::runtime_error("Unreadable test server state " + state.string());
    return server;
}

std::string PgTestServer::SocketUri(const std::string& user, const std::string& options) const
{
    // libpq takes a host that begins with '/' as the socket's directory, and the port selects the
    // socket file in it. The query part is already open, so options follow an '&', not the '?' of
    // TcpUri.
    return "postgresql:///postgres?host=" + dir + "&port=" + std::to_string(port) + "&user=" + user
           + (options.empty() ? "" : "&" + options);
}

std::string PgTestServer::TcpUri(const std::string& user, const std::string& secret, const std::string& options) const
{
    // The secret is inserted as it is, so characters reserved in URIs must come percent-encoded.
    return "postgresql://" + user + (secret.empty() ? "" : ":" + secret) + "@127.0.0.1:" + std::to_string(port)
           + "/postgres" + (options.empty() ? "" : "?" + options);
}

PgConn PgTestServer::Admin(const std::string& schema) const
{
    // Notices (a DROP ... CASCADE) would go to standard error.
    std::string options = "-c client_min_messages=warning";
    if (!schema.empty())
        options += " -c search_path=" + schema;
    return PgConnInfo(SocketUri("quorelly")).Connect(options);
}

PrivateServer::PrivateServer(unsigned long long fileSizeLimit) : fileSizeLimit_(fileSizeLimit)
{
    RunScript("start", state_, fileSizeLimit_);
    // Start has to return first, as it is what writes the state file.
    info_ = PgTestServer::Read(state_);
}

PrivateServer::~PrivateServer()
{
    try {
        RunScript("stop", state_);
    } catch (const std::exception&) {
        // The test has failed already or reports its own failure.
    }
}

void PrivateServer::Halt() { RunScript("halt", state_); }

// The limit is passed again because the one given at start ended with that shell and its
// processes.
void PrivateServer::Resume() { RunScript("resume", state_, fileSizeLimit_); }

PgRole::PgRole() : name_(NewPlaceName() + "_role")
{
    PgExec(PgTestServer::Shared().Admin().get(), "CREATE ROLE " + name_ + " LOGIN");
}

PgRole::~PgRole()
{
    try {
        // DROP ROLE refuses while the role still holds privileges, so DROP OWNED has to revoke
        // them first.
        PgExec(PgTestServer::Shared().Admin().get(), "DROP OWNED BY " + name_ + "; DROP ROLE " + name_);
    } catch (const std::exception&) {
        // A test that stopped the server; the server goes with the run.
    }
}

void PgExec(PGconn* conn, const std::string& sql)
{
    const PgResult result(PQexec(conn, sql.c_str()));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(PgErrorText(result.get(), conn));
}

std::string PgRows(PGconn* conn, const std::string& sql)
{
    const PgResult result(PQexec(conn, sql.c_str()));
    if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        throw std::runtime_error(PgErrorText(result.get(), conn));
    std::string out;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        if (row > 0)
            out += '\n';
        for (int column = 0; column < PQnfields(result.get()); ++column) {
            if (column > 0)
                out += '|';
            // libpq returns "" for NULL, so the two look alike: rows (1, a) and (2, NULL) give
            // "1|a", then "2|".
            out += PQgetvalue(result.get(), row, column);
        }
    }
    return out;
}

} // namespace quorelly
