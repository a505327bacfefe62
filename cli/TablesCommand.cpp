#include "cli/TablesCommand.h"

#include "menu_source/Connection.h"
#include "menu_source/MenuCandidates.h"
#include "menu_source/Quoted.h"

namespace quorelly {

std::string RunTables(const TablesOptions& options)
{
    Connection connection(options.database);
    const TableCatalog catalog = connection.Tables();
    std::string out;
    for (const UserLayoutNames& names : MenuCandidates(catalog))
        out.append(names.table).append(": ").append(LayoutOptions(names)).append(1, '\n');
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
