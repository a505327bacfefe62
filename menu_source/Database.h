#pragma once

#include "menu_source/MenuLayout.h"
#include "menu_source/TableCatalog.h"
#include "menu_source/TreeOrder.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorelly {

class Query;

// One open menu database, whatever its source: it makes queries and holds a
// read snapshot across the statements of a load.
class Database {
public:
    virtual ~Database() = default;

    // Makes what the layout's statements read ready, before the read
    // begins; a source that reads the file as the statements run has
    // nothing to do.
    virtual void Prepare(const MenuLayout&) {}

    virtual std::unique_ptr<Query> CreateQuery() = 0;

    // A table or column name as this connection's statements write it,
    // where that depends on the connection (a driver's quote
    // character); nullopt: as the source's entry quotes it.
    virtual std::optional<std::string> QuoteIdentifier(std::string_view) const { return std::nullopt; }

    // How a built-in layout's names, written bare, reach this database's
    // statements; empty where it runs the statements as they stand (a
    // driver may need them quoted, in the case the database keeps them in).
    virtual IdentifierQuote BuiltInNameQuote() const { return {}; }

    // The layout's rows in tree order from one recursive statement written
    // in this database's own form, or why it has none.
    virtual TreeOrderStatement TreeOrder(const MenuLayout&) const
    {
        return {{}, "this database has no recursive statements"};
    }

    // The tables the database holds, as its catalog describes them; no
    // table's rows are read.
    virtual TableCatalog Tables() = 0;

    // Whether any read of a table's rows first copies the whole table, so
    // that a look at a few rows costs as much as a load.
    virtual bool ReadsCopies() const { return false; }

    // One consistent view across many statements, and cheaper statements.
    virtual void BeginRead() = 0;
    virtual void EndRead() = 0;

protected:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
};

} // namespace quorelly
