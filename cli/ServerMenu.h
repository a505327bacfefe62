#pragma once

#include "cli/MakeDb.h"
#include "menu_source/postgresql/PgHandles.h"

#include <string>
#include <vector>

namespace quorelly {

// Writes the menu into MENU and menu_tree, with an index on each parent
// column, in one transaction on the connection, in the first schema of its
// search path. With replace, the rows of tables of these names there are
// replaced, keeping the tables (their grants, views and indexes); without,
// an existing table is an error and nothing is changed. where names the
// database in messages.
void WriteServerMenu(PGconn* conn, const std::vector<GeneratedRow>& rows, bool replace, const std::string& where);

// A schema of its own on a server for a bench's generated menus, dropped
// with the object. The loads find the tables there, not in the schemas the
// URI would search, through the search path of their connection.
class ScratchSchema {
public:
    explicit ScratchSchema(const std::string& uri);
    ~ScratchSchema();
    ScratchSchema(const ScratchSchema&) = delete;
    ScratchSchema& operator=(const ScratchSchema&) = delete;

    // Replaces the menu in the schema.
    void Write(const std::vector<GeneratedRow>& rows);
    // The URI the loads connect with: the given one, searching the schema.
    const std::string& DataSource() const { return dataSource_; }
    const std::string& Name() const { return name_; }

private:
    std::string description_;
    std::string name_;
    std::string dataSource_;
    PgConn conn_;
};

} // namespace quorelly
