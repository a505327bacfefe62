#pragma once

#include "menu_source/Query.h"
#include "menu_source/postgresql/PgHandles.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorelly {

class PgSession;

// The cursor on a server, one round trip per statement (the simple query
// protocol). A positionable query holds its whole result in the client, so
// moving back costs no round trip; a forward-only query streams its rows and
// holds one at a time (the "chunk" of rows with libpq 17's chunked mode).
class PgQuery final : public Query {
public:
    explicit PgQuery(std::shared_ptr<PgSession> session) : session_(std::move(session)) {}
    ~PgQuery() override;

    void FetchAll() override;

    // The connection is wanted for another statement: the rows still to come
    // are read into memory now.
    void TakeRest();

private:
    bool OpenResult() override;
    void CloseResult() override;
    bool MoveNext() override;
    int MoveTo(int recNo) override;
    int ColumnCount() const override { return static_cast<int>(columnNames_.size()); }
    std::string_view ColumnName(int column) const override { return columnNames_[static_cast<size_t>(column)]; }
    int32_t IntegerAt(int column) const override;
    std::string StringAt(int column) const override;

    void Describe(const PGresult* result);
    // The next result with rows of a streaming statement; false at its end.
    bool ReceiveRows(PgResult& into);
    void StopStreaming() noexcept;
    // Moves a forward-only cursor to the next row; false past the last.
    bool AdvanceStream();
    // The row the cursor stands on; the base has checked that there is one.
    const PGresult* Current() const;

    std::shared_ptr<PgSession> session_;
    bool described_ = false;     // column names and types known
    bool streaming_ = false;     // rows still arriving on the connection
    PgResult current_;           // the result holding the current row
    int row_ = 0;                // the current row within current_
    std::deque<PgResult> ahead_; // results read by TakeRest, not reached yet
    std::vector<std::string> columnNames_;
    std::vector<unsigned> columnTypes_;
};

} // namespace quorelly
