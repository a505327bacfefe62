#pragma once

#include "menu_source/Query.h"
#include "menu_source/mariadb/MariaHandles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorelly {

class MariaSession;

// The cursor on a MariaDB or MySQL server: one round trip per statement, the
// rows read as they arrive (an unbuffered result). A forward-only query holds
// the current row only; a positionable one keeps each row it has read, once,
// so moving back costs no round trip.
class MariaQuery final : public Query {
public:
    explicit MariaQuery(std::shared_ptr<MariaSession> session) : session_(std::move(session)) {}
    ~MariaQuery() override;

    void FetchAll() override;

    // The connection is wanted for another statement: the rows still to come
    // are read into memory now.
    void TakeRest();
    // The connection closes under the stream: its rows are dropped unread.
    void Orphan() noexcept;

private:
    bool OpenResult() override;
    void CloseResult() override;
    bool MoveNext() override;
    int MoveTo(int recNo) override;
    int ColumnCount() const override { return static_cast<int>(columns_.size()); }
    std::string_view ColumnName(int column) const override { return columns_[static_cast<size_t>(column)].name; }
    int32_t IntegerAt(int column) const override;
    std::string StringAt(int column) const override;

    enum class Kind : unsigned char { Integer, Real, Blob, Text };
    struct Column {
        std::string name;
        Kind kind;
    };
    // Rows kept in the client: every cell's text in one buffer.
    struct KeptRows {
        std::string bytes;
        std::vector<size_t> starts{0}; // cell i is bytes[starts[i], starts[i + 1])
        std::vector<bool> nulls;
        void Append(MYSQL_ROW row, const unsigned long* lengths, size_t columns);
        void Clear();
    };
    struct Cell {
        const char* data;
        size_t length;
        bool null;
    };

    // The next row of the stream into the live row, or false at its end.
    bool FetchLive();
    void StopStreaming() noexcept;
    // Moves the cursor to the next row; false past the last.
    bool Advance();
    // The column of the current row, which the base has checked exists.
    Cell CellAt(int column) const;

    std::shared_ptr<MariaSession> session_;
    bool streaming_ = false; // rows still arriving on the connection
    bool orphaned_ = false;  // the connection closed under the stream
    MariaResult result_;
    MYSQL_ROW live_ = nullptr; // the current row while it is the stream's
    unsigned long* liveLengths_ = nullptr;
    KeptRows kept_;
    size_t keptRows_ = 0;    // rows in kept_
    size_t current_ = 0;     // the current row's index in kept_ when not live
    std::vector<Column> columns_;
};

} // namespace quorelly
