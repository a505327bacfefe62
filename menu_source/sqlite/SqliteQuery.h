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
    explicit SqliteQuery(sqlite3* db) : db_(db) {}

    void SetSQL(std::string sql) override;
    void Open() override;
    void Close() override;
    void FetchAll() override;
    void Next() override;
    void SetRecNo(int recNo) override;
    Field FieldByName(std::string_view name) override;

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
    struct ResolvedColumn {
        std::string name;
        int index;
    };

    void Step();
    void KeepLiveRow();
    bool OnLiveRow() const { return live_ && recNo_ == keptRows_ + 1; }
    int KnownRows() const { return keptRows_ + (live_ ? 1 : 0); }
    void RequireRow() const;
    [[noreturn]] void Fail(const char* what) const;
    const Cell& KeptCell(int column) const;
    std::string ColumnName(int column) const;
    int FindColumn(std::string_view name) const;

    int32_t InRange(int64_t value, int column) const;
    int32_t IntegerAt(int column) const override;
    std::string StringAt(int column) const override;

    sqlite3* db_;
    std::string sql_;
    SqliteStmt stmt_;
    std::vector<std::string> columnNames_; // only once the statement is gone
    int columns_ = 0;
    bool open_ = false;
    int keptRows_ = 0;  // rows before the one the statement stands on
    bool live_ = false; // the statement stands on row keptRows_ + 1
    std::vector<Cell> kept_;
    std::string keptText_;
    std::vector<ResolvedColumn> resolved_;
};

} // namespace quorelly
