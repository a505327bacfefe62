#include "menu_source/sqlite/SqliteQuery.h"

#include "menu_source/FieldValue.h"
#include "menu_source/SourceErrors.h"
#include "menu_source/sqlite/SqliteDatabase.h"

#include <cstdint>
#include <stdexcept>

namespace quorelly {

// The common case inline; the column's name is looked up only for the error.
int32_t SqliteQuery::InRange(int64_t value, int column) const
{
    if (value >= INT32_MIN && value <= INT32_MAX)
        return static_cast<int32_t>(value);
    return CheckedInt32(value, ColumnName(column));
}

void SqliteQuery::SetSQL(std::string sql)
{
    if (open_)
        throw std::runtime_error("Cannot change the statement of an open query");
    sql_ = std::move(sql);
}

void SqliteQuery::Fail(const char* what) const
{
    const char* file = sqlite3_db_filename(db_, "main");
    throw std::runtime_error(std::string(what) + SqliteErrorText(db_, file ? file : ""));
}

void SqliteQuery::Open()
{
    if (open_)
        return;
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql_.data(), static_cast<int>(sql_.size()), &raw, nullptr);
    SqliteStmt stmt(raw);
    if (rc != SQLITE_OK)
        Fail("");
    if (!stmt)
        throw std::runtime_error("Statement is empty");
    stmt_ = std::move(stmt);
    open_ = true;
    columns_ = sqlite3_column_count(stmt_.get());
    keptRows_ = 0;
    live_ = true;
    recNo_ = 1;
    Step();
    eof_ = !live_;
    if (eof_)
        recNo_ = 0;
}

void SqliteQuery::Close()
{
    stmt_.reset();
    open_ = false;
    columnNames_.clear();
    columns_ = 0;
    recNo_ = 0;
    keptRows_ = 0;
    live_ = false;
    eof_ = true;
    kept_.clear();
    keptText_.clear();
    resolved_.clear();
}

void SqliteQuery::Step()
{
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW)
        return;
    live_ = false;
    if (rc != SQLITE_DONE)
        Fail("");
}

// Copies the row the statement stands on, so that stepping on does not lose it.
void SqliteQuery::KeepLiveRow()
{
    if (forwardOnly_) {
        ++keptRows_;
        return;
    }
    sqlite3_stmt* stmt = stmt_.get();
    for (int c = 0; c < columns_; ++c) {
        Cell cell{};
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

void SqliteQuery::Next()
{
    if (eof_)
        return;
    if (recNo_ < KnownRows()) {
        ++recNo_;
        return;
    }
    if (!live_) {
        eof_ = true;
        return;
    }
    KeepLiveRow();
    Step();
    if (live_)
        ++recNo_;
    else
        eof_ = true;
}

void SqliteQuery::FetchAll()
{
    if (!stmt_)
        return;
    if (forwardOnly_)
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

std::string SqliteQuery::ColumnName(int column) const
{
    if (stmt_) {
        const char* name = sqlite3_column_name(stmt_.get(), column);
        return name ? name : "";
    }
    return columnNames_[static_cast<size_t>(column)];
}

int SqliteQuery::FindColumn(std::string_view name) const
{
    for (int c = 0; c < columns_; ++c) {
        const char* column = stmt_ ? sqlite3_column_name(stmt_.get(), c) : columnNames_[static_cast<size_t>(c)].c_str();
        if (column && std::string_view(column).size() == name.size()
            && sqlite3_strnicmp(column, name.data(), static_cast<int>(name.size())) == 0)
            return c;
    }
    return -1;
}

void SqliteQuery::SetRecNo(int recNo)
{
    if (!open_)
        FailQueryNotOpen();
    if (recNo == recNo_ && !eof_)
        return;
    if (recNo < 1)
        throw std::runtime_error("Record number " + std::to_string(recNo) + " is out of range");
    if (forwardOnly_ && recNo <= keptRows_)
        throw std::runtime_error("A forward-only query cannot move back to record " + std::to_string(recNo));
    while (recNo > KnownRows() && live_) {
        KeepLiveRow();
        Step();
    }
    if (recNo > KnownRows())
        throw std::runtime_error("Record number " + std::to_string(recNo) + " is out of range");
    recNo_ = recNo;
    eof_ = false;
}

Field SqliteQuery::FieldByName(std::string_view name)
{
    for (const ResolvedColumn& r : resolved_)
        if (r.name.size() == name.size() && sqlite3_strnicmp(r.name.data(), name.data(), static_cast<int>(name.size())) == 0)
            return MakeField(r.index);
    if (!open_)
        FailQueryNotOpen();
    const int column = FindColumn(name);
    if (column >= 0) {
        resolved_.push_back({std::string(name), column});
        return MakeField(column);
    }
    FailFieldNotFound(name);
}

void SqliteQuery::RequireRow() const
{
    if (eof_ || !open_)
        FailNoCurrentRecord();
}

const SqliteQuery::Cell& SqliteQuery::KeptCell(int column) const
{
    return kept_[static_cast<size_t>(recNo_ - 1) * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
}

int32_t SqliteQuery::IntegerAt(int column) const
{
    RequireRow();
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
    RequireRow();
    if (OnLiveRow()) {
        sqlite3_stmt* stmt = stmt_.get();
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
    }
    const Cell& cell = KeptCell(column);
    switch (cell.type) {
    case SQLITE_INTEGER:
        return std::to_string(cell.integer);
    case SQLITE_NULL:
        return {};
    default:
        return keptText_.substr(cell.textOffset, cell.textLength);
    }
}

} // namespace quorelly
