#pragma once

#include "menu_source/postgresql/PgHandles.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <string>

namespace quorelly {

// A throwaway server started by tests/pg/pg-test-server: the suite's shared
// one (a ctest fixture starts and stops it), or a test's own.
class PgTestServer {
public:
    // The suite's server, from the state file the fixture wrote; throws,
    // saying how to start one, when there is none: no test goes quietly
    // without a server.
    static const PgTestServer& Shared();
    // Reads a state file written by pg-test-server start.
    static PgTestServer Read(const std::filesystem::path& state);

    // Through the Unix socket, where every role logs in without a password;
    // options are URI parameters to add ("a=b&c=d").
    std::string SocketUri(const std::string& user, const std::string& options = "") const;
    // Through TCP on 127.0.0.1, where every role needs its password.
    std::string TcpUri(const std::string& user, const std::string& secret, const std::string& options = "") const;

    // The superuser's connection through the socket, searching schema first.
    PgConn Admin(const std::string& schema = "") const;

    std::string dir;
    int port = 0;
    std::string password;       // of the superuser "quorelly"
    std::string readerPassword; // of "menu_reader", which may only read
};

// A server of a test's own, which the test may stop and start again. With a
// file size limit (bytes; at least a WAL segment, 16 MB), a table growing
// past it fails as on a full disk.
class PrivateServer {
public:
    explicit PrivateServer(unsigned long long fileSizeLimit = 0);
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    const PgTestServer& Info() const { return info_; }
    // Stops the server, keeping its data; Resume starts it again on the same port.
    void Halt();
    void Resume();

private:
    unsigned long long fileSizeLimit_;
    TempDir stateDir_; // the state file's, removed with the object
    std::filesystem::path state_ = stateDir_.Root() / "state";
    PgTestServer info_;
};

// A login role of the test's own on the suite's server, which may read only
// what the test grants it; dropped with the object, with its grants.
class PgRole {
public:
    PgRole();
    ~PgRole();
    PgRole(const PgRole&) = delete;
    PgRole& operator=(const PgRole&) = delete;

    const std::string& Name() const { return name_; }

private:
    std::string name_;
};

// Runs statements on a connection; throws with the server's message.
void PgExec(PGconn* conn, const std::string& sql);
// Each row's columns joined by '|', rows by '\n'.
std::string PgRows(PGconn* conn, const std::string& sql);

} // namespace quorelly
