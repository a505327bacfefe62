/*
 * Turns two result sets with agreed column names into a sorted list of tables, so that a source
 * supplies only its SQL. The overload taking a Database runs both statements inside one read and
 * passes them to the overload taking queries. That one gathers the column rows by table, then
 * attaches the self-references, then sorts.
 */
#include "menu_source/TableCatalog.h"

#include "menu_source/Database.h"
#include "menu_source/Query.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace quorelly {

// The exact pass covers every column before case is ignored: with columns "ID" and "id", asking
// for "id" returns the second. The pointer leads into the columns vector, so it is good only while
// that vector is unchanged.
const CatalogColumn* CatalogTable::Column(const std::string& column) const
{
    for (const CatalogColumn& c : columns)
        if (c.name == column)
            return &c;
    // Where the catalog keeps a key's columns as the key was written.
    for (const CatalogColumn& c : columns)
        if (Query::SameName(c.name, column))
            return &c;
    return nullptr;
}

TableCatalog ReadCatalog(Query& columns, Query& selfReferences)
{
    // Keyed by the pair, not by the joined name, so rows of one table may arrive scattered, and
    // schema "a.b" with table "c" stays apart from schema "a" with table "b.c".
    std::map<std::pair<std::string, std::string>, CatalogTable> tables;
    for (columns.Open(); !columns.Eof(); columns.Next()) {
        std::string schema = columns.FieldByName("schema_name").AsString();
        std::string name = columns.FieldByName("table_name").AsString();
        // The key is built from copies, so both strings may be moved from afterwards. The first
        // row of a table creates its entry and later rows find it again.
        CatalogTable& table = tables[{schema, name}];
        table.schema = std::move(schema);
        table.name = std::move(name);
        table.readable = columns.FieldByName("readable").AsInteger() != 0;
        table.columns.push_back({columns.FieldByName("column_name").AsString(),
                                 columns.FieldByName("is_integer").AsInteger() != 0,
                                 columns.FieldByName("is_text").AsInteger() != 0,
                                 columns.FieldByName("not_null").AsInteger() != 0,
                                 columns.FieldByName("primary_key").AsInteger() != 0});
    }
    for (selfReferences.Open(); !selfReferences.Eof(); selfReferences.Next()) {
        const auto found = tables.find(
            {selfReferences.FieldByName("schema_name").AsString(), selfReferences.FieldByName("table_name").AsString()});
        // A self-reference whose table had no column row is dropped rather than creating a table
        // without columns.
        if (found != tables.end())
            found->second.selfReferences.push_back({selfReferences.FieldByName("column_name").AsString(),
                                                    selfReferences.FieldByName("referenced_name").AsString()});
    }
    TableCatalog catalog;
    for (auto& [key, table] : tables)
        catalog.push_back(std::move(table));
    // The map's order is not yet the promised one: it puts schema "a" before "a-b", but "a-b.t"
    // sorts before "a.t" because '-' precedes '.'.
    SortCatalog(catalog);
    return catalog;
}

TableCatalog ReadCatalog(Database& db, const std::string& columnsSql, const std::string& selfReferencesSql)
{
    // Stands outside the try, so a read that failed to begin is not ended.
    db.BeginRead();
    try {
        const std::unique_ptr<Query> columns = db.CreateQuery();
        columns->SetSQL(columnsSql);
        const std::unique_ptr<Query> selfReferences = db.CreateQuery();
        selfReferences->SetSQL(selfReferencesSql);
        TableCatalog catalog = ReadCatalog(*columns, *selfReferences);
        db.EndRead();
        return catalog;
    } catch (...) {
        db.EndRead();
        throw;
    }
}

void SortCatalog(TableCatalog& catalog)
{
    std::stable_sort(catalog.begin(), catalog.end(), [](const CatalogTable& a, const CatalogTable& b) {
        return a.QualifiedName() < b.QualifiedName();
    });
}

} // namespace quorelly
