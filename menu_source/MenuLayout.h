#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorelly {

// One of the two built-in table layouts a menu can be stored in, or a
// table of the user's own, with every statement the loaders run against it.
enum class MenuType { Simple, Complex, User };

// Quotes one name as a source's statements write it.
using IdentifierQuote = std::function<std::string(std::string_view)>;

// A layout's table and columns as its statements write them: quoted for the
// source, or bare where the source runs the built-in statements as they
// stand.
struct StatementNames {
    std::string table; // with its schema, if any
    std::string id;
    std::string parent;
    std::string text;
    std::string order;                    // empty without an order column
    std::vector<std::string> siblingKeys; // what siblings sort by, in turn
};

struct MenuLayout {
    MenuType Type;
    std::string Name; // "simple", "complex", or the user's table
    std::string Table; // as the database names it, unquoted
    std::string IdColumn;
    std::string ParentColumn;
    std::string TextColumn;
    std::string OrderColumn; // the sibling order the statements name; may be empty
    bool NullTopLevel;       // NULL, not 0, marks a top-level row's parent
    StatementNames Written;  // what every statement below is made from

    std::string TopLevelSQL;
    std::string ChildrenHead;    // followed by the parent id
    std::string ChildrenOrderBy; // after one space
    std::string AscendingSQL;
    std::string DescendingSQL;
    // A user layout's table with no rows, for its column names.
    std::string ColumnsSQL;
    // Run only when the top level is empty: the table's rows as "total", and
    // as "other" those whose parent has the other mark (NULL for 0, 0 for
    // NULL), to say why.
    std::string TopLevelMissSQL;
    // The rows the top-level and list statements read, as "total": method 1
    // learns from it how many its own statements never reached.
    std::string CountSQL;
    // A user layout's rows counted by how they mark the top level, in one
    // pass: "nulls" those whose parent is NULL, "zeros" those whose parent
    // is 0. The tables command suggests the mark the rows use.
    std::string TopLevelMarksSQL;
    // Every row once, for the menu's profile: "profile_id", "profile_parent",
    // "profile_parent_null" (1 for NULL) and, with an order column,
    // "profile_order".
    std::string ProfileSQL;

    // The children statement: head, the id in decimal, a space, the ORDER BY.
    std::string ChildrenSQL(int32_t parentId) const;
};

// Makes every statement of the layout from its written names and its
// top-level mark: the one place statements are put together.
void WriteStatements(MenuLayout& layout);

// A built-in layout with each name passed through quote; with none, the
// names stand bare and the statements read exactly as designed.
MenuLayout BuiltInLayout(MenuType type, const IdentifierQuote& quote = {});

extern const MenuLayout SimpleLayout;
extern const MenuLayout ComplexLayout;

// A built-in layout; a user layout is made from its names (UserLayout.h).
inline const MenuLayout& LayoutOf(MenuType type)
{
    if (type == MenuType::User)
        throw std::logic_error("a user layout has no built-in statements");
    return type == MenuType::Simple ? SimpleLayout : ComplexLayout;
}

} // namespace quorelly
