// What a driver says after a failed call, as one line of text.
#include "menu_source/odbc/OdbcHandles.h"

#include <algorithm>
#include <string>

namespace quorelly {

// The SQLSTATE of the first diagnostic record, or "" when the handle has none.
std::string OdbcFirstState(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // The text isn't wanted. A message cut to this one byte returns SQL_SUCCESS_WITH_INFO, which
    // still counts as success.
    SQLCHAR message[1];
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length)))
        return {};
    return reinterpret_cast<const char*>(state);
}

std::string OdbcDiagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    std::string out;
    // Records are numbered from 1. The loop ends at the first that cannot be read, and after 19 at
    // the latest.
    for (SQLSMALLINT record = 1; record < 20; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::string message(512, '\0');
        SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native, reinterpret_cast<SQLCHAR*>(message.data()),
                                     static_cast<SQLSMALLINT>(message.size()), &length);
        // The length excludes the terminator, so 512 already means a cut message. One of 600
        // characters is read again into 601 bytes.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            message.assign(static_cast<size_t>(length) + 1, '\0');
            rc = SQLGetDiagRec(type, handle, record, state, &native, reinterpret_cast<SQLCHAR*>(message.data()),
                               static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc))
            break;
        // Keeps a negative length, or one beyond the buffer, from setting the size; the next line
        // then cuts at the first NUL.
        message.resize(std::min(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)), message.size()));
        message.resize(message.find('\0') == std::string::npos ? message.size() : message.find('\0'));
        // One line: drivers end their messages with newlines and split them.
        std::replace_if(message.begin(), message.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        // Trailing separators go before the records are joined with "; ": "Login failed;\n" ends
        // as "Login failed".
        while (!message.empty() && (message.back() == ' ' || message.back() == ';'))
            message.pop_back();
        if (!out.empty())
            out += "; ";
        out += message + " (SQLSTATE " + reinterpret_cast<const char*>(state) + ")";
    }
    return out;
}

// Class 28 is matched by its prefix, the rest by the whole state. Of class 08 just these three
// mean a lost connection: 08001 gives Other, as does the empty state of a handle without
// diagnostics.
ErrorKind OdbcErrorKind(std::string_view state)
{
    // The standard's states, and those the PostgreSQL driver passes on
    // from its server.
    if (state == "42S02" || state == "42P01")
        return ErrorKind::NoSuchTable;
    if (state == "42S22" || state == "42703")
        return ErrorKind::NoSuchColumn;
    if (state.starts_with("28"))
        return ErrorKind::Authentication;
    if (state == "08S01" || state == "08003" || state == "08007")
        return ErrorKind::LostConnection;
    return ErrorKind::Other;
}

} // namespace quorelly
