// What the shared server cases (tests/servers/, tests/cli/server_*) need of a
// server beyond TestBackend: its accounts' URIs, an admin's statements and
// catalog questions, its SQL and messages where the cases differ, and a
// server of a test's own. A missing piece fails to build.
#pragma once

#include "tests/support/TestBackend.h"

#include <memory>
#include <utility>
#include <vector>

namespace quorelly {

// A password in a URI, to look for in messages.
inline constexpr const char* kUriSecret = "Pw-in-the-URI-7731";

// A connection of the admin's own, in a place: for a lock held across
// statements or a writer beside the loads.
class ServerSession {
public:
    virtual ~ServerSession() = default;
    // Statements, several separated by ';'; throws with the server's message.
    virtual void Exec(const std::string& sql) = 0;
    // Each row's columns joined by '|', rows by '\n'.
    virtual std::string Rows(const std::string& sql) = 0;
};

// A server of a test's own, which the test may stop and start again, with a
// menu on it: MENU holding items rows ten to a parent (item i under
// (i - 1) / 10), its parent column indexed.
class OwnServer {
public:
    virtual ~OwnServer() = default;
    // Stops the server, keeping its data; Resume starts it again on the same port.
    virtual void Halt() = 0;
    virtual void Resume() = 0;
    // The menu reader's data source, and the admin's, through the socket.
    virtual std::string ReaderUri() const = 0;
    virtual std::string WriterUri() const = 0;
    // The names of the menu's place's tables, sorted, one a line.
    virtual std::string Tables() const = 0;
    // How many of the reader's connections are at work on the server, as text.
    virtual std::string ReaderSessions() const = 0;
    // Ends every connection of the reader's from the server's side, as an
    // administrator would (the server itself keeps running).
    virtual void TerminateReaders() = 0;
};

// A statement and the rows it gives, as ServerSession::Rows shows them; or,
// for a statement run through a Connection, its one value.
struct ExpectedRows {
    std::string sql;
    std::string rows;
};

// A value read by AsInteger: nullptr as its error reads as expected.
struct IntegerCase {
    std::string value;
    const char* error;
    int expected;
};

// The reader's URI over TCP without a password, and the environment that
// gives the password the source's own way.
struct PasswordLogin {
    std::string uri;
    std::vector<std::pair<std::string, std::string>> environment;
};

class ServerTestBackend : public TestBackend {
public:
    using TestBackend::TestBackend;

    // Every test server has the accounts "quorelly", which may do
    // everything, and "menu_reader", which may only read.
    virtual std::string PasswordOf(const std::string& user) const = 0;
    // The place's URIs as the user, the password left out when "": over TCP
    // on 127.0.0.1, to the server's port or another, and through the socket.
    virtual int Port() const = 0;
    virtual std::string TcpUriOnPort(const MenuPlace& place, const std::string& user, const std::string& password,
                                     int port) const = 0;
    std::string TcpUri(const MenuPlace& place, const std::string& user, const std::string& password) const
    {
        return TcpUriOnPort(place, user, password, Port());
    }
    virtual std::string SocketUri(const MenuPlace& place, const std::string& user, const std::string& password) const = 0;
    // The reader's socket URI with the place's database named as in
    // NoSuchDatabase.
    virtual std::string GoneDatabaseUri(const MenuPlace& place, const std::string& password) const = 0;
    // Every form of URI that reaches the server through its socket.
    virtual std::vector<std::string> SocketForms(const MenuPlace& place, const std::string& user,
                                                 const std::string& password) const = 0;
    // Writes a file into dir where the source reads the password from one.
    virtual PasswordLogin ReaderLoginWithoutPassword(const MenuPlace& place, const std::filesystem::path& dir) const = 0;
    // The beginning of a message's description of the writer's socket URI.
    virtual std::string WriterDescription() const = 0;

    // Its SQL where the shared cases differ: the numbers 1 to n as column i;
    // the numbers 1 to rows as column n, the server failing at row failing.
    virtual std::string Numbers(int n) const = 0;
    struct FailingStatement {
        std::string sql;
        std::string error;
    };
    virtual FailingStatement FailsAtRow(int failing, int rows) const = 0;
    // Whether a positionable result comes whole when it opens, or row by row
    // as far as the cursor moves.
    virtual bool OpensPositionableResultsWhole() const = 0;
    // One row: t a NULL text, MixedCase (so named) the number 7, lower_name
    // the text 'x'.
    virtual std::string TypedColumns() const = 0;
    // Integers of each of its types, as AsInteger reads them.
    virtual std::vector<IntegerCase> IntegerCases() const = 0;
    // The connection's character set (one value s): the loads' texts are UTF-8.
    virtual ExpectedRows ClientCharacterSet() const = 0;
    // Inside a load's transaction (one value s each): one snapshot, read only.
    virtual std::vector<ExpectedRows> LoadTransaction() const = 0;

    // Its messages (a part of them): nothing listens on the port; a wrong
    // password; makedb finds the table there (named as its catalog shows
    // it); makedb as the reader into the empty place, and over a table there;
    // a read-only transaction refuses the command ("INSERT").
    virtual std::string ConnectionRefused() const = 0;
    virtual std::string WrongPassword(const std::string& user) const = 0;
    virtual std::string TableExists(const std::string& table) const = 0;
    virtual std::string CreateDenied(const MenuPlace& place) const = 0;
    virtual std::string ReplaceDenied(const std::string& table) const = 0;
    virtual std::string ReadOnlyRefusal(const std::string& command) const = 0;
    // A write that finds the server's storage full.
    virtual std::string StorageFull() const = 0;

    // Statements as the admin in the place, through the program's one admin
    // connection; or a connection of their own.
    virtual std::string Rows(const MenuPlace& place, const std::string& sql) const = 0;
    virtual std::unique_ptr<ServerSession> Session(const MenuPlace& place) const = 0;
    // "schema" or "database": what a place is on this server.
    virtual const char* PlaceKind() const = 0;
    // Names as its catalog lists them, sorted, one a line: the place's
    // tables, their indexes, and the places whose names begin with prefix.
    virtual std::string Tables(const MenuPlace& place) const = 0;
    virtual std::string Indexes(const MenuPlace& place) const = 0;
    virtual std::string PlacesNamed(const std::string& prefix) const = 0;
    // What its catalog says the reader may do: read the place's menu and
    // nothing else; insert into table.
    virtual ExpectedRows ReaderMayOnlyRead(const MenuPlace& place) const = 0;
    virtual ExpectedRows ReaderMayInsert(const MenuPlace& place, const std::string& table) const = 0;
    // Rows that change when a row of MENU or menu_tree is written.
    virtual std::string MenuFingerprint(const MenuPlace& place) const = 0;
    // Statements that lock MENU so that loads and makedb wait, and that
    // release it; how many statements wait for the lock, as text.
    virtual std::string LockMenu() const = 0;
    virtual std::string UnlockMenu() const = 0;
    virtual std::string LockWaiters(const MenuPlace& place) const = 0;

    // A server of the test's own with a menu of items; one whose storage
    // has room for some megabytes of tables, no more (its own quota, or a
    // file size limit that fails writes as a full disk does).
    virtual std::unique_ptr<OwnServer> StartOwnServer(int items) const = 0;
    virtual std::unique_ptr<OwnServer> StartOwnServerWithLittleRoom(int items) const = 0;
};

} // namespace quorelly
