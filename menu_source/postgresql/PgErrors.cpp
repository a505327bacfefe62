/*
 * Turns libpq failures into one-line text and an ErrorKind. PgErrorText tries the result's fields
 * before the connection's message and passes the possibly multi-line ones through PgMessageText.
 * PgErrorKind goes by a result's SQLSTATE, while PgConnectErrorKind has only the connection to
 * judge by.
 */
#include "menu_source/postgresql/PgErrors.h"

#include <string_view>

namespace quorelly {

std::string PgMessageText(std::string_view message)
{
    // Lines join with a space; a line that starts a new sentence ends the
    // one before with a full stop.
    std::string text;
    bool lineBreak = false;
    for (const char c : message) {
        // Blanks are dropped only after a break, so spaces inside a line stay, and several breaks
        // in a row fold into one.
        if (c == '\n' || c == '\r' || ((c == '\t' || c == ' ') && lineBreak)) {
            lineBreak = true;
            continue;
        }
        // Breaks before the first text add nothing. "refused\n\tIs it up?" becomes "refused. Is it
        // up?", while a break before a lower-case letter gives just a space.
        if (lineBreak && !text.empty()) {
            const char last = text.back();
            const bool sentenceEnds = (last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z') || (last >= '0' && last <= '9');
            if (c >= 'A' && c <= 'Z' && sentenceEnds)
                text += '.';
            text += ' ';
        }
        lineBreak = false;
        text += c;
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

std::string PgErrorText(const PGresult* result, const PGconn* conn)
{
    if (result) {
        if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY); primary && *primary)
            return primary;
        if (const char* message = PQresultErrorMessage(result); message && *message)
            return PgMessageText(message);
    }
    if (conn) {
        const std::string text = PgMessageText(PQerrorMessage(conn));
        if (!text.empty())
            return text;
    }
    return "the server gave no reason";
}

ErrorKind PgErrorKind(const PGresult* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // libpq sets no SQLSTATE on errors it raises itself, such as a lost connection.
    if (!state)
        return ErrorKind::Other;
    const std::string_view code = state;
    if (code == "42P01" || code == "3F000") // no such table, no such schema
        return ErrorKind::NoSuchTable;
    if (code == "42703")
        return ErrorKind::NoSuchColumn;
    // The whole class counts, so 28000 and 28P01 both land here.
    if (code.starts_with("28"))
        return ErrorKind::Authentication;
    if (code == "53100")
        return ErrorKind::StorageFull;
    return ErrorKind::Other;
}

ErrorKind PgConnectErrorKind(const PGconn* conn)
{
    if (!conn)
        return ErrorKind::CannotOpen;
    const std::string_view message = PQerrorMessage(conn);
    if (PQconnectionNeedsPassword(conn) || message.find("authentication failed") != std::string_view::npos)
        return ErrorKind::Authentication;
    return ErrorKind::CannotOpen;
}

} // namespace quorelly
