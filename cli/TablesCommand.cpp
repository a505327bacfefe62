#include "cli/TablesCommand.h"

#include "menu_source/Connection.h"
#include "menu_source/MenuCandidates.h"
#include "menu_source/Quoted.h"

#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace quorelly {

namespace {

// Runs one statement in a read of its own, for what it reads.
void ReadOne(Connection& connection, const std::string& sql, const std::function<void(Query&)>& read)
{
    connection.BeginRead();
    try {
        const std::unique_ptr<Query> query = connection.CreateQuery();
        query->SetSQL(sql);
        query->Open();
        read(*query);
    } catch (...) {
        connection.EndRead();
        throw;
    }
    connection.EndRead();
}

// How many rows mark the top level by NULL, and by 0.
struct TopLevelMarks {
    int32_t nulls = 0;
    int32_t zeros = 0;
};

// One statement over the table's rows; nullopt where that statement fails
// though the table reads (a parent the server will not compare with 0).
// A table or server that cannot be read is an error.
std::optional<TopLevelMarks> CountTopLevelMarks(Connection& connection, const MenuLayout& layout)
{
    try {
        TopLevelMarks marks;
        ReadOne(connection, layout.TopLevelMarksSQL, [&marks](Query& query) {
            marks.nulls = query.FieldByName("nulls").AsInteger();
            marks.zeros = query.FieldByName("zeros").AsInteger();
        });
        return marks;
    } catch (const std::runtime_error&) {
        ReadOne(connection, layout.ColumnsSQL, [](Query&) {});
        return std::nullopt;
    }
}

std::string RowsHave(int32_t rows) { return rows == 1 ? "1 row has" : std::to_string(rows) + " rows have"; }

// The mark more rows use; on a tie, or without marks, what the catalog
// said. When both occur, a note says so.
std::string ChooseTopLevel(UserLayoutNames& names, const TopLevelMarks& marks)
{
    if (marks.nulls != marks.zeros)
        names.topLevel = marks.nulls > marks.zeros ? TopLevel::Null : TopLevel::Zero;
    if (marks.nulls == 0 || marks.zeros == 0)
        return {};
    const std::string zeros = marks.zeros == 1 ? "1 has 0" : std::to_string(marks.zeros) + " have 0";
    return "  note: " + RowsHave(marks.nulls) + " a NULL parent and " + zeros + "; the line takes "
           + (names.topLevel == TopLevel::Null ? "NULL" : "0") + " as the top level ("
           + (marks.nulls == marks.zeros ? "as many rows have each; the table's definition decides" : "more rows have it")
           + ").\n";
}

bool ListedReadable(const TableCatalog& catalog, const CatalogTable& table)
{
    return std::any_of(catalog.begin(), catalog.end(), [&table](const CatalogTable& listed) {
        return listed.readable && listed.schema == table.schema && listed.name == table.name;
    });
}

// Ids of text load as numbers; where the item ids are text and no order
// column is named, siblings come in their text's order.
std::string TextIdsNote(const CatalogTable& table, const UserLayoutNames& names)
{
    const CatalogColumn* id = table.Column(names.id);
    const CatalogColumn* parent = table.Column(names.parent);
    const bool textId = id && !id->integer;
    const bool textParent = parent && !parent->integer;
    const char* const which = textId && textParent ? "ids" : textId ? "item ids" : "parent ids";
    return std::string("  note: the ") + which + " are text: each must read as a whole number"
           + (textId && names.order.empty() ? ", and siblings follow them as text (10 before 9)" : "") + ".\n";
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
        std::string notes;
        const bool textIds = TextIds(table, *names);
        if (look) {
            std::optional<TopLevelMarks> marks;
            try {
                marks = CountTopLevelMarks(connection, connection.UserLayout(*names));
            } catch (const std::runtime_error&) {
                // A table dropped since the catalog was read is left out;
                // anything else, the server gone first, is an error.
                if (ListedReadable(connection.Tables(), table))
                    throw;
                continue;
            }
            // The statements compare the parent with numbers: a server that
            // will not for text would refuse the load too.
            if (!marks && textIds)
                continue;
            if (marks)
                notes += ChooseTopLevel(*names, *marks);
        }
        if (textIds)
            notes += TextIdsNote(table, *names);
        out.append(names->table).append(": ").append(LayoutOptions(*names)).append(1, '\n').append(notes);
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
