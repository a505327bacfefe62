/*
 * Builds the SQL text for reading a menu table from the names of its table and columns.
 * BuiltInLayout fills in the names of a fixed layout, quoted where a quote function is given, and
 * WriteStatements turns them into statements. ChildrenSQL later puts a parent id between two
 * prepared pieces. The names and NullTopLevel must be set before WriteStatements runs, as the
 * statements do not follow later changes.
 */
#include "menu_source/MenuLayout.h"

#include <charconv>

namespace quorelly {

namespace {

// "a, b" or "a DESC, b DESC".
std::string Keys(const std::vector<std::string>& keys, const char* direction)
{
    // The direction is repeated after each key because DESC in SQL applies only to the key it
    // follows.
    std::string list;
    for (const std::string& key : keys) {
        if (!list.empty())
            list += ", ";
        list.append(key).append(direction);
    }
    return list;
}

struct BareNames {
    MenuType type;
    const char* name;
    const char* table;
    const char* id;
    const char* parent;
    const char* text;
    const char* order; // breaks ties between rows of one id; "" for none
};

constexpr BareNames kSimpleNames{MenuType::Simple, "simple", "MENU", "MENU_ID", "PARENT_MENU_ID", "NAME", "SEQNO"};
constexpr BareNames kComplexNames{MenuType::Complex, "complex", "menu_tree", "menu_id", "parent_id", "menu_caption", ""};

} // namespace

// Needs at least one sibling key: front() is read below, and ORDER BY cannot stand without a key.
// Names go into the text as they are, so any quoting must already be done.
void WriteStatements(MenuLayout& layout)
{
    const StatementNames& names = layout.Written;
    const std::string& table = names.table;
    const std::string& parent = names.parent;
    const bool nullTop = layout.NullTopLevel;
    const std::string order = Keys(names.siblingKeys, "");
    const std::string select = "SELECT * FROM " + table + " WHERE " + parent;
    // Together with the top-level condition this splits the rows into two sets without overlap.
    // With 0 at the top, rows with a NULL or negative parent fall into neither.
    const std::string deeper = select + (nullTop ? " IS NOT NULL" : " > 0");

    layout.TopLevelSQL = select + (nullTop ? " IS NULL" : " = 0") + " ORDER BY " + order;
    layout.ChildrenHead = select + " = ";
    layout.ChildrenOrderBy = "ORDER BY " + order;
    layout.AscendingSQL = deeper + " ORDER BY " + parent + ", " + order;
    // Method 4 reads the exact reverse.
    layout.DescendingSQL = deeper + " ORDER BY " + parent + " DESC, " + Keys(names.siblingKeys, " DESC");
    // Returns no rows, but the result still describes the table's columns.
    layout.ColumnsSQL = "SELECT * FROM " + table + " WHERE 1 = 0";
    // Counts the rows that carry the other convention's top-level mark. CASE without ELSE gives
    // NULL, which COUNT skips.
    layout.TopLevelMissSQL = "SELECT COUNT(*) AS total, COUNT(CASE WHEN " + parent + (nullTop ? " = 0" : " IS NULL")
                             + " THEN 1 END) AS other FROM " + table;
    // With NULL at the top, every row is either top-level or a list's.
    layout.CountSQL = "SELECT COUNT(*) AS total FROM " + table + (nullTop ? "" : " WHERE " + parent + " >= 0");
    layout.TopLevelMarksSQL = "SELECT COUNT(CASE WHEN " + parent + " IS NULL THEN 1 END) AS nulls, COUNT(CASE WHEN "
                              + parent + " = 0 THEN 1 END) AS zeros FROM " + table;
    // The order column is the profile's where it leads the sibling order;
    // where it only breaks ties between rows of one id it says nothing.
    const bool ordered = !names.order.empty() && names.siblingKeys.front() == names.order;
    layout.ProfileSQL = "SELECT " + names.id + " AS profile_id, " + parent + " AS profile_parent, CASE WHEN " + parent
                        + " IS NULL THEN 1 ELSE 0 END AS profile_parent_null"
                        + (ordered ? ", " + names.order + " AS profile_order" : "") + " FROM " + table;
}

// Table and the column fields keep the bare names, while Written holds the form used in SQL. An
// empty quote function leaves both the same.
MenuLayout BuiltInLayout(MenuType type, const IdentifierQuote& quote)
{
    if (type == MenuType::User)
        throw std::logic_error("a user layout has no built-in statements");
    const BareNames& bare = type == MenuType::Simple ? kSimpleNames : kComplexNames;
    const auto write = [&quote](const char* name) { return quote ? quote(name) : std::string(name); };
    MenuLayout layout;
    layout.Type = bare.type;
    layout.Name = bare.name;
    layout.Table = bare.table;
    layout.IdColumn = bare.id;
    layout.ParentColumn = bare.parent;
    layout.TextColumn = bare.text;
    layout.OrderColumn = bare.order;
    layout.NullTopLevel = false;
    StatementNames& names = layout.Written;
    names = {write(bare.table), write(bare.id), write(bare.parent), write(bare.text), {}, {}};
    // The keys hold the written form, since WriteStatements puts them into the SQL and compares
    // the first with names.order.
    names.siblingKeys = {names.id};
    if (*bare.order) {
        names.order = write(bare.order);
        names.siblingKeys.push_back(names.order);
    }
    WriteStatements(layout);
    return layout;
}

const MenuLayout SimpleLayout = BuiltInLayout(MenuType::Simple);
const MenuLayout ComplexLayout = BuiltInLayout(MenuType::Complex);

// For the simple layout and parent 7 this gives "SELECT * FROM MENU WHERE PARENT_MENU_ID = 7 ORDER
// BY MENU_ID, SEQNO".
std::string MenuLayout::ChildrenSQL(int32_t parentId) const
{
    // The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room. It
    // writes no closing NUL, hence the end pointer.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, parentId).ptr;
    std::string sql;
    sql.reserve(ChildrenHead.size() + static_cast<size_t>(end - digits) + 1 + ChildrenOrderBy.size());
    sql.append(ChildrenHead).append(digits, end).append(1, ' ').append(ChildrenOrderBy);
    return sql;
}

} // namespace quorelly
