#pragma once

#include "menu_source/mariadb/MariaHandles.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <string>

namespace quorelly {

// A throwaway server started by tests/mariadb/mariadb-test-server: the
// suite's shared one (a ctest fixture starts and stops it), or a test's own.
class MariaTestServer {
public:
    // The suite's server, from the state file the fixture wrote; throws,
    // saying how to start one, when there is none.
    static const MariaTestServer& Shared();
    static MariaTestServer Read(const std::filesystem::path& state);

    std::string Socket() const { return dir + "/mysqld.sock"; }
    // URIs of a user with its password ("" leaves it out), through the
    // socket or TCP on 127.0.0.1.
    std::string SocketUri(const std::string& user, const std::string& secret, const std::string& database) const;
    std::string TcpUri(const std::string& user, const std::string& secret, const std::string& database) const;

    // The account "quorelly", which may do everything, through the socket;
    // several statements per call.
    MariaConn Admin(const std::string& database = "") const;

    std::string dir;
    int port = 0;
    std::string password;       // of "quorelly"
    std::string readerPassword; // of "menu_reader", which may only read
};

// A server of a test's own, which the test may stop and start again, with
// server options of the test's beside the script's (plain words, no quotes).
class PrivateMariaServer {
public:
    explicit PrivateMariaServer(std::string serverOptions = "");
    ~PrivateMariaServer();
    PrivateMariaServer(const PrivateMariaServer&) = delete;
    PrivateMariaServer& operator=(const PrivateMariaServer&) = delete;

    const MariaTestServer& Info() const { return info_; }
    void Halt();
    void Resume();
    // Stops the server process (SIGSTOP): its connections stay open and
    // nothing answers on them, nor on new ones. Thaw lets it go on.
    void Freeze();
    void Thaw();

private:
    std::string serverOptions_;
    TempDir stateDir_; // the state file's, removed with the object
    std::filesystem::path state_ = stateDir_.Root() / "state";
    MariaTestServer info_;
    int frozen_ = 0;
};

// An account of the test's own on the suite's server, without a password,
// for the socket, which may read only what the test grants it; dropped with
// the object.
class MariaUser {
public:
    MariaUser();
    ~MariaUser();
    MariaUser(const MariaUser&) = delete;
    MariaUser& operator=(const MariaUser&) = delete;

    const std::string& Name() const { return name_; }
    // As GRANT names it.
    std::string Account() const { return "'" + name_ + "'@'localhost'"; }

private:
    std::string name_;
};

// Runs statements (several, separated by ';'); throws with the server's message.
void MariaExec(MYSQL* conn, const std::string& sql);
// Each row's columns joined by '|', rows by '\n'; NULL as "NULL".
std::string MariaRows(MYSQL* conn, const std::string& sql);
// A text as an SQL string literal.
std::string MariaLiteral(MYSQL* conn, const std::string& text);
// Whether the statement's rows become want within 10 s.
bool MariaRowsBecome(MYSQL* conn, const std::string& sql, const std::string& want);

// The database "menus" on a server of a test's own, its MENU holding items
// rows ten to a parent: method 1 on it runs a statement per item, long
// enough to freeze the server in the middle.
void CreateLongLoadMenu(const PrivateMariaServer& server, int items);
// How many connections the menu reader has on the server, as text.
inline constexpr const char* kMariaReaderConnections =
    "SELECT count(*) FROM information_schema.PROCESSLIST WHERE USER = 'menu_reader'";

} // namespace quorelly
