#include "cli/TablesCommand.h"

#include "cli/Records.h"

#include "menu_source/AsciiCase.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuCandidates.h"
#include "menu_source/Quoted.h"
#include "menu_source/SourceErrors.h"

#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
// said. When both occur, a note says so (else empty).
std::string ChooseTopLevel(UserLayoutNames& names, const TopLevelMarks& marks)
{
    if (marks.nulls != marks.zeros)
        names.topLevel = marks.nulls > marks.zeros ? TopLevel::Null : TopLevel::Zero;
    if (marks.nulls == 0 || marks.zeros == 0)
        return {};
    const std::string zeros = marks.zeros == 1 ? "1 has 0" : std::to_string(marks.zeros) + " have 0";
    return RowsHave(marks.nulls) + " a NULL parent and " + zeros + "; the line takes "
           + (names.topLevel == TopLevel::Null ? "NULL" : "0") + " as the top level ("
           + (marks.nulls == marks.zeros ? "as many rows have each; the table's definition decides" : "more rows have it")
           + ").";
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
    return std::string("the ") + which + " are text: each must read as a whole number"
           + (textId && names.order.empty() ? ", and siblings follow them as text (10 before 9)" : "") + ".";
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
            const MenuLayout layout = connection.Statements(LayoutOf(menu));
            const std::string& name = layout.Table;
            try {
                const std::unique_ptr<Query> query = connection.CreateQuery();
                query->SetSQL(layout.ColumnsSQL);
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

// A table that looks like a menu: the options that load it and what the
// look at its rows found.
struct FoundTable {
    UserLayoutNames names;
    std::optional<TopLevelMarks> marks; // none where the rows were not counted
    std::vector<std::string> notes;
    bool textIds = false;
};

Records TablesRecords(const std::vector<FoundTable>& found)
{
    Records records{{"table", "id", "parent", "text", "order", "top_level", "options", "notes"}, {}};
    for (const FoundTable& menu : found) {
        std::string notes;
        for (const std::string& note : menu.notes)
            notes.append(notes.empty() ? "" : " ").append(note);
        records.rows.push_back({RecordField::Of(menu.names.table), RecordField::Of(menu.names.id),
                                RecordField::Of(menu.names.parent), RecordField::Of(menu.names.text),
                                RecordField::Of(menu.names.order),
                                RecordField::Of(NameOf(kTopLevelNames, menu.names.topLevel)),
                                RecordField::Of(LayoutOptions(menu.names)), RecordField::Of(notes)});
    }
    return records;
}

std::string TablesJson(const std::string& dataSource, const std::vector<FoundTable>& found, const std::string& none,
                       const std::vector<std::string>& readable)
{
    JsonWriter json;
    BeginJsonDocument(json, "tables", dataSource);
    json.Key("tables").BeginArray();
    for (const FoundTable& menu : found) {
        json.BeginObject();
        json.Key("table").String(menu.names.table);
        json.Key("id").String(menu.names.id);
        json.Key("parent").String(menu.names.parent);
        json.Key("text").String(menu.names.text);
        if (menu.names.order.empty())
            json.Key("order").Null();
        else
            json.Key("order").String(menu.names.order);
        json.Key("top_level").String(NameOf(kTopLevelNames, menu.names.topLevel));
        json.Key("options").String(LayoutOptions(menu.names));
        json.Key("null_parents");
        menu.marks ? json.Integer(menu.marks->nulls) : json.Null();
        json.Key("zero_parents");
        menu.marks ? json.Integer(menu.marks->zeros) : json.Null();
        json.Key("text_ids").Bool(menu.textIds);
        json.Key("notes").BeginArray();
        for (const std::string& note : menu.notes)
            json.String(note);
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    if (!none.empty()) {
        json.Key("message").String(none);
        json.Key("readable_tables").BeginArray();
        for (const std::string& table : readable)
            json.String(table);
        json.EndArray();
    }
    json.EndObject();
    return json.Text();
}

} // namespace

std::string TablesHint(const std::exception& error, const std::string& database, const std::vector<MenuType>& menus)
{
    const ErrorKind kind = KindOf(error);
    if ((kind != ErrorKind::NoSuchTable && kind != ErrorKind::Other) || !LacksTable(database, menus))
        return {};
    return std::string("Run quorelly-cli tables") + (database == kDefaultDataSource ? "" : " with the same --database")
           + " to list the tables that look like menus, with the options that load each.";
}

void RethrowWithTablesHint(const std::string& database, const std::vector<MenuType>& menus)
{
    try {
        throw;
    } catch (const std::runtime_error& failed) {
        if (std::string hint = TablesHint(failed, database, menus); !hint.empty())
            throw HintedError(failed.what(), std::move(hint));
        throw;
    }
}

std::string RunTables(const TablesOptions& options)
{
    Connection connection(options.database);
    const TableCatalog catalog = connection.Tables();
    // A source that copies a whole table to read any row of it is not looked into.
    const bool look = connection.Connected() && !connection.ReadsCopies();
    std::vector<FoundTable> found;
    for (const CatalogTable& table : catalog) {
        std::optional<UserLayoutNames> names = MenuCandidate(table);
        if (!names)
            continue;
        FoundTable menu{*names, {}, {}, TextIds(table, *names)};
        if (look) {
            try {
                menu.marks = CountTopLevelMarks(connection, connection.UserLayout(*names));
            } catch (const std::runtime_error&) {
                // A table dropped since the catalog was read is left out;
                // anything else, the server gone first, is an error.
                if (ListedReadable(connection.Tables(), table))
                    throw;
                continue;
            }
            // The statements compare the parent with numbers: a server that
            // will not for text would refuse the load too.
            if (!menu.marks && menu.textIds)
                continue;
            if (menu.marks)
                if (std::string note = ChooseTopLevel(menu.names, *menu.marks); !note.empty())
                    menu.notes.push_back(std::move(note));
        }
        if (menu.textIds)
            menu.notes.push_back(TextIdsNote(table, menu.names));
        found.push_back(std::move(menu));
    }

    std::string none;
    std::vector<std::string> readable;
    if (found.empty()) {
        none = "No table of " + Quoted(Connection::Describe(options.database)) + " looks like a menu";
        for (const CatalogTable& table : catalog)
            if (table.readable)
                readable.push_back(table.QualifiedName());
        if (catalog.empty())
            none += "; it has no tables.";
        else if (readable.empty())
            none += "; it has no table you may read.";
        else
            none += "; its tables:";
    }
    switch (options.format) {
    case ReportFormat::Json:
        return TablesJson(Connection::Describe(options.database), found, none, readable);
    case ReportFormat::Csv:
    case ReportFormat::Markdown:
        // The rows on standard output; why there are none, on standard error.
        if (!none.empty()) {
            std::string message = "quorelly-cli: " + none;
            for (const std::string& table : readable)
                message.append(" ").append(ShellQuoted(table));
            std::fprintf(stderr, "%s\n", message.c_str());
        }
        return options.format == ReportFormat::Csv ? CsvText(TablesRecords(found)) : MarkdownText(TablesRecords(found));
    case ReportFormat::Text:
        break;
    }
    std::string out;
    for (const FoundTable& menu : found) {
        out.append(menu.names.table).append(": ").append(LayoutOptions(menu.names)).append(1, '\n');
        for (const std::string& note : menu.notes)
            out.append("  note: ").append(note).append(1, '\n');
    }
    if (!none.empty()) {
        out += none;
        for (const std::string& table : readable)
            out.append(1, ' ').append(ShellQuoted(table));
        out += '\n';
    }
    return out;
}

} // namespace quorelly
