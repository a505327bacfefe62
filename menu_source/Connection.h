#pragma once

#include "menu_source/MenuLayout.h"
#include "menu_source/TableCatalog.h"
#include "menu_source/TreeOrder.h"
#include "menu_source/UserLayout.h"

#include <memory>
#include <string>
#include <string_view>

namespace quorelly {

class Database;
class Query;
struct SourceEntry;
struct MenuLayout;

// The data source the window and the command line read when none is given,
// relative to the working directory.
inline constexpr const char* kDefaultDataSource = "menu.mdb";

// The menu database connection. Opened read-only on demand; the program never
// writes to the database and a missing file is an error, never a new
// database. The data source's form chooses the source in the table of
// sources: a URI of a server's scheme (scheme://) names that server;
// anything else is a file, whose first bytes tell its kind.
class Connection {
public:
    explicit Connection(std::string dataSource = kDefaultDataSource);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Takes effect at the next Open.
    void SetDataSource(std::string dataSource)
    {
        dataSource_ = std::move(dataSource);
        source_ = nullptr;
    }
    const std::string& DataSource() const { return dataSource_; }

    // Whether the data source names a server rather than a file.
    static bool IsServer(const std::string& dataSource);
    // The data source as messages and reports show it: a file's path, or a
    // server's connection settings without the password.
    static std::string Describe(const std::string& dataSource);
    // The filters of a dialog that picks a menu file, ";;" between them.
    static std::string FileDialogFilters();

    // Process-wide settings of the sources' libraries. Takes effect only
    // before their first use in the process, so programs call it at start;
    // Open calls it too.
    static void ConfigureLibrary();

    // The user's table with every name quoted as the data source's
    // statements write it; the data source is looked at (a file's first
    // bytes), and opened only where only a connection knows the quoting.
    MenuLayout UserLayout(const UserLayoutNames& names) const;

    bool Connected() const { return db_ != nullptr; }
    void Open();
    void Close();

    // The layout with its statements as the open database writes them: a
    // built-in layout's names as it needs them, any other as it is.
    // "Connection is not open" when closed.
    MenuLayout Statements(const MenuLayout& layout) const;

    // Makes the layout's table ready for the statements (a file source may
    // table is copied the first time a load needs it); call before
    // BeginRead. "Connection is not open" when closed.
    void Prepare(const MenuLayout& layout);

    // One read snapshot across many statements.
    void BeginRead();
    void EndRead();

    // The layout's rows in tree order from one recursive statement, or why
    // the database has none; opens the connection.
    TreeOrderStatement TreeOrder(const MenuLayout& layout);

    // The data source's tables as its catalog describes them; opens the
    // connection.
    TableCatalog Tables();

    // Whether the open database copies a whole table before reading any of
    // its rows; false when closed.
    bool ReadsCopies() const;

    // A query on the open database; "Connection is not open" when closed.
    std::unique_ptr<Query> CreateQuery();

    // How many times Open has really opened the database; lets callers see
    // whether a load reused the connection.
    int OpenCount() const { return openCount_; }

    // The open database, for tests that look beneath the cursor interface.
    Database* Current() const { return db_.get(); }

private:
    std::string dataSource_;
    std::unique_ptr<Database> db_;
    const SourceEntry* source_ = nullptr; // the source of the open database
    int openCount_ = 0;
    bool reading_ = false;
};

} // namespace quorelly
