#pragma once

#include "menu_source/Query.h"
#include "menu_source/odbc/OdbcHandles.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorelly {

class OdbcSession;

// The cursor through an ODBC driver: forward-only and read-only on the
// driver's side. Rows come in blocks where the driver can bind arrays of
// rows, else one at a time; every value is read as text, a long one in
// pieces, never cut. A positionable query keeps every row read, so moving
// back is a lookup; a forward-only one keeps only its current block.
class OdbcQuery final : public Query {
public:
    explicit OdbcQuery(std::shared_ptr<OdbcSession> session);
    ~OdbcQuery() override;

    void FetchAll() override;

    // The rows still to come are read into memory and the driver's result
    // ends, for a driver that holds fewer results at once than are open.
    void TakeRest();
    // The connection closes: the statement goes with it.
    void Detach() noexcept;

    // Whether this query's rows come in blocks; for tests.
    bool FetchesBlocks() const { return block_; }

private:
    bool OpenResult() override;
    void CloseResult() override;
    bool MoveNext() override;
    int MoveTo(int recNo) override;
    int ColumnCount() const override { return static_cast<int>(columns_.size()); }
    std::string_view ColumnName(int column) const override { return columns_[static_cast<size_t>(column)].name; }
    int32_t IntegerAt(int column) const override;
    std::string StringAt(int column) const override;

    struct Column {
        std::string name;
        SQLSMALLINT type = 0;
        SQLLEN width = 0;       // bytes of a cell in the block buffer
        std::vector<char> data; // the block's cells, row after row
        std::vector<SQLLEN> indicator;
    };
    struct Cell {
        size_t offset;
        SQLLEN length; // SQL_NULL_DATA for NULL
    };
    void Prepare();
    void Describe();
    // Appends the next block of rows; false at the end. Drops the rows kept
    // so far when asked to.
    bool FetchBlock(bool dropKept);
    void ReadPieces(SQLUSMALLINT column, Cell& cell);
    void EndResult() noexcept;
    [[noreturn]] void Fail(std::string_view what) const;
    // The column of the current row, which the base has checked exists.
    const Cell& CellAt(int column) const;
    int LastKept() const { return firstKept_ + keptRows_ - 1; }

    std::shared_ptr<OdbcSession> session_;
    OdbcStmt stmt_;
    bool block_ = false;     // this result comes in blocks
    bool blockable_ = false; // the statement takes arrays of rows
    bool pending_ = false; // the driver has rows still to give
    std::vector<Column> columns_;
    std::vector<Cell> cells_; // kept rows, a row's columns together
    std::string text_;        // the kept values
    int firstKept_ = 1;       // record number of the first kept row
    int keptRows_ = 0;
    SQLULEN fetched_ = 0;
    // When the last call that waits for the server began.
    std::chrono::steady_clock::time_point called_;
    std::vector<SQLUSMALLINT> status_;
};

} // namespace quorelly
