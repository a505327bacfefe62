#pragma once

#include "cli/MakeDb.h"
#include "menu_source/mariadb/MariaHandles.h"

#include <string>
#include <vector>

namespace quorelly {

// Writes the menu into MENU and menu_tree (InnoDB, utf8mb4), with an index on
// each parent column, in the connection's database. The tables are filled
// under names of their own and renamed in place in one step, so a failure
// leaves the database as it was. With replace, tables of these names are
// dropped; without, an existing table is an error. where names the database
// in messages.
void WriteMariaMenu(MYSQL* conn, const std::vector<GeneratedRow>& rows, bool replace, const std::string& where);

// A database of its own on a MariaDB or MySQL server for a bench's generated
// menus, dropped with the object.
class MariaScratchDatabase {
public:
    explicit MariaScratchDatabase(const std::string& uri);
    ~MariaScratchDatabase();
    MariaScratchDatabase(const MariaScratchDatabase&) = delete;
    MariaScratchDatabase& operator=(const MariaScratchDatabase&) = delete;

    // Replaces the menu in the database.
    void Write(const std::vector<GeneratedRow>& rows);
    // The URI the loads connect with: the given one, naming the database.
    const std::string& DataSource() const { return dataSource_; }
    const std::string& Name() const { return name_; }

private:
    std::string uri_;
    std::string description_;
    std::string name_;
    std::string dataSource_;
    MariaConn conn_;
};

// The URI with its database replaced.
std::string MariaUriWithDatabase(const std::string& uri, const std::string& database);

} // namespace quorelly
