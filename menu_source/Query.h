#pragma once

// The cursor interface the loaders use. The base keeps what every source
// shares (the statement, the row position, the by-name column lookup and the
// cursor's errors); a source supplies its result through the hooks below.

#include "menu_source/SourceErrors.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// One statement and its result, with the cursor operations the loaders use.
// Rows already read stay reachable: moving back to one of them is a lookup,
// never a re-run of the statement.
class Query {
public:
    virtual ~Query() = default;
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // A forward-only query lets go of each row as the cursor leaves it, and
    // cannot move back. Set before Open; the default is positionable.
    void SetForwardOnly(bool forwardOnly) { forwardOnly_ = forwardOnly; }

    // Replaces the statement text (the query must be closed).
    void SetSQL(std::string sql);

    // Runs the statement and stands on its first row; does nothing when open.
    void Open();
    void Close();

    // Reads the rest of the result and lets go of the statement; the result
    // stays readable. Keeps the number of statements the source holds open
    // small when many results stay open at once.
    virtual void FetchAll() = 0;

    bool Eof() const { return eof_; }
    void Next();

    // Position in the result, counted from 1.
    int RecNo() const { return recNo_; }
    void SetRecNo(int recNo);

    // Case-insensitive (ASCII letters); resolved once per result and spelling,
    // at first use.
    Field FieldByName(std::string_view name);

    // The result's column names, in order (the query must be open).
    std::vector<std::string> ColumnNames() const;

    // Two column names that name the same column: equal but for the case of
    // ASCII letters, as FieldByName compares them.
    static bool SameName(std::string_view a, std::string_view b);

protected:
    Query() = default;

    const std::string& SQL() const { return sql_; }
    bool ForwardOnly() const { return forwardOnly_; }

    // Runs SQL(); true when the result has a first row. A failure throws and
    // leaves the query closed.
    virtual bool OpenResult() = 0;
    // Lets go of the result and everything read from it.
    virtual void CloseResult() = 0;
    // From the row at RecNo() to the next; false past the last row.
    virtual bool MoveNext() = 0;
    // To row recNo (from 1; for a forward-only query, after RecNo()). Returns
    // the row reached: recNo, or the number of rows when the result ends first.
    virtual int MoveTo(int recNo) = 0;
    virtual int ColumnCount() const = 0;
    virtual std::string_view ColumnName(int column) const = 0;
    // The column's value in the current row, which the base has checked exists.
    virtual int32_t IntegerAt(int column) const = 0;
    virtual std::string StringAt(int column) const = 0;

private:
    friend class Field;
    struct ResolvedColumn {
        std::string name;
        int index;
    };

    Field Resolve(std::string_view name);
    void RequireRow() const
    {
        if (eof_ || !open_)
            FailNoCurrentRecord();
    }
    [[noreturn]] static void FailOutOfRange(int recNo);
    [[noreturn]] static void FailMoveBack(int recNo);

    std::string sql_;
    std::vector<ResolvedColumn> resolved_;
    bool forwardOnly_ = false;
    bool open_ = false;
    bool eof_ = true;
    int recNo_ = 0;
};

inline int32_t Field::AsInteger() const
{
    query_->RequireRow();
    return query_->IntegerAt(column_);
}

inline std::string Field::AsString() const
{
    query_->RequireRow();
    return query_->StringAt(column_);
}

inline Field Query::FieldByName(std::string_view name)
{
    // The loaders ask with one spelling each time: an exact match is cheaper
    // than a case-insensitive one.
    for (const ResolvedColumn& r : resolved_)
        if (r.name == name)
            return Field(*this, r.index);
    return Resolve(name);
}

inline void Query::Next()
{
    if (eof_)
        return;
    bool more = false;
    try {
        more = MoveNext();
    } catch (...) {
        eof_ = true;
        throw;
    }
    if (more)
        ++recNo_;
    else
        eof_ = true;
}

inline void Query::SetRecNo(int recNo)
{
    if (!open_)
        FailQueryNotOpen();
    if (recNo == recNo_ && !eof_)
        return;
    if (recNo < 1)
        FailOutOfRange(recNo);
    if (forwardOnly_ && (recNo < recNo_ || (eof_ && recNo <= recNo_)))
        FailMoveBack(recNo);
    const int reached = MoveTo(recNo);
    if (reached < recNo) {
        // A forward-only cursor has gone past every row on its way.
        if (forwardOnly_) {
            recNo_ = reached;
            eof_ = true;
        }
        FailOutOfRange(recNo);
    }
    recNo_ = recNo;
    eof_ = false;
}

} // namespace quorelly
