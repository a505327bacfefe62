#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorelly {

class Query;

// A column of the current row, looked up by name.
class Field {
public:
    int32_t AsInteger() const;    // NULL reads as 0
    std::string AsString() const; // NULL reads as ""

private:
    friend class Query;
    Field(const Query& query, int column) : query_(&query), column_(column) {}
    const Query* query_;
    int column_;
};

// One statement and its result, with the cursor operations the loaders use;
// every source implements it. Rows already read stay reachable: moving back to
// one of them is a lookup, never a re-run of the statement.
class Query {
public:
    virtual ~Query() = default;
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // A forward-only query lets go of each row as the cursor leaves it, and
    // cannot move back. Set before Open; the default is positionable.
    void SetForwardOnly(bool forwardOnly) { forwardOnly_ = forwardOnly; }

    // Replaces the statement text (the query must be closed).
    virtual void SetSQL(std::string sql) = 0;

    virtual void Open() = 0;
    virtual void Close() = 0;

    // Reads the rest of the result and lets go of the statement; the result
    // stays readable. Keeps the number of statements the source holds open
    // small when many results stay open at once.
    virtual void FetchAll() = 0;

    bool Eof() const { return eof_; }
    virtual void Next() = 0;

    // Position in the result, counted from 1.
    int RecNo() const { return recNo_; }
    virtual void SetRecNo(int recNo) = 0;

    // Case-insensitive; resolved once per result, at first use.
    virtual Field FieldByName(std::string_view name) = 0;

protected:
    Query() = default;
    Field MakeField(int column) const { return Field(*this, column); }

    bool forwardOnly_ = false;
    bool eof_ = true;
    int recNo_ = 0;

private:
    friend class Field;
    virtual int32_t IntegerAt(int column) const = 0;
    virtual std::string StringAt(int column) const = 0;
};

inline int32_t Field::AsInteger() const { return query_->IntegerAt(column_); }
inline std::string Field::AsString() const { return query_->StringAt(column_); }

} // namespace quorelly
