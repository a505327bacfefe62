// The cursor on SQLite: steps the statement, keeps the rows it leaves, and
// reads ids by the rules every source follows.
#include "menu_source/sqlite/SqliteQuery.h"

#include "menu_source/FieldValue.h"
#include "menu_source/Quoted.h"
#include "menu_source/sqlite/SqliteDatabase.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace quorelly {

// The common case inline; the column's name is looked up only for the error.
int32_t SqliteQuery::InRange(int64_t value, int column) const
{
    if (value >= INT32_MIN && value <= INT32_MAX)
        return static_cast<int32_t>(value);
    return CheckedInt32(value, ColumnName(column));
}

// Must run straight after the failed call: the error is read from the connection, where a later
// call may replace it.
void SqliteQuery::Fail() const
{
    const int code = sqlite3_errcode(db_);
    // Out of memory is the load's to word, as for the rest of its memory.
    if (code == SQLITE_NOMEM)
        throw std::bad_alloc();
    std::string why = SqliteErrorText(db_, path_);
    // A file that fails in the middle of a load: say which.
    if (!path_.empty() && (code == SQLITE_IOERR || code == SQLITE_CORRUPT || code == SQLITE_NOTADB))
        why = "Cannot read database " + Quoted(path_) + ": " + why;
    throw SourceError(SqliteErrorKind(db_), why);
}

// Steps to the first row at once, so the return value tells whether there is one. With no rows the
// statement is still held, and ColumnName can still ask it for names.
bool SqliteQuery::OpenResult()
{
    const std::string& sql = SQL();
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    SqliteStmt stmt(raw);
    if (rc != SQLITE_OK)
        Fail();
    // SQLite prepares blank or comment-only text without an error and gives a null statement.
    if (!stmt)
        throw std::runtime_error("Statement is empty");
    stmt_ = std::move(stmt);
    columns_ = sqlite3_column_count(stmt_.get());
    keptRows_ = 0;
    live_ = true;
    Step();
    return live_;
}

void SqliteQuery::CloseResult()
{
    stmt_.reset();
    columnNames_.clear();
    columns_ = 0;
    keptRows_ = 0;
    live_ = false;
    kept_.clear();
    keptText_.clear();
}

// Clears live_ before an error is thrown, so the cursor no longer counts the failed row or reads
// from it.
void SqliteQuery::Step()
{
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW)
        return;
    live_ = false;
    if (rc != SQLITE_DONE)
        Fail();
}

// Copies the row the statement stands on, so that stepping on does not lose it.
void SqliteQuery::KeepLiveRow()
{
    // Only the count moves on for a forward-only query; KnownRows and OnLiveRow depend on it,
    // while no cells are stored.
    if (ForwardOnly()) {
        ++keptRows_;
        return;
    }
    sqlite3_stmt* stmt = stmt_.get();
    for (int c = 0; c < columns_; ++c) {
        Cell cell{};
        // The type is asked for first: once sqlite3_column_text has converted a value,
        // sqlite3_column_type is undefined for it.
        cell.type = sqlite3_column_type(stmt, c);
        switch (cell.type) {
        case SQLITE_INTEGER:
            cell.integer = sqlite3_column_int64(stmt, c);
            break;
        case SQLITE_NULL:
            break;
        default: {
            if (cell.type == SQLITE_FLOAT)
                cell.real = sqlite3_column_double(stmt, c);
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            const int length = sqlite3_column_bytes(stmt, c);
            cell.textOffset = static_cast<uint32_t>(keptText_.size());
            cell.textLength = static_cast<uint32_t>(length);
            if (text)
                keptText_.append(text, static_cast<size_t>(length));
            break;
        }
        }
        kept_.push_back(cell);
    }
    ++keptRows_;
}

// RecNo() is still the row being left. In a three-row result at row 1, keptRows_ goes from 0 to 1
// and Step finds row 2. At row 3, keptRows_ becomes 3, Step clears live_ and the answer is false;
// unless forward-only, row 3 is then read from kept_.
bool SqliteQuery::MoveNext()
{
    if (RecNo() < KnownRows())
        return true;
    if (!live_)
        return false;
    KeepLiveRow();
    Step();
    return live_;
}

// A target past the end gives the last row: MoveTo(5) over three rows keeps all three and returns
// 3, and an empty result returns 0. A row already known needs no step.
int SqliteQuery::MoveTo(int recNo)
{
    while (recNo > KnownRows() && live_) {
        KeepLiveRow();
        Step();
    }
    return std::min(recNo, KnownRows());
}

void SqliteQuery::FetchAll()
{
    if (!stmt_)
        return;
    // No cells are kept for such a query, so nothing could be read once the statement is gone.
    if (ForwardOnly())
        throw std::logic_error("FetchAll needs a positionable query");
    while (live_) {
        KeepLiveRow();
        Step();
    }
    columnNames_.reserve(static_cast<size_t>(columns_));
    for (int c = 0; c < columns_; ++c) {
        const char* name = sqlite3_column_name(stmt_.get(), c);
        columnNames_.emplace_back(name ? name : "");
    }
    stmt_.reset();
}

std::string_view SqliteQuery::ColumnName(int column) const
{
    if (stmt_) {
        const char* name = sqlite3_column_name(stmt_.get(), column);
        return name ? name : "";
    }
    return columnNames_[static_cast<size_t>(column)];
}

// Cells lie row after row and RecNo() counts from 1: with 4 columns, column 1 of record 3 is at (3
// - 1) * 4 + 1 = 9.
const SqliteQuery::Cell& SqliteQuery::KeptCell(int column) const
{
    return kept_[static_cast<size_t>(RecNo() - 1) * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
}

// Live and kept rows follow the same rules, so an id reads alike before and after the cursor
// leaves its row; a change to one switch belongs in both. NULL reads as 0.
int32_t SqliteQuery::IntegerAt(int column) const
{
    if (OnLiveRow()) {
        sqlite3_stmt* stmt = stmt_.get();
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return InRange(sqlite3_column_int64(stmt, column), column);
        case SQLITE_NULL:
            return 0;
        case SQLITE_FLOAT:
            return RealToInt32(sqlite3_column_double(stmt, column), ColumnName(column));
        case SQLITE_BLOB:
            RejectBlob(ColumnName(column));
        default:
            return TextToInt32(
                std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                 static_cast<size_t>(sqlite3_column_bytes(stmt, column))),
                ColumnName(column));
        }
    }
    const Cell& cell = KeptCell(column);
    switch (cell.type) {
    case SQLITE_INTEGER:
        return InRange(cell.integer, column);
    case SQLITE_NULL:
        return 0;
    case SQLITE_FLOAT:
        return RealToInt32(cell.real, ColumnName(column));
    case SQLITE_BLOB:
        RejectBlob(ColumnName(column));
    default:
        return TextToInt32(std::string_view(keptText_).substr(cell.textOffset, cell.textLength), ColumnName(column));
    }
}

std::string SqliteQuery::StringAt(int column) const
{
    if (OnLiveRow()) {
        sqlite3_stmt* stmt = stmt_.get();
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
    }
    const Cell& cell = KeptCell(column);
    switch (cell.type) {
    // KeepLiveRow stores no text for an integer; to_string gives the same decimal digits as SQLite
    // does for a live row.
    case SQLITE_INTEGER:
        return std::to_string(cell.integer);
    case SQLITE_NULL:
        return {};
    default:
        return keptText_.substr(cell.textOffset, cell.textLength);
    }
}

} // namespace quorelly
