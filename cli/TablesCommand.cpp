#include "cli/TablesCommand.h"

#include "menu_source/Connection.h"
#include "menu_source/MenuCandidates.h"
#include "menu_source/Quoted.h"

#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"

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

} // namespace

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
    out.append("; its tables:");
    for (const CatalogTable& table : catalog)
        out.append(1, ' ').append(ShellQuoted(table.QualifiedName()));
    return out.append(1, '\n');
}

} // namespace quorelly
