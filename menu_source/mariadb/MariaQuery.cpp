/*
 * Runs a statement on the session's connection and walks its rows while they are still arriving.
 * OpenResult sends the SQL, sorts the columns into kinds and steps to the first row; Advance and
 * MoveTo then take rows from the stream through FetchLive or from kept_, and CellAt hides which of
 * the two holds the current one. The connection carries one stream at a time, so a query claims it
 * from the session, which calls TakeRest or Orphan when another statement or a close intervenes.
 * Stalls are checked before other errors are read, because a stall closes the connection.
 */
#include "menu_source/mariadb/MariaQuery.h"

#include "menu_source/FieldValue.h"
#include "menu_source/TreeOrder.h"
#include "menu_source/mariadb/MariaConnInfo.h"
#include "menu_source/mariadb/MariaSession.h"

#include <mysqld_error.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <stdexcept>

namespace quorelly {

namespace {

// The character set number the server gives binary strings and BLOBs.
constexpr unsigned kBinaryCharset = 63;

// The server's reason a statement failed. The recursive statement's path
// columns have a fixed width: a menu deeper than they hold fails on them.
SourceError StatementError(const MariaSession& session)
{
    // Only a too-long value in one of kPathColumns gets the longer explanation, recognised by the
    // quoted column name in the server's message. The error's kind stays the same.
    MYSQL* const conn = session.Handle();
    SourceError error = session.Error();
    if (mysql_errno(conn) != ER_DATA_TOO_LONG)
        return error;
    const std::string text = error.what();
    for (const std::string_view column : kPathColumns) {
        std::string quoted = "'";
        quoted.append(column).append("'");
        if (text.find(quoted) != std::string::npos)
            return {error.Kind(), "The menu is too deep for the recursive statement on this server, whose paths "
                                  "hold some 700 to 1,400 levels; methods 1 to 4 load it (" + text + ")"};
    }
    return error;
}

} // namespace

// Copies the cells, since the library reuses its row buffer. A NULL adds no bytes but still gets a
// start: "ab", NULL, "c" gives starts 0, 2, 2, 3, and nulls alone tells the NULL from an empty
// string.
void MariaQuery::KeptRows::Append(MYSQL_ROW row, const unsigned long* lengths, size_t columns)
{
    for (size_t c = 0; c < columns; ++c) {
        if (row[c])
            bytes.append(row[c], lengths[c]);
        starts.push_back(bytes.size());
        nulls.push_back(row[c] == nullptr);
    }
}

void MariaQuery::KeptRows::Clear()
{
    bytes.clear();
    // The leading 0 must remain, as cell i is read from starts[i] to starts[i + 1].
    starts.assign(1, 0);
    nulls.clear();
}

// Closed here because virtual calls made from the base's destructor would no longer reach this
// class's overrides.
MariaQuery::~MariaQuery() { Close(); }

bool MariaQuery::OpenResult()
{
    MYSQL* const conn = session_->Handle();
    // Makes any query still streaming take its remaining rows into memory; the connection refuses
    // a new statement until they are read.
    session_->Claim(nullptr);
    const std::string& sql = SQL();
    errno = 0;
    if (mysql_real_query(conn, sql.data(), sql.size()) != 0) {
        session_->CheckStall(errno);
        throw StatementError(*session_);
    }
    result_.reset(mysql_use_result(conn));
    if (!result_) {
        // No result but a field count means that rows were due and the call failed.
        if (mysql_field_count(conn) != 0) {
            session_->CheckStall(errno);
            throw StatementError(*session_);
        }
        return false; // a statement without rows
    }
    const unsigned count = mysql_num_fields(result_.get());
    const MYSQL_FIELD* const fields = mysql_fetch_fields(result_.get());
    columns_.clear();
    for (unsigned c = 0; c < count; ++c) {
        Kind kind = Kind::Text;
        switch (fields[c].type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
            kind = Kind::Integer;
            break;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
            kind = Kind::Real;
            break;
        case MYSQL_TYPE_BIT:
        case MYSQL_TYPE_GEOMETRY:
            kind = Kind::Blob;
            break;
        default:
            // BLOB and TEXT share their types; the character set tells them apart.
            kind = fields[c].charsetnr == kBinaryCharset ? Kind::Blob : Kind::Text;
        }
        columns_.push_back({std::string(fields[c].name, fields[c].name_length), kind});
    }
    streaming_ = true;
    // Claimed before the first read, so that a stall closing the session finds this query and
    // orphans it.
    session_->Claim(this);
    try {
        return Advance();
    } catch (...) {
        CloseResult();
        throw;
    }
}

bool MariaQuery::FetchLive()
{
    live_ = nullptr;
    if (orphaned_)
        throw std::runtime_error("Connection is not open");
    if (!streaming_)
        return false;
    errno = 0;
    MYSQL_ROW row = mysql_fetch_row(result_.get());
    if (!row) {
        MYSQL* const conn = session_->Handle();
        // A null row means either the end or a failure; only the error number tells which.
        const bool failed = mysql_errno(conn) != 0;
        if (failed)
            session_->CheckStall(errno);
        // Taken before StopStreaming, which frees the result and gives up the connection the error
        // is read from.
        std::optional<SourceError> why;
        if (failed)
            why = StatementError(*session_);
        StopStreaming();
        if (why)
            throw *why;
        return false;
    }
    live_ = row;
    liveLengths_ = mysql_fetch_lengths(result_.get());
    return true;
}

void MariaQuery::StopStreaming() noexcept
{
    streaming_ = false;
    live_ = nullptr;
    // Freed before the release, so the connection is clear of this result when the session lets go
    // of it.
    result_.reset();
    session_->Release(this);
}

bool MariaQuery::Advance()
{
    if (!ForwardOnly()) {
        // RecNo() is the current row from 1, so the next one's index.
        const size_t next = static_cast<size_t>(RecNo());
        // True after moving back, or after TakeRest has read ahead; the row then comes from
        // memory.
        if (next < keptRows_) {
            current_ = next;
            return true;
        }
        if (!FetchLive())
            return false;
        kept_.Append(live_, liveLengths_, columns_.size());
        live_ = nullptr;
        current_ = keptRows_++;
        return true;
    }
    if (keptRows_ > 0) {
        // Rows taken into memory by TakeRest.
        if (current_ + 1 < keptRows_) {
            // If TakeRest kept the live row and three more, current_ goes from 0 to 3. The next
            // call clears them and FetchLive reports the end, as the stream has stopped.
            ++current_;
            return true;
        }
        kept_.Clear();
        keptRows_ = 0;
        current_ = 0;
    }
    return FetchLive();
}

void MariaQuery::TakeRest()
{
    if (!streaming_)
        return;
    if (ForwardOnly()) {
        // The live row lives in the library's buffer, which the next read
        // overwrites: it becomes the first kept row.
        kept_.Clear();
        keptRows_ = 0;
        current_ = 0;
        if (live_) {
            kept_.Append(live_, liveLengths_, columns_.size());
            keptRows_ = 1;
            live_ = nullptr;
        }
    }
    errno = 0;
    // A positionable query's rows are added behind those it already holds, and current_ stays
    // where it was.
    while (MYSQL_ROW row = mysql_fetch_row(result_.get())) {
        kept_.Append(row, mysql_fetch_lengths(result_.get()), columns_.size());
        ++keptRows_;
    }
    MYSQL* const conn = session_->Handle();
    const bool failed = mysql_errno(conn) != 0;
    if (failed)
        session_->CheckStall(errno);
    std::optional<SourceError> why;
    if (failed)
        why = StatementError(*session_);
    StopStreaming();
    if (why)
        throw *why;
}

void MariaQuery::CloseResult()
{
    if (streaming_) {
        // Freeing an unbuffered result reads the rest of its rows: the
        // connection takes no other statement before they have arrived.
        StopStreaming();
    }
    result_.reset();
    orphaned_ = false;
    live_ = nullptr;
    kept_.Clear();
    keptRows_ = 0;
    current_ = 0;
    columns_.clear();
}

void MariaQuery::Orphan() noexcept
{
    // The result is already gone if the stream has ended, and the kept rows stay readable.
    if (!result_)
        return;
    // Unbound from the connection, freeing the result reads nothing more.
    result_->handle = nullptr;
    StopStreaming();
    orphaned_ = true;
}

void MariaQuery::FetchAll() { TakeRest(); }

bool MariaQuery::MoveNext() { return Advance(); }

int MariaQuery::MoveTo(int recNo)
{
    if (!ForwardOnly()) {
        // recNo counts from 1. With one row kept, moving to 3 reads two more and sets current_ to
        // 2; if the stream ends after row 2, the answer is 2 and current_ does not move.
        const size_t wanted = static_cast<size_t>(recNo);
        while (keptRows_ < wanted) {
            if (!FetchLive())
                return static_cast<int>(keptRows_);
            kept_.Append(live_, liveLengths_, columns_.size());
            live_ = nullptr;
            ++keptRows_;
        }
        current_ = wanted - 1;
        return recNo;
    }
    // Forward only: a recNo at or before the current row reads nothing and returns the current
    // number.
    int at = RecNo();
    while (at < recNo && Advance())
        ++at;
    return at;
}

MariaQuery::Cell MariaQuery::CellAt(int column) const
{
    // The live row comes first. Otherwise cells are numbered row by row: with 3 columns, column 1
    // of row index 2 is cell 7. The pointer holds only until the next row is read or the kept rows
    // change.
    const size_t c = static_cast<size_t>(column);
    if (live_)
        return {live_[c], liveLengths_[c], live_[c] == nullptr};
    const size_t i = current_ * columns_.size() + c;
    return {kept_.bytes.data() + kept_.starts[i], kept_.starts[i + 1] - kept_.starts[i], kept_.nulls[i]};
}

int32_t MariaQuery::IntegerAt(int column) const
{
    const Cell cell = CellAt(column);
    // NULL reads as 0, so a NULL parent and a parent of 0 look the same to the caller.
    if (cell.null)
        return 0;
    const std::string_view text(cell.data, cell.length);
    const std::string& name = columns_[static_cast<size_t>(column)].name;
    switch (columns_[static_cast<size_t>(column)].kind) {
    case Kind::Integer: {
        int64_t value = 0;
        // Values arrive as text. One that is not wholly a number goes on to TextToInt32.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size())
            return CheckedInt32(value, name);
        if (ec == std::errc::result_out_of_range) // an unsigned BIGINT beyond a signed one
            throw ValueError("Value " + std::string(text) + " of field '" + name
                             + "' is out of range for a 32-bit integer");
        return TextToInt32(text, name);
    }
    case Kind::Real: {
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size())
            return RealToInt32(value, name);
        return TextToInt32(text, name);
    }
    case Kind::Blob:
        RejectBlob(name);
    case Kind::Text:
        break;
    }
    return TextToInt32(text, name);
}

std::string MariaQuery::StringAt(int column) const
{
    const Cell cell = CellAt(column);
    if (cell.null)
        return {};
    return std::string(cell.data, cell.length);
}

} // namespace quorelly
