#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;
class Connection;
class Query;

// A column of the current row, looked up by name.
class Field {
public:
    int32_t AsInteger() const;   // NULL reads as 0
    std::string AsString() const; // NULL reads as ""

private:
    friend class Query;
    Field(const Query& query, int column) : query_(&query), column_(column) {}
    const Query* query_;
    int column_;
};

// One statement and its result, with the cursor operations the loaders use.
// Rows already read stay reachable: moving back to one of them is a lookup,
// never a re-run of the statement.
class Query {
public:
    explicit Query(Connection& connection);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // A forward-only query lets go of each row as the cursor leaves it, and
    // cannot move back. Set before Open; the default is positionable.
    void SetForwardOnly(bool forwardOnly) { forwardOnly_ = forwardOnly; }

    // Replaces the statement text (the query must be closed).
    void SetSQL(std::string sql);

    void Open();
    void Close();

    // Reads the rest of the result and lets go of the statement; the result
    // stays readable. Keeps the number of statements SQLite holds open small
    // when many results stay open at once (a cursor open costs SQLite a walk
    // over all cursors open on the database).
    void FetchAll();

    bool Eof() const { return eof_; }
    void Next();

    // Position in the result, counted from 1.
    int RecNo() const { return recNo_; }
    void SetRecNo(int recNo);

    // Case-insensitive; resolved once per result, at first use.
    Field FieldByName(std::string_view name);

private:
    friend class Field;

    struct StmtFinalizer {
        void operator()(sqlite3_stmt* stmt) const;
    };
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

    int32_t IntegerAt(int column) const;
    std::string StringAt(int column) const;

    Connection& connection_;
    std::string sql_;
    std::unique_ptr<sqlite3_stmt, StmtFinalizer> stmt_;
    std::vector<std::string> columnNames_; // only once the statement is gone
    int columns_ = 0;
    bool open_ = false;
    int recNo_ = 0;
    int keptRows_ = 0;  // rows before the one the statement stands on
    bool live_ = false; // the statement stands on row keptRows_ + 1
    bool forwardOnly_ = false;
    bool eof_ = true;
    std::vector<Cell> kept_;
    std::string keptText_;
    std::vector<ResolvedColumn> resolved_;
};
