#include "menu_source/postgresql/PgQuery.h"

#include "menu_source/FieldValue.h"
#include "menu_source/SourceErrors.h"
#include "menu_source/postgresql/PgConnInfo.h"
#include "menu_source/postgresql/PgSession.h"

#include <charconv>
#include <stdexcept>

namespace quorelly {

namespace {

// Built-in type ids are the same on every server.
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kNumeric = 1700;

#ifdef LIBPQ_HAS_CHUNK_MODE
// Rows per result in chunked mode: fewer results to allocate than one per
// row, still a bounded amount of memory.
constexpr int kChunkRows = 256;
#endif

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

PgQuery::~PgQuery() { Close(); }

void PgQuery::SetSQL(std::string sql)
{
    if (open_)
        throw std::runtime_error("Cannot change the statement of an open query");
    sql_ = std::move(sql);
}

void PgQuery::Describe(const PGresult* result)
{
    const int columns = PQnfields(result);
    columnNames_.clear();
    columnTypes_.clear();
    for (int c = 0; c < columns; ++c) {
        const char* name = PQfname(result, c);
        columnNames_.emplace_back(name ? name : "");
        columnTypes_.push_back(PQftype(result, c));
    }
    described_ = true;
}

void PgQuery::Open()
{
    if (open_)
        return;
    PGconn* conn = session_->Handle();
    session_->Claim(nullptr);
    recNo_ = 0;
    eof_ = true;
    row_ = 0;
    if (!forwardOnly_) {
        // The whole result in one round trip, held here.
        PgResult result = session_->Run(sql_.c_str());
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            throw std::runtime_error(PgErrorText(result.get(), conn));
        Describe(result.get());
        current_ = std::move(result);
        open_ = true;
        if (PQntuples(current_.get()) > 0) {
            recNo_ = 1;
            eof_ = false;
        }
        return;
    }
    if (!PQsendQuery(conn, sql_.c_str()))
        throw std::runtime_error(PgErrorText(nullptr, conn));
    // Only right after sending; should it fail, the rows come as one result.
#ifdef LIBPQ_HAS_CHUNK_MODE
    PQsetChunkedRowsMode(conn, kChunkRows);
#else
    PQsetSingleRowMode(conn);
#endif
    open_ = true;
    streaming_ = true;
    session_->Claim(this);
    try {
        if (AdvanceStream()) {
            recNo_ = 1;
            eof_ = false;
        }
    } catch (...) {
        Close();
        throw;
    }
}

bool PgQuery::ReceiveRows(PgResult& into)
{
    PGconn* conn = session_->Handle();
    for (;;) {
        PgResult result = session_->GetResult();
        if (!result) {
            StopStreaming();
            return false;
        }
        switch (PQresultStatus(result.get())) {
        case PGRES_SINGLE_TUPLE:
#ifdef LIBPQ_HAS_CHUNK_MODE
        case PGRES_TUPLES_CHUNK:
#endif
        case PGRES_TUPLES_OK:
            if (!described_)
                Describe(result.get());
            // The rows end with an empty result, then none.
            if (PQntuples(result.get()) > 0) {
                into = std::move(result);
                return true;
            }
            break;
        case PGRES_COMMAND_OK:
            break;
        default: {
            const std::string why = PgErrorText(result.get(), conn);
            while (PgResult rest = session_->GetResult())
                ;
            StopStreaming();
            throw std::runtime_error(why);
        }
        }
    }
}

void PgQuery::StopStreaming() noexcept
{
    streaming_ = false;
    session_->Release(this);
}

bool PgQuery::AdvanceStream()
{
    if (current_ && row_ + 1 < PQntuples(current_.get())) {
        ++row_;
        return true;
    }
    row_ = 0;
    if (!ahead_.empty()) {
        current_ = std::move(ahead_.front());
        ahead_.pop_front();
        return true;
    }
    current_.reset();
    return streaming_ && ReceiveRows(current_);
}

void PgQuery::TakeRest()
{
    PgResult result;
    while (streaming_ && ReceiveRows(result))
        ahead_.push_back(std::move(result));
}

void PgQuery::Close()
{
    if (streaming_) {
        // The rest of the rows are read and dropped: the connection takes no
        // other statement before they have all arrived.
        try {
            if (session_->IsOpen())
                while (PgResult rest = session_->GetResult())
                    ;
        } catch (const std::exception&) {
            // The server stalled: the connection is closed already.
        }
        StopStreaming();
    }
    open_ = false;
    described_ = false;
    current_.reset();
    ahead_.clear();
    row_ = 0;
    recNo_ = 0;
    eof_ = true;
    columnNames_.clear();
    columnTypes_.clear();
    resolved_.clear();
}

void PgQuery::FetchAll()
{
    if (forwardOnly_)
        TakeRest();
}

void PgQuery::Next()
{
    if (eof_)
        return;
    if (!forwardOnly_) {
        if (recNo_ < PQntuples(current_.get()))
            row_ = recNo_++;
        else
            eof_ = true;
        return;
    }
    bool more = false;
    try {
        more = AdvanceStream();
    } catch (...) {
        eof_ = true;
        throw;
    }
    if (more)
        ++recNo_;
    else
        eof_ = true;
}

void PgQuery::SetRecNo(int recNo)
{
    if (!open_)
        FailQueryNotOpen();
    if (recNo == recNo_ && !eof_)
        return;
    const auto outOfRange = [recNo] {
        return std::runtime_error("Record number " + std::to_string(recNo) + " is out of range");
    };
    if (recNo < 1)
        throw outOfRange();
    if (!forwardOnly_) {
        if (recNo > PQntuples(current_.get()))
            throw outOfRange();
        recNo_ = recNo;
        row_ = recNo - 1;
        eof_ = false;
        return;
    }
    if (recNo < recNo_ || (eof_ && recNo <= recNo_))
        throw std::runtime_error("A forward-only query cannot move back to record " + std::to_string(recNo));
    while (recNo_ < recNo) {
        if (!AdvanceStream()) {
            eof_ = true;
            throw outOfRange();
        }
        ++recNo_;
    }
    eof_ = false;
}

Field PgQuery::FieldByName(std::string_view name)
{
    for (const ResolvedColumn& r : resolved_)
        if (SameName(r.name, name))
            return MakeField(r.index);
    if (!open_)
        FailQueryNotOpen();
    for (size_t c = 0; c < columnNames_.size(); ++c)
        if (SameName(columnNames_[c], name)) {
            resolved_.push_back({std::string(name), static_cast<int>(c)});
            return MakeField(static_cast<int>(c));
        }
    FailFieldNotFound(name);
}

void PgQuery::RequireRow() const
{
    if (eof_ || !open_ || !current_)
        FailNoCurrentRecord();
}

int32_t PgQuery::IntegerAt(int column) const
{
    RequireRow();
    const PGresult* result = current_.get();
    if (PQgetisnull(result, row_, column))
        return 0;
    const std::string_view text(PQgetvalue(result, row_, column), static_cast<size_t>(PQgetlength(result, row_, column)));
    const unsigned type = columnTypes_[static_cast<size_t>(column)];
    if (type == kFloat4 || type == kFloat8 || type == kNumeric) {
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size())
            return RealToInt32(value, ColumnName(column));
        return TextToInt32(text, ColumnName(column));
    }
    // Integer columns of every size come as decimal text; other types follow
    // the rule for text.
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size() && value >= INT32_MIN && value <= INT32_MAX)
        return static_cast<int32_t>(value);
    return TextToInt32(text, ColumnName(column));
}

std::string PgQuery::StringAt(int column) const
{
    RequireRow();
    const PGresult* result = current_.get();
    if (PQgetisnull(result, row_, column))
        return {};
    return session_->Text({PQgetvalue(result, row_, column), static_cast<size_t>(PQgetlength(result, row_, column))});
}

} // namespace quorelly
