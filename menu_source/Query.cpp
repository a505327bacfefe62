// What every cursor shares, out of line: opening and closing, the first
// lookup of a column by name, and the cursor's range errors.
#include "menu_source/Query.h"

#include <stdexcept>

namespace quorelly {

// Cursor state moves as a unit here: opening sets the open flag, the end flag and the row number
// from one answer of the source's hook, and closing puts them back. The statement can change only
// while closed, so sql_ matches the result being read. Name lookups fill resolved_, which the
// inline FieldByName searches before it falls back to Resolve.
void Query::SetSQL(std::string sql)
{
    if (open_)
        throw std::runtime_error("Cannot change the statement of an open query");
    sql_ = std::move(sql);
}

void Query::Open()
{
    if (open_)
        return;
    // Runs before any member changes, so a throw leaves the query closed and Open can be tried
    // again.
    const bool row = OpenResult();
    open_ = true;
    eof_ = !row;
    recNo_ = row ? 1 : 0;
}

void Query::Close()
{
    CloseResult();
    open_ = false;
    eof_ = true;
    recNo_ = 0;
    // The cached indexes belong to this result; another statement may put its columns in a
    // different order.
    resolved_.clear();
}

std::vector<std::string> Query::ColumnNames() const
{
    if (!open_)
        FailQueryNotOpen();
    std::vector<std::string> names;
    const int columns = ColumnCount();
    for (int c = 0; c < columns; ++c)
        names.emplace_back(ColumnName(c));
    return names;
}

bool Query::SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

Field Query::Resolve(std::string_view name)
{
    if (!open_)
        FailQueryNotOpen();
    const int columns = ColumnCount();
    for (int c = 0; c < columns; ++c)
        if (SameName(ColumnName(c), name)) {
            // Kept under the caller's spelling, so the same spelling hits the exact match next
            // time. Of columns with equal names, the first wins.
            resolved_.push_back({std::string(name), c});
            return Field(*this, c);
        }
    FailFieldNotFound(name);
}

void Query::FailOutOfRange(int recNo)
{
    throw std::runtime_error("Record number " + std::to_string(recNo) + " is out of range");
}

void Query::FailMoveBack(int recNo)
{
    throw std::runtime_error("A forward-only query cannot move back to record " + std::to_string(recNo));
}

} // namespace quorelly
