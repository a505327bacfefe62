#include "cli/TablesCommand.h"

#include "menu_source/Connection.h"
#include "menu_source/MenuCandidates.h"
#include "menu_source/Quoted.h"

#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace quorelly {

namespace {

// A parent column found by its name alone that may hold NULL: one look at
// the rows says whether NULL marks the top level. A table the look cannot
// read keeps 0.
TopLevel TopLevelOf(Connection& connection, UserLayoutNames names)
{
    names.topLevel = TopLevel::Null;
    try {
        const std::unique_ptr<Query> query = connection.CreateQuery();
        query->SetSQL(connection.UserLayout(names).TopLevelSQL);
        query->Open();
        return query->Eof() ? TopLevel::Zero : TopLevel::Null;
    } catch (const std::runtime_error&) {
        return TopLevel::Zero;
    }
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Whether one of the tables is missing: a statement on it fails, and the
// catalog has no table of its name where the load looks. A view, which the
// catalog leaves out, reads; a server that fails again decides nothing.
bool LacksTable(const std::string& database, const std::vector<MenuType>& menus)
{
    try {
        Connection connection(database);
        connection.Open();
        for (const MenuType menu : menus) {
            const std::string& name = LayoutOf(menu).Table;
            try {
                const std::unique_ptr<Query> query = connection.CreateQuery();
                query->SetSQL("SELECT * FROM " + name + " WHERE 1 = 0");
                query->Open();
                continue;
            } catch (const std::runtime_error&) {
            }
            const TableCatalog catalog = connection.Tables();
            if (std::none_of(catalog.begin(), catalog.end(), [&](const CatalogTable& table) {
                    return table.schema.empty() && EqualNoCase(table.name, name);
                }))
                return true;
        }
    } catch (const std::runtime_error&) {
    }
    return false;
}

} // namespace

std::string TablesHint(const std::string& database, const std::vector<MenuType>& menus)
{
    if (!LacksTable(database, menus))
        return {};
    return std::string("Run quorelly-cli tables") + (database == kDefaultDataSource ? "" : " with the same --database")
           + " to list the tables that look like menus, with the options that load each.";
}

void RethrowWithTablesHint(const std::string& database, const std::vector<MenuType>& menus)
{
    const std::exception_ptr error = std::current_exception();
    if (std::string hint = TablesHint(database, menus); !hint.empty()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::runtime_error& failed) {
            throw HintedError(failed.what(), std::move(hint));
        }
    }
    std::rethrow_exception(error);
}

std::string RunTables(const TablesOptions& options)
{
    Connection connection(options.database);
    const TableCatalog catalog = connection.Tables();
    // An Access file's rows are read only by copying the whole table.
    const bool look = connection.Connected() && !connection.ReadsCopies();
    std::string out;
    for (const CatalogTable& table : catalog) {
        std::optional<UserLayoutNames> names = MenuCandidate(table);
        if (!names)
            continue;
        const CatalogColumn* const parent = table.Column(names->parent);
        if (look && names->topLevel == TopLevel::Zero && parent && !parent->notNull)
            names->topLevel = TopLevelOf(connection, *names);
        out.append(names->table).append(": ").append(LayoutOptions(*names)).append(1, '\n');
    }
    if (!out.empty())
        return out;
    out.append("No table of ").append(Quoted(Connection::Describe(options.database))).append(" looks like a menu");
    if (catalog.empty())
        return out.append("; it has no tables.\n");
    if (std::none_of(catalog.begin(), catalog.end(), [](const CatalogTable& table) { return table.readable; }))
        return out.append("; it has no table you may read.\n");
    out.append("; its tables:");
    for (const CatalogTable& table : catalog)
        if (table.readable)
            out.append(1, ' ').append(ShellQuoted(table.QualifiedName()));
    return out.append(1, '\n');
}

} // namespace quorelly
