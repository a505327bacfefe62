/*
 * Runs a statement through ODBC and keeps its rows in memory as text. OpenResult prepares the
 * statement once, claims a place among the session's open results, executes, lets Describe choose
 * the row layout and fetches the first rows; MoveNext and MoveTo call FetchBlock again when asked
 * for a row past the last kept one. Values are appended to text_, and cells_ holds their offsets
 * and lengths, which CellAt looks up for IntegerAt and StringAt. Executing, fetching and piecewise
 * reading sit between the session's CallBegins and CallEnds. The session may itself call TakeRest
 * or Detach, so stmt_ can vanish while a query lives.
 */
#include "menu_source/odbc/OdbcQuery.h"

#include "menu_source/FieldValue.h"
#include "menu_source/odbc/OdbcSession.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace quorelly {

namespace {

// Rows per block: few calls into the driver, a bounded buffer.
constexpr SQLULEN kBlockRows = 256;
// A cell of the block buffer holds this many bytes of a value at most; a
// longer value is read again at its row, in pieces.
constexpr SQLULEN kMaxCellBytes = 1024;
// The first piece of a value read alone.
constexpr SQLLEN kFirstPiece = 256;

bool IsBinary(SQLSMALLINT type)
{
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// Exact decimals count as real here, since their text may carry a decimal point that an integer
// parse would stop at.
bool IsReal(SQLSMALLINT type)
{
    return type == SQL_REAL || type == SQL_FLOAT || type == SQL_DOUBLE || type == SQL_NUMERIC || type == SQL_DECIMAL;
}

bool IsInteger(SQLSMALLINT type)
{
    return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT || type == SQL_BIGINT || type == SQL_BIT;
}

// The bytes a cell needs for any value of a column of this type and declared
// size, as UTF-8 text; 0 when that has no bound within kMaxCellBytes.
SQLULEN CellBytes(SQLSMALLINT type, SQLULEN size)
{
    // Digits, a sign and a decimal point.
    if (IsInteger(type) || IsReal(type) || type == SQL_TYPE_DATE || type == SQL_TYPE_TIME)
        return size + 2 <= kMaxCellBytes ? std::max<SQLULEN>(size + 2, 40) : 0;
    const bool text = type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_WCHAR || type == SQL_WVARCHAR;
    // Up to four bytes a character.
    if (text && size > 0 && size <= kMaxCellBytes / 4)
        return std::max<SQLULEN>(size * 4, 40);
    // Long, binary and timestamp types end here, as does a text of undeclared size or of more than
    // 256 characters: VARCHAR(100) gives 400 bytes, VARCHAR(256) gives 1024, VARCHAR(257) gives 0.
    return 0;
}

// Succeeds only when the whole text, less spaces at either end, is one number: " 1.5 " gives 1.5,
// while "1.5x" and a blank text fail. std::from_chars ignores the locale, so the decimal mark is a
// point everywhere.
bool ParseReal(std::string_view text, double& value)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first != last && *first == ' ')
        ++first;
    while (last != first && last[-1] == ' ')
        --last;
    const auto [end, ec] = std::from_chars(first, last, value);
    return first != last && ec == std::errc() && end == last;
}

} // namespace

// The session must not be null. It keeps a plain pointer to this query, to detach it on closing,
// while the shared pointer here keeps the session alive as long as the query.
OdbcQuery::OdbcQuery(std::shared_ptr<OdbcSession> session) : session_(std::move(session))
{
    session_->Register(this);
}

OdbcQuery::~OdbcQuery()
{
    // Closing from here still reaches this class's overrides, which the base's destructor no
    // longer could. Unregister follows, so that the session holds no pointer to a dead query.
    Close();
    session_->Unregister(this);
}

// Call this straight after the failed call, while the statement still holds its diagnostics. A
// stall is looked for first, as it closes the session and throws its own error; stmt_ is then
// already empty when the caller's handler runs.
void OdbcQuery::Fail(std::string_view what) const
{
    session_->CheckStall(stmt_.get(), called_);
    throw session_->Error(SQL_HANDLE_STMT, stmt_.get(), what);
}

void OdbcQuery::Prepare()
{
    SQLHANDLE handle = nullptr;
    SQLHDBC dbc = session_->Handle();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle)))
        throw session_->Error(SQL_HANDLE_DBC, dbc, "Making a statement");
    stmt_ = OdbcStmt(handle);
    // The defaults, said aloud: the driver needs no scrolling and no locks.
    SQLSetStmtAttr(handle, SQL_ATTR_CURSOR_TYPE, AttrValue(SQL_CURSOR_FORWARD_ONLY), 0);
    SQLSetStmtAttr(handle, SQL_ATTR_CONCURRENCY, AttrValue(SQL_CONCUR_READ_ONLY), 0);
    // The time limit belongs to the statement, so it is set before anything is executed on it.
    session_->LimitWait(handle);
    block_ = false;
    blockable_ = false;
    if (session_->Features().blockFetch
        && SQL_SUCCEEDED(SQLSetStmtAttr(handle, SQL_ATTR_ROW_ARRAY_SIZE, AttrValue(kBlockRows), 0))) {
        // A driver may accept the call yet put in another size, so the size is read back; unless
        // it is exactly kBlockRows the statement goes back to single rows.
        SQLULEN size = 0;
        SQLGetStmtAttr(handle, SQL_ATTR_ROW_ARRAY_SIZE, &size, sizeof size, nullptr);
        block_ = blockable_ = size == kBlockRows;
        if (!block_)
            SQLSetStmtAttr(handle, SQL_ATTR_ROW_ARRAY_SIZE, AttrValue(1), 0);
    }
    // The driver keeps these addresses and writes through them at each fetch, so the query must
    // stay where it is and status_ must not grow while the statement lives.
    if (blockable_) {
        status_.assign(kBlockRows, 0);
        SQLSetStmtAttr(handle, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
        SQLSetStmtAttr(handle, SQL_ATTR_ROW_STATUS_PTR, status_.data(), 0);
    }
}

void OdbcQuery::Describe()
{
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt_.get(), &count)))
        Fail("Reading the result's columns");
    columns_.resize(static_cast<size_t>(std::max<SQLSMALLINT>(count, 0)));
    std::vector<SQLULEN> sizes;
    for (SQLUSMALLINT c = 1; c <= columns_.size(); ++c) {
        Column& column = columns_[c - 1];
        std::string name(256, '\0');
        SQLSMALLINT nameLength = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (!SQL_SUCCEEDED(SQLDescribeCol(stmt_.get(), c, reinterpret_cast<SQLCHAR*>(name.data()),
                                          static_cast<SQLSMALLINT>(name.size()), &nameLength, &column.type, &size,
                                          &digits, &nullable)))
            Fail("Reading the result's columns");
        // The driver reports the full length even when it cut the name, so a name of 300 bytes is
        // read again into a buffer of 301, its terminating zero included.
        if (nameLength >= static_cast<SQLSMALLINT>(name.size())) {
            name.assign(static_cast<size_t>(nameLength) + 1, '\0');
            SQLDescribeCol(stmt_.get(), c, reinterpret_cast<SQLCHAR*>(name.data()),
                           static_cast<SQLSMALLINT>(name.size()), &nameLength, &column.type, &size, &digits, &nullable);
        }
        name.resize(std::min(static_cast<size_t>(std::max<SQLSMALLINT>(nameLength, 0)), name.size()));
        column.name = std::move(name);
        sizes.push_back(size);
    }
    // A driver that cannot read a cut value again gets blocks only where
    // every value fits its cell whole; else this result comes row by row.
    const bool reread = session_->Features().positionedReads;
    // One column without a bound is enough: with no second read, an INTEGER beside a VARCHAR(300)
    // makes the whole result come row by row.
    bool block = blockable_;
    for (size_t c = 0; block && !reread && c < columns_.size(); ++c)
        block = CellBytes(columns_[c].type, sizes[c]) > 0;
    // block_ mirrors the row count last set on the statement. The statement outlives its result,
    // so a later one may switch back to blocks.
    if (block != block_) {
        if (!SQL_SUCCEEDED(SQLSetStmtAttr(stmt_.get(), SQL_ATTR_ROW_ARRAY_SIZE, AttrValue(block ? kBlockRows : 1), 0)))
            Fail("Setting the rows per fetch");
        block_ = block;
    }
    if (!block_)
        return;
    for (SQLUSMALLINT c = 1; c <= columns_.size(); ++c) {
        Column& column = columns_[c - 1];
        const SQLULEN bytes = CellBytes(column.type, sizes[c - 1]);
        // A longer text is read again at its row.
        column.width = static_cast<SQLLEN>((bytes > 0 ? bytes : kMaxCellBytes) + 2);
        // The driver writes into these buffers at each fetch, so they must not be resized until
        // unbound. Row r of the block starts at r * width: a VARCHAR(100) has cells of 402 bytes,
        // 102912 for 256 rows.
        column.data.assign(static_cast<size_t>(column.width) * kBlockRows, '\0');
        column.indicator.assign(kBlockRows, 0);
        if (!SQL_SUCCEEDED(SQLBindCol(stmt_.get(), c, SQL_C_CHAR, column.data.data(), column.width,
                                      column.indicator.data())))
            Fail("Binding the result's columns");
    }
}

bool OdbcQuery::OpenResult()
{
    if (!stmt_)
        Prepare();
    firstKept_ = 1;
    keptRows_ = 0;
    cells_.clear();
    text_.clear();
    // Claiming comes before executing: at the driver's limit of open results it makes the oldest
    // query read its remaining rows and give up its place.
    session_->Claim(this);
    // Set before the call, so that EndResult also closes a cursor left by a failure halfway.
    pending_ = true;
    const std::string& sql = SQL();
    called_ = std::chrono::steady_clock::now();
    session_->CallBegins(called_);
    const SQLRETURN rc = SQLExecDirect(stmt_.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                                       static_cast<SQLINTEGER>(sql.size()));
    try {
        if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc))
            Fail("Running the statement");
        // Still watched: a driver may read the result only once its columns
        // are asked for.
        Describe();
        session_->CallEnds();
    } catch (...) {
        session_->CallEnds();
        EndResult();
        // A stall has taken the statement with the connection.
        if (stmt_)
            SQLFreeStmt(stmt_.get(), SQL_UNBIND);
        columns_.clear();
        throw;
    }
    // A statement without result columns has nothing to fetch. The stall check passes no handle,
    // as EndResult has closed the cursor; it asks only whether the watch has tripped.
    if (columns_.empty() || rc == SQL_NO_DATA) {
        EndResult();
        session_->CheckStall(nullptr, called_);
        return false;
    }
    try {
        // False for an empty result, whose columns stay described.
        return FetchBlock(true);
    } catch (...) {
        CloseResult();
        throw;
    }
}

bool OdbcQuery::FetchBlock(bool dropKept)
{
    // A result that has ended returns before anything is dropped, so its last rows stay readable.
    if (!pending_)
        return false;
    // Detach leaves pending_ set, so a connection closed with rows still to come raises an error
    // here instead of passing for the end of the result.
    if (!stmt_)
        throw std::runtime_error("Connection is not open");
    if (dropKept) {
        // Record numbers run on across blocks: after rows 1 to 256 are dropped firstKept_ is 257
        // and LastKept() is still 256, until new rows are added.
        firstKept_ += keptRows_;
        keptRows_ = 0;
        cells_.clear();
        text_.clear();
    }
    called_ = std::chrono::steady_clock::now();
    session_->CallBegins(called_);
    const SQLRETURN rc = SQLFetch(stmt_.get());
    session_->CallEnds();
    if (rc == SQL_NO_DATA) {
        EndResult();
        // A connection shut under the call may read as the result's end.
        session_->CheckStall(nullptr, called_);
        return false;
    }
    if (!SQL_SUCCEEDED(rc)) {
        session_->CheckStall(stmt_.get(), called_);
        // The error is built before EndResult, since closing the cursor would discard the
        // diagnostics it is made from.
        SourceError why = session_->Error(SQL_HANDLE_STMT, stmt_.get(), "Reading a row");
        EndResult();
        throw why;
    }
    const size_t columns = columns_.size();
    if (!block_) {
        // Columns are read in ascending order, the only order SQLGetData promises for every
        // driver.
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            Cell cell{};
            ReadPieces(c, cell);
            cells_.push_back(cell);
        }
        ++keptRows_;
        return true;
    }
    const SQLULEN rows = std::min(fetched_, kBlockRows);
    for (SQLULEN row = 0; row < rows; ++row) {
        if (status_[row] == SQL_ROW_ERROR)
            Fail("Reading a row");
        if (status_[row] == SQL_ROW_NOROW)
            continue;
        bool positioned = false;
        for (size_t c = 0; c < columns; ++c) {
            const Column& column = columns_[c];
            const SQLLEN length = column.indicator[row];
            if (length == SQL_NULL_DATA) {
                cells_.push_back({0, SQL_NULL_DATA});
                continue;
            }
            // The length leaves out the terminating zero: in a cell of 402 bytes a value of 401
            // fits whole, one of 402 was cut.
            if (length == SQL_NO_TOTAL || length >= column.width) {
                // Cut short in its cell: read again, whole, at its row.
                const char* cut = column.data.data() + row * static_cast<size_t>(column.width);
                // Reached when a value outgrows the size its column declared, as Describe allows
                // blocks here only if the declared sizes fit.
                if (!session_->Features().positionedReads)
                    throw std::runtime_error("A value of column " + column.name
                                             + " is longer than the column's declared size; the ODBC driver cannot "
                                               "read it again within a block of rows");
                // The cursor is placed once per row, however many of its values were cut.
                if (!positioned
                    && !SQL_SUCCEEDED(SQLSetPos(stmt_.get(), static_cast<SQLSETPOSIROW>(row + 1), SQL_POSITION,
                                                SQL_LOCK_NO_CHANGE)))
                    Fail("Reading a long value");
                positioned = true;
                Cell cell{};
                ReadPieces(static_cast<SQLUSMALLINT>(c + 1), cell);
                // What the cell holds must begin the value read again, and a
                // length the driver gave must be its length: else the driver
                // read another row, and the rows after may be gone too.
                const std::string_view whole(text_.data() + cell.offset,
                                             cell.length == SQL_NULL_DATA ? 0 : static_cast<size_t>(cell.length));
                const std::string_view head(cut, static_cast<size_t>(column.width - 1));
                if (cell.length == SQL_NULL_DATA || whole.substr(0, head.size()) != head
                    || (length != SQL_NO_TOTAL && whole.size() != static_cast<size_t>(length)))
                    throw std::runtime_error("The ODBC driver gave another value of column " + column.name
                                             + " when reading it again at its row");
                cells_.push_back(cell);
                continue;
            }
            // The offset is taken before the append, so it marks the value's start. Offsets stay
            // right when text_ grows and moves, where pointers would not.
            cells_.push_back({text_.size(), length});
            text_.append(column.data.data() + row * static_cast<size_t>(column.width), static_cast<size_t>(length));
        }
        ++keptRows_;
    }
    // A fetch that succeeds with no rows counts as the end, or TakeRest would loop on it.
    if (rows == 0) {
        EndResult();
        return false;
    }
    return true;
}

// Appends one value to the end of text_ and points cell at it. NULL adds no text and is told from
// an empty value by its length, SQL_NULL_DATA against 0.
void OdbcQuery::ReadPieces(SQLUSMALLINT column, Cell& cell)
{
    const size_t start = text_.size();
    SQLLEN piece = kFirstPiece;
    for (;;) {
        const size_t at = text_.size();
        text_.resize(at + static_cast<size_t>(piece));
        SQLLEN length = 0;
        // A driver may read a long value from the server piece by piece.
        session_->CallBegins();
        const SQLRETURN rc = SQLGetData(stmt_.get(), column, SQL_C_CHAR, text_.data() + at, piece, &length);
        session_->CallEnds();
        if (rc == SQL_NO_DATA) {
            text_.resize(at);
            break;
        }
        if (!SQL_SUCCEEDED(rc))
            Fail("Reading a value");
        if (length == SQL_NULL_DATA) {
            text_.resize(start);
            cell = {0, SQL_NULL_DATA};
            return;
        }
        // Each piece ends with the terminating zero the driver adds.
        if (rc == SQL_SUCCESS_WITH_INFO && (length == SQL_NO_TOTAL || length >= piece)) {
            // The next piece starts over this zero. For 1000 bytes the first piece of 256 keeps
            // 255, and the next is 1000 - 256 + 2 = 746: the 745 bytes left and a zero. With no
            // total given, the piece doubles up to 16 MiB.
            text_.resize(at + static_cast<size_t>(piece) - 1);
            piece = length == SQL_NO_TOTAL ? std::min<SQLLEN>(piece * 2, 1 << 24) : length - piece + 2;
            continue;
        }
        text_.resize(at + static_cast<size_t>(std::min(length, piece - 1)));
        break;
    }
    cell = {start, static_cast<SQLLEN>(text_.size() - start)};
}

// May be called repeatedly. It closes the cursor and gives up the session's place, but keeps the
// statement, the bindings and the rows already read.
void OdbcQuery::EndResult() noexcept
{
    if (pending_ && stmt_)
        SQLFreeStmt(stmt_.get(), SQL_CLOSE);
    pending_ = false;
    session_->Release(this);
}

void OdbcQuery::TakeRest()
{
    // Nothing is dropped, even for a forward-only query, because its current row must stay
    // readable.
    while (FetchBlock(false))
        ;
}

// Called while the session closes, before it disconnects, since a statement must be freed ahead of
// its connection. Rows already kept remain.
void OdbcQuery::Detach() noexcept
{
    session_->Release(this);
    stmt_.reset();
}

void OdbcQuery::CloseResult()
{
    // The order matters: the driver holds pointers into columns_ until SQL_UNBIND, so the buffers
    // may go only after it.
    EndResult();
    if (stmt_ && !columns_.empty())
        SQLFreeStmt(stmt_.get(), SQL_UNBIND);
    columns_.clear();
    cells_.clear();
    text_.clear();
    firstKept_ = 1;
    keptRows_ = 0;
}

void OdbcQuery::FetchAll() { TakeRest(); }

// Only makes sure that the next row is kept; RecNo() is not changed here. With 256 rows kept, a
// fetch happens when leaving row 256.
bool OdbcQuery::MoveNext()
{
    if (RecNo() < LastKept())
        return true;
    return FetchBlock(ForwardOnly());
}

// Returns the row reached, which is the last one if the result is shorter: asking for 1000 of 600
// rows gives 600. A row already kept needs no fetch; recNo must not lie before firstKept_.
int OdbcQuery::MoveTo(int recNo)
{
    // A forward-only query lets go of each block as it fetches the next.
    while (recNo > LastKept())
        if (!FetchBlock(ForwardOnly()))
            return LastKept();
    return recNo;
}

const OdbcQuery::Cell& OdbcQuery::CellAt(int column) const
{
    // With firstKept_ 257 and three columns, column 1 of record 260 is at 3 * 3 + 1 = 10. The
    // reference holds only until cells_ next changes.
    return cells_[static_cast<size_t>(RecNo() - firstKept_) * columns_.size() + static_cast<size_t>(column)];
}

int32_t OdbcQuery::IntegerAt(int column) const
{
    const Cell& cell = CellAt(column);
    if (cell.length == SQL_NULL_DATA)
        return 0;
    const std::string_view text(text_.data() + cell.offset, static_cast<size_t>(cell.length));
    const Column& info = columns_[static_cast<size_t>(column)];
    if (IsBinary(info.type))
        RejectBlob(info.name);
    double real = 0;
    if (IsReal(info.type)) {
        if (ParseReal(text, real))
            return RealToInt32(real, info.name);
        return TextToInt32(text, info.name);
    }
    // Parsed in 64 bits, so that 3000000000 is read whole and its range is left to CheckedInt32.
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size())
        return CheckedInt32(value, info.name);
    // A file database may hold a real number in an integer column.
    if (IsInteger(info.type) && ParseReal(text, real))
        return RealToInt32(real, info.name);
    return TextToInt32(text, info.name);
}

// NULL and an empty value both give an empty string. The result is a copy, so it outlasts the next
// fetch.
std::string OdbcQuery::StringAt(int column) const
{
    const Cell& cell = CellAt(column);
    if (cell.length == SQL_NULL_DATA)
        return {};
    return std::string(text_.data() + cell.offset, static_cast<size_t>(cell.length));
}

} // namespace quorelly
