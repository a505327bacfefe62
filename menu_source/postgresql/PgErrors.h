#pragma once

// What libpq and the server say of a failed call, as one line.

#include "menu_source/SourceErrors.h"

#include <libpq-fe.h>

#include <string>
#include <string_view>

namespace quorelly {

// A message of libpq or the server on one line, without its trailing newline.
std::string PgMessageText(std::string_view message);

// The primary message of a failed result, or the connection's message.
std::string PgErrorText(const PGresult* result, const PGconn* conn);

// The kind of a failed statement, by the server's SQLSTATE.
ErrorKind PgErrorKind(const PGresult* result);

// The kind of a failed connection: libpq gives no SQLSTATE there, so a
// refusal of the password is known by the server asking for one or saying
// so.
ErrorKind PgConnectErrorKind(const PGconn* conn);

} // namespace quorelly
