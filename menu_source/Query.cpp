#include "menu_source/Query.h"

#include "menu_source/Connection.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Conversions report the column by name; the name is only looked up on error.
template <typename Name>
int32_t CheckedInt32(int64_t value, const Name& columnName)
{
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw std::runtime_error("Value " + std::to_string(value) + " of field '" + columnName()
                                 + "' is out of range for a 32-bit integer");
    return static_cast<int32_t>(value);
}

template <typename Name>
int32_t TextToInt32(std::string_view text, const Name& columnName)
{
    int64_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first != last && *first == ' ')
        ++first;
    while (last != first && last[-1] == ' ')
        --last;
    if (first != last && *first == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc() || end != last)
        throw std::runtime_error("'" + std::string(text) + "' is not a valid integer value for field '"
                                 + columnName() + "'");
    return CheckedInt32(value, columnName);
}

template <typename Name>
int32_t RealToInt32(double value, const Name& columnName)
{
    if (std::trunc(value) != value || std::fabs(value) > 2147483648.0)
        throw std::runtime_error("Value " + std::to_string(value) + " of field '" + columnName()
                                 + "' is not a valid 32-bit integer");
    return CheckedInt32(static_cast<int64_t>(value), columnName);
}

} // namespace

int32_t Field::AsInteger() const { return query_->IntegerAt(column_); }
std::string Field::AsString() const { return query_->StringAt(column_); }

void Query::StmtFinalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

Query::Query(Connection& connection) : connection_(connection) {}

Query::~Query() = default;

void Query::SetSQL(std::string sql)
{
    if (open_)
        throw std::runtime_error("Cannot change the statement of an open query");
    sql_ = std::move(sql);
}

void Query::Fail(const char* what) const
{
    sqlite3* db = connection_.Handle();
    throw std::runtime_error(std::string(what) + (db ? sqlite3_errmsg(db) : "not connected"));
}

void Query::Open()
{
    if (open_)
        return;
    sqlite3* db = connection_.Handle();
    if (!db)
        throw std::runtime_error("Connection is not open");
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql_.data(), static_cast<int>(sql_.size()), &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, StmtFinalizer> stmt(raw);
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

void Query::Close()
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

void Query::Step()
{
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW)
        return;
    live_ = false;
    if (rc != SQLITE_DONE)
        Fail("");
}

// Copies the row the statement stands on, so that stepping on does not lose it.
void Query::KeepLiveRow()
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

void Query::Next()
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

void Query::FetchAll()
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

std::string Query::ColumnName(int column) const
{
    if (stmt_) {
        const char* name = sqlite3_column_name(stmt_.get(), column);
        return name ? name : "";
    }
    return columnNames_[static_cast<size_t>(column)];
}

int Query::FindColumn(std::string_view name) const
{
    for (int c = 0; c < columns_; ++c) {
        const char* column = stmt_ ? sqlite3_column_name(stmt_.get(), c) : columnNames_[static_cast<size_t>(c)].c_str();
        if (column && std::string_view(column).size() == name.size()
            && sqlite3_strnicmp(column, name.data(), static_cast<int>(name.size())) == 0)
            return c;
    }
    return -1;
}

void Query::SetRecNo(int recNo)
{
    if (!open_)
        throw std::runtime_error("Query is not open");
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

Field Query::FieldByName(std::string_view name)
{
    for (const ResolvedColumn& r : resolved_)
        if (r.name.size() == name.size() && sqlite3_strnicmp(r.name.data(), name.data(), static_cast<int>(name.size())) == 0)
            return Field(*this, r.index);
    if (!open_)
        throw std::runtime_error("Query is not open");
    const int column = FindColumn(name);
    if (column >= 0) {
        resolved_.push_back({std::string(name), column});
        return Field(*this, column);
    }
    throw std::runtime_error("Field '" + std::string(name) + "' not found");
}

void Query::RequireRow() const
{
    if (eof_ || !open_)
        throw std::runtime_error("No current record");
}

const Query::Cell& Query::KeptCell(int column) const
{
    return kept_[static_cast<size_t>(recNo_ - 1) * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
}

int32_t Query::IntegerAt(int column) const
{
    RequireRow();
    const auto name = [this, column] { return ColumnName(column); };
    if (OnLiveRow()) {
        sqlite3_stmt* stmt = stmt_.get();
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return CheckedInt32(sqlite3_column_int64(stmt, column), name);
        case SQLITE_NULL:
            return 0;
        case SQLITE_FLOAT:
            return RealToInt32(sqlite3_column_double(stmt, column), name);
        default:
            return TextToInt32(
                std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                 static_cast<size_t>(sqlite3_column_bytes(stmt, column))),
                name);
        }
    }
    const Cell& cell = KeptCell(column);
    switch (cell.type) {
    case SQLITE_INTEGER:
        return CheckedInt32(cell.integer, name);
    case SQLITE_NULL:
        return 0;
    case SQLITE_FLOAT:
        return RealToInt32(cell.real, name);
    default:
        return TextToInt32(std::string_view(keptText_).substr(cell.textOffset, cell.textLength), name);
    }
}

std::string Query::StringAt(int column) const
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
