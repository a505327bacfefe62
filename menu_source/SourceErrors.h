#pragma once

// The messages every source shares: how an open fails, and the texts more
// than one source or the cursor base gives.

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorelly {

// What kind of failure an error is, beside the text users read: callers and
// tests ask for the kind, never for one server's wording of it.
enum class ErrorKind {
    Other,
    CannotOpen,     // the file or the server cannot be opened or reached
    Authentication, // the server refused the user or the password
    NoSuchTable,
    NoSuchColumn,
    Stalled,        // the server sent nothing for the stall time
    LostConnection, // the server's connection broke during a load
    DamagedFile,
    BadValue,       // a value that is no id
    StorageFull,    // no room left to write the menu
};

// An error of a source, with its kind.
class SourceError : public std::runtime_error {
public:
    SourceError(ErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    ErrorKind Kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

// The error's kind; Other for an error that is no SourceError.
ErrorKind KindOf(const std::exception& error) noexcept;

// What a load says when a writer keeps the menu busy for longer than it waits.
inline constexpr const char* kBeingWritten = "the menu is being written by another program; load again in a moment";

// "Cannot open database 'path': why", the form of every open error; a
// server's settings, without the password, stand in for the path.
[[noreturn]] void FailToOpen(const std::string& path, const std::string& why,
                             ErrorKind kind = ErrorKind::CannotOpen);

// "Lost the connection to the server '<server>': <why>", for a server's
// connection that broke in the middle of a load; server is its settings
// without the password, as FailToOpen shows them.
SourceError LostConnection(const std::string& server, const std::string& why);

// "Connection is not open": a statement or a read on a closed connection.
[[noreturn]] void FailNotConnected();

// A server that sent nothing for the data source's stall time: "the server
// 'SERVER' has not answered for N s; the load was stopped", SERVER as the
// source describes its settings. A writer catches it to say what it was
// writing.
class ServerStalled : public SourceError {
public:
    ServerStalled(int seconds, const std::string& server);
    int Seconds() const { return seconds_; }

private:
    int seconds_;
};

// A value that is no id by the rules of FieldValue.h. Its own type, so that
// a load can add which row held it.
class ValueError : public SourceError {
public:
    explicit ValueError(const std::string& what) : SourceError(ErrorKind::BadValue, what) {}
};

// "the server has not answered for N s"
std::string StallText(int seconds);

// The stall time's own parameter in a server's settings, taken in any of
// the spellings the sources' keys use (stall_timeout, stall-timeout,
// StallTimeout); caseBlind where the source's keys are.
bool IsStallTimeoutKey(std::string_view key, bool caseBlind);
// Its value in whole seconds, 0 (wait for ever) to a day; else throws
// "<context><key> wants a whole number of seconds from 0 to 86400".
int StallSecondsOf(std::string_view key, std::string_view value, const std::string& context);

// The cursor's own errors.
[[noreturn]] void FailQueryNotOpen();            // "Query is not open"
[[noreturn]] void FailNoCurrentRecord();         // "No current record"
[[noreturn]] void FailFieldNotFound(std::string_view name); // "Field '<name>' not found"

} // namespace quorelly
