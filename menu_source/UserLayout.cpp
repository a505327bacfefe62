/*
 * Makes a layout from table and column names the user supplies, and checks a result's columns
 * against a layout. Names are checked first, then split and quoted, then stored in two forms: as
 * given, for matching and messages, and quoted, for the SQL. The statements are written once both
 * forms and the sibling keys are in place.
 */
#include "menu_source/UserLayout.h"

#include "menu_source/Query.h"
#include "menu_source/Quoted.h"
#include "menu_source/SourceErrors.h"

#include <stdexcept>

namespace quorelly {

void CheckUserLayoutNames(const UserLayoutNames& names)
{
    const std::pair<const char*, const std::string*> required[] = {
        {"table", &names.table}, {"id", &names.id}, {"parent", &names.parent}, {"text", &names.text}};
    for (const auto& [what, name] : required)
        if (name->empty())
            throw std::runtime_error(std::string("The menu table's ") + what + " name is empty");
    // The order column joins this check but not the one for empty names, since a layout may do
    // without it.
    for (const std::string* name : {&names.table, &names.id, &names.parent, &names.text, &names.order})
        if (name->find('\0') != std::string::npos)
            throw std::runtime_error("A name of the menu table holds a NUL character");
    // At most one dot, with something on both sides: "nav_items" and "app.nav_items" pass, while
    // ".nav_items", "app." and "a.b.c" throw. A table whose own name contains a dot therefore
    // cannot be named here.
    const size_t dot = names.table.find('.');
    if (dot != std::string::npos
        && (dot == 0 || dot + 1 == names.table.size() || names.table.find('.', dot + 1) != std::string::npos))
        throw std::runtime_error("The menu table " + Quoted(names.table)
                                 + " is neither a table nor a schema and a table (schema.table)");
}

QuotedUserTable QuoteUserTable(const UserLayoutNames& names, const IdentifierQuote& quote, std::string_view suffix)
{
    // The split below relies on this check: the first dot found is then the only one, and neither
    // part is empty.
    CheckUserLayoutNames(names);
    QuotedUserTable quoted;
    // "app.nav_items" is the table nav_items of the schema app.
    const std::string_view table = names.table;
    const size_t dot = table.find('.');
    if (dot != std::string_view::npos)
        quoted.schema = quote(table.substr(0, dot)) + ".";
    // The suffix goes inside the quotes and after the table's part only: "app.nav_items" with
    // suffix "_new" quotes "nav_items_new", and the schema stays as it was.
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
    MenuLayout layout;
    layout.Type = MenuType::User;
    layout.Name = names.table;
    layout.Table = names.table;
    layout.IdColumn = names.id;
    layout.ParentColumn = names.parent;
    layout.TextColumn = names.text;
    layout.OrderColumn = names.order;
    layout.NullTopLevel = names.topLevel == TopLevel::Null;
    // Siblings by the user's order, the id breaking ties; by the id alone
    // without one.
    layout.Written = {quoted.Qualified(), quoted.id, quoted.parent, quoted.text, quoted.order, {}};
    if (!quoted.order.empty())
        layout.Written.siblingKeys.push_back(quoted.order);
    // The id comes last, so it decides only between rows with equal order values.
    layout.Written.siblingKeys.push_back(quoted.id);
    WriteStatements(layout);
    return layout;
}

// Columns are checked in the order id, parent, text, order, and the first one missing ends the
// check, so later gaps go unreported.
void RequireLayoutColumns(const MenuLayout& layout, const std::vector<std::string>& columns)
{
    for (const std::string* wanted :
         {&layout.IdColumn, &layout.ParentColumn, &layout.TextColumn, &layout.OrderColumn}) {
        // A layout without an order column has nothing to look for here.
        if (wanted->empty())
            continue;
        bool found = false;
        for (const std::string& column : columns)
            found = found || Query::SameName(column, *wanted);
        if (found)
            continue;
        if (layout.Type != MenuType::User)
            FailFieldNotFound(*wanted);
        // Listing what the result does hold lets the user spot a misspelt name: columns id and
        // title give "it has: id, title".
        std::string has;
        for (const std::string& column : columns) {
            if (!has.empty())
                has += ", ";
            has += column;
        }
        throw SourceError(ErrorKind::NoSuchColumn,
                          "column \"" + *wanted + "\" not found in \"" + layout.Table + "\"; it has: " + has);
    }
}

} // namespace quorelly
