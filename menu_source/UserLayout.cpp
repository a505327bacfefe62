#include "menu_source/UserLayout.h"

#include "menu_source/Query.h"
#include "menu_source/Quoted.h"

#include <stdexcept>

namespace quorelly {

void CheckUserLayoutNames(const UserLayoutNames& names)
{
    const std::pair<const char*, const std::string*> required[] = {
        {"table", &names.table}, {"id", &names.id}, {"parent", &names.parent}, {"text", &names.text}};
    for (const auto& [what, name] : required)
        if (name->empty())
            throw std::runtime_error(std::string("The menu table's ") + what + " name is empty");
    for (const std::string* name : {&names.table, &names.id, &names.parent, &names.text, &names.order})
        if (name->find('\0') != std::string::npos)
            throw std::runtime_error("A name of the menu table holds a NUL character");
    const size_t dot = names.table.find('.');
    if (dot != std::string::npos
        && (dot == 0 || dot + 1 == names.table.size() || names.table.find('.', dot + 1) != std::string::npos))
        throw std::runtime_error("The menu table " + Quoted(names.table)
                                 + " is neither a table nor a schema and a table (schema.table)");
}

QuotedUserTable QuoteUserTable(const UserLayoutNames& names, const IdentifierQuote& quote, std::string_view suffix)
{
    CheckUserLayoutNames(names);
    QuotedUserTable quoted;
    // "app.nav_items" is the table nav_items of the schema app.
    const std::string_view table = names.table;
    const size_t dot = table.find('.');
    if (dot != std::string_view::npos)
        quoted.schema = quote(table.substr(0, dot)) + ".";
    quoted.table = quote(std::string(table.substr(dot == std::string_view::npos ? 0 : dot + 1)).append(suffix));
    quoted.id = quote(names.id);
    quoted.parent = quote(names.parent);
    quoted.text = quote(names.text);
    if (!names.order.empty())
        quoted.order = quote(names.order);
    return quoted;
}

MenuLayout MakeUserLayout(const UserLayoutNames& names, const IdentifierQuote& quote)
{
    const QuotedUserTable quoted = QuoteUserTable(names, quote);
    const std::string table = quoted.Qualified();
    const std::string& id = quoted.id;
    const std::string& parent = quoted.parent;
    const bool nullTop = names.topLevel == TopLevel::Null;
    // Siblings by the user's order, the id breaking ties; by the id alone
    // without one. Method 4 reads the exact reverse.
    const std::string order = quoted.order.empty() ? id : quoted.order + ", " + id;
    const std::string reverse = quoted.order.empty() ? id + " DESC" : quoted.order + " DESC, " + id + " DESC";
    const std::string select = "SELECT * FROM " + table + " WHERE " + parent;
    const std::string deeper = select + (nullTop ? " IS NOT NULL" : " > 0");

    MenuLayout layout;
    layout.Type = MenuType::User;
    layout.Name = names.table;
    layout.Table = names.table;
    layout.IdColumn = names.id;
    layout.ParentColumn = names.parent;
    layout.TextColumn = names.text;
    layout.OrderColumn = names.order;
    layout.NullTopLevel = nullTop;
    layout.TopLevelSQL = select + (nullTop ? " IS NULL" : " = 0") + " ORDER BY " + order;
    layout.ChildrenHead = select + " = ";
    layout.ChildrenOrderBy = "ORDER BY " + order;
    layout.AscendingSQL = deeper + " ORDER BY " + parent + ", " + order;
    layout.DescendingSQL = deeper + " ORDER BY " + parent + " DESC, " + reverse;
    layout.ColumnsSQL = "SELECT * FROM " + table + " WHERE 1 = 0";
    layout.TopLevelMissSQL = "SELECT COUNT(*) AS total, COUNT(CASE WHEN " + parent + (nullTop ? " = 0" : " IS NULL")
                             + " THEN 1 END) AS other FROM " + table;
    // With NULL at the top, every row is either top-level or a list's.
    layout.CountSQL = "SELECT COUNT(*) AS total FROM " + table + (nullTop ? "" : " WHERE " + parent + " >= 0");
    layout.TopLevelMarksSQL = "SELECT COUNT(CASE WHEN " + parent + " IS NULL THEN 1 END) AS nulls, COUNT(CASE WHEN "
                              + parent + " = 0 THEN 1 END) AS zeros FROM " + table;
    layout.ProfileSQL = "SELECT " + id + " AS profile_id, " + parent + " AS profile_parent, CASE WHEN " + parent
                        + " IS NULL THEN 1 ELSE 0 END AS profile_parent_null"
                        + (quoted.order.empty() ? "" : ", " + quoted.order + " AS profile_order") + " FROM " + table;
    return layout;
}

void RequireLayoutColumns(const MenuLayout& layout, const std::vector<std::string>& columns)
{
    for (const std::string* wanted :
         {&layout.IdColumn, &layout.ParentColumn, &layout.TextColumn, &layout.OrderColumn}) {
        if (wanted->empty())
            continue;
        bool found = false;
        for (const std::string& column : columns)
            found = found || Query::SameName(column, *wanted);
        if (found)
            continue;
        if (layout.Type != MenuType::User)
            FailFieldNotFound(*wanted);
        std::string has;
        for (const std::string& column : columns) {
            if (!has.empty())
                has += ", ";
            has += column;
        }
        throw std::runtime_error("column \"" + *wanted + "\" not found in \"" + layout.Table + "\"; it has: " + has);
    }
}

} // namespace quorelly
