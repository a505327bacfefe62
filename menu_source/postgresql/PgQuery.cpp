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

} // namespace

PgQuery::~PgQuery() { Close(); }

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

bool PgQuery::OpenResult()
{
    PGconn* conn = session_->Handle();
    session_->Claim(nullptr);
    row_ = 0;
    if (!ForwardOnly()) {
        // The whole result in one round trip, held here.
        PgResult result = session_->Run(SQL().c_str());
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            throw session_->Error(result.get());
        Describe(result.get());
        current_ = std::move(result);
        return PQntuples(current_.get()) > 0;
    }
    if (!PQsendQuery(conn, SQL().c_str()))
        throw session_->Error(nullptr);
    // Only right after sending; should it fail, the rows come as one result.
#ifdef LIBPQ_HAS_CHUNK_MODE
    PQsetChunkedRowsMode(conn, kChunkRows);
#else
    PQsetSingleRowMode(conn);
#endif
    streaming_ = true;
    session_->Claim(this);
    try {
        return AdvanceStream();
    } catch (...) {
        CloseResult();
        throw;
    }
}

bool PgQuery::ReceiveRows(PgResult& into)
{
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
            SourceError failed = session_->Error(result.get());
            while (PgResult rest = session_->GetResult())
                ;
            StopStreaming();
            throw failed;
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

void PgQuery::CloseResult()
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
    described_ = false;
    current_.reset();
    ahead_.clear();
    row_ = 0;
    columnNames_.clear();
    columnTypes_.clear();
}

void PgQuery::FetchAll()
{
    if (ForwardOnly())
        TakeRest();
}

bool PgQuery::MoveNext()
{
    if (ForwardOnly())
        return AdvanceStream();
    if (RecNo() >= PQntuples(current_.get()))
        return false;
    row_ = RecNo();
    return true;
}

int PgQuery::MoveTo(int recNo)
{
    if (!ForwardOnly()) {
        const int rows = PQntuples(current_.get());
        if (recNo > rows)
            return rows;
        row_ = recNo - 1;
        return recNo;
    }
    int at = RecNo();
    while (at < recNo && AdvanceStream())
        ++at;
    return at;
}

const PGresult* PgQuery::Current() const
{
    // A stream that failed while moving on holds no row.
    if (!current_)
        FailNoCurrentRecord();
    return current_.get();
}

int32_t PgQuery::IntegerAt(int column) const
{
    const PGresult* result = Current();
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
    const PGresult* result = Current();
    if (PQgetisnull(result, row_, column))
        return {};
    return session_->Text({PQgetvalue(result, row_, column), static_cast<size_t>(PQgetlength(result, row_, column))});
}

} // namespace quorelly
