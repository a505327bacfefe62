#pragma once

#include "menu_source/Query.h"
#include "menu_source/sqlite/SqliteHandles.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorelly {

// The cursor on SQLite. Rows the cursor has moved past are copied, so that
// moving back to them never re-runs the statement.
class SqliteQuery final : public Query {
public:
    // path names the file in a read error; empty for a database of no file.
    explicit SqliteQuery(sqlite3* db, std::string path = {}) : db_(db), path_(std::move(path)) {}

    void FetchAll() override;

private:
    // A value of a row that the cursor has moved past.
    struct Cell {
        union {
            int64_t integer;
            double real;
        };
        uint32_t textOffset;
        uint32_t textLength;
        int type;
    };

    bool OpenResult() override;
    void CloseResult() override;
    bool MoveNext() override;
    int MoveTo(int recNo) override;
    int ColumnCount() const override { return columns_; }
    std::string_view ColumnName(int column) const override;
    int32_t IntegerAt(int column) const override;
    std::string StringAt(int column) const override;

    void Step();
    void KeepLiveRow();
    bool OnLiveRow() const { return live_ && RecNo() == keptRows_ + 1; }
    int KnownRows() const { return keptRows_ + (live_ ? 1 : 0); }
    [[noreturn]] void Fail() const;
    const Cell& KeptCell(int column) const;
    int32_t InRange(int64_t value, int column) const;

    sqlite3* db_;
    std::string path_;
    SqliteStmt stmt_;
    std::vector<std::string> columnNames_; // only once the statement is gone
    int columns_ = 0;
    int keptRows_ = 0;  // rows before the one the statement stands on
    bool live_ = false; // the statement stands on row keptRows_ + 1
    std::vector<Cell> kept_;
    std::string keptText_;
};

} // namespace quorelly
