#pragma once

// What the client library says of a failed call, and what kind of failure
// it was.

#include "menu_source/SourceErrors.h"

#include <mysql.h>

#include <string>

namespace quorelly {

// The error of the last call on the connection, as one line.
std::string MariaErrorText(MYSQL* conn);

// Whether the last call failed because the server sent (or took) nothing
// for the stall time; callerErrno is errno right after that call.
bool IsStall(MYSQL* conn, int callerErrno);

// Whether the connection itself failed (the server went away), as opposed to
// an error in the statement.
bool IsConnectionLost(unsigned errorNumber);

// The kind of a failed call, by the client's or the server's error number.
ErrorKind MariaErrorKind(unsigned errorNumber);

} // namespace quorelly
