#include "menu_source/mariadb/MariaErrors.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cerrno>

namespace quorelly {

std::string MariaErrorText(MYSQL* conn)
{
    std::string text = conn ? mysql_error(conn) : "";
    std::replace(text.begin(), text.end(), '\n', ' ');
    // The client library's errno ("system error: 11") tells a user nothing.
    if (const size_t at = text.rfind(", system error: "); at != std::string::npos)
        text.resize(at);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text.empty() ? "the server gave no reason" : text;
}

bool IsStall(MYSQL* conn, int callerErrno)
{
    // The library's read and write timeouts end in a lost connection with
    // ETIMEDOUT left in errno; a server that closed the connection leaves
    // another reason or none.
    const unsigned error = mysql_errno(conn);
    return (error == CR_SERVER_LOST || error == CR_SERVER_GONE_ERROR) && callerErrno == ETIMEDOUT;
}

bool IsConnectionLost(unsigned errorNumber)
{
    return errorNumber == CR_SERVER_GONE_ERROR || errorNumber == CR_SERVER_LOST
           || errorNumber == CR_CONNECTION_ERROR || errorNumber == CR_CONN_HOST_ERROR;
}

ErrorKind MariaErrorKind(unsigned errorNumber)
{
    switch (errorNumber) {
    case ER_NO_SUCH_TABLE:
        return ErrorKind::NoSuchTable;
    case ER_BAD_FIELD_ERROR:
        return ErrorKind::NoSuchColumn;
    case ER_ACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
        return ErrorKind::Authentication;
    case ER_RECORD_FILE_FULL:
    case ER_DISK_FULL:
        return ErrorKind::StorageFull;
    default:
        return IsConnectionLost(errorNumber) ? ErrorKind::LostConnection : ErrorKind::Other;
    }
}

} // namespace quorelly
