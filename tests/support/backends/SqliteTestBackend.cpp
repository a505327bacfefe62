// Test menus in SQLite files.
#include "tests/support/TestBackends.h"

#include "menu_source/sqlite/SqliteHandles.h"

#include <filesystem>
#include <map>
#include <stdexcept>

namespace quorelly {

namespace {

// Builds menus in SQLite database files, one file for each place, and opens a new connection for
// each operation instead of keeping one. WriteMenu creates both tables and fills them through
// prepared statements in a single transaction; RewriteMenu deletes the file and calls it again. No
// connection outlives its call, so there is nothing to lock or to close before the file is
// removed.
SqliteDb OpenDb(const std::filesystem::path& path)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(path.c_str(), &raw);
    // Takes the handle before rc is looked at, since sqlite3_open usually gives one even when it
    // fails, and that too must be closed.
    SqliteDb db(raw);
    if (rc != SQLITE_OK)
        throw std::runtime_error("cannot open the test database: " + std::string(sqlite3_errstr(rc)));
    // Skips the waits for the disk; a crash of the machine could spoil the file, which matters
    // little for test data.
    SqliteExec(db.get(), "PRAGMA synchronous = OFF");
    return db;
}

SqliteStmt Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    return SqliteStmt(raw);
}

void Bind(sqlite3_stmt* stmt, int column, const std::optional<long long>& value)
{
    if (value)
        sqlite3_bind_int64(stmt, column, *value);
    else
        sqlite3_bind_null(stmt, column);
}

class SqliteTestBackend final : public TestBackend {
public:
    SqliteTestBackend() : TestBackend({"SQLite", false, "QUORELLY_PROPERTY_CASES", 4000, 2}) {}

    std::string CreatePlace() const override { return {}; }
    void DropPlace(const MenuPlace&) const override {} // the file goes with its folder

    void WriteMenu(const MenuPlace& place, const std::vector<MenuRow>& rows) const override
    {
        const SqliteDb db = OpenDb(place.file);
        // Plain columns, no integer primary key: the physical order stays the
        // insertion order, so nothing can lean on ids being stored sorted.
        SqliteExec(db.get(), "BEGIN; CREATE TABLE MENU (MENU_ID, PARENT_MENU_ID, NAME, SEQNO);"
                             "CREATE TABLE menu_tree (menu_id, parent_id, menu_caption);");
        // Prepared after the CREATE TABLE, since preparing looks the tables up. Declared after db,
        // the statements are finalized before it closes; if a row throws, closing without COMMIT
        // rolls everything back.
        const SqliteStmt simple = Prepare(db.get(), "INSERT INTO MENU VALUES (?, ?, ?, ?)");
        const SqliteStmt complex = Prepare(db.get(), "INSERT INTO menu_tree VALUES (?, ?, ?)");
        std::map<std::optional<long long>, int> seqno;
        for (const MenuRow& row : rows) {
            // The first three parameters mean the same in both statements; the fourth, SEQNO, is
            // in MENU's alone.
            for (sqlite3_stmt* stmt : {simple.get(), complex.get()}) {
                Bind(stmt, 1, row.id);
                Bind(stmt, 2, row.parent);
                if (row.text)
                    sqlite3_bind_text(stmt, 3, row.text->c_str(), static_cast<int>(row.text->size()),
                                      SQLITE_TRANSIENT);
                else
                    sqlite3_bind_null(stmt, 3);
            }
            sqlite3_bind_int(simple.get(), 4, ++seqno[row.parent]);
            for (sqlite3_stmt* stmt : {simple.get(), complex.get()}) {
                if (sqlite3_step(stmt) != SQLITE_DONE)
                    throw std::runtime_error(sqlite3_errmsg(db.get()));
                // A statement that has been stepped must be reset before it can be bound again for
                // the next row.
                sqlite3_reset(stmt);
            }
        }
        SqliteExec(db.get(), "COMMIT");
    }

    void RewriteMenu(const MenuPlace& place, const std::vector<MenuRow>& rows) const override
    {
        // A missing file is no error here: remove just returns false.
        std::filesystem::remove(place.file);
        WriteMenu(place, rows);
    }

    void Exec(const MenuPlace& place, const std::string& sql) const override
    {
        // The unnamed connection lives to the end of the statement, so it is closed when Exec
        // returns.
        SqliteExec(OpenDb(place.file).get(), sql);
    }

    std::string ReaderUri(const MenuPlace& place) const override { return place.file.string(); }
    std::string WriterUri(const MenuPlace&) const override { return {}; }
    char IdentifierQuote() const override { return '"'; }
    bool FoldsUnquotedNames() const override { return false; }
    std::string NoSuchTable(const MenuPlace&, const std::string& table) const override
    {
        return "no such table: " + table;
    }
    std::string NoSuchDatabase(const MenuPlace&) const override { return {}; }
};

} // namespace

Backend SqliteBackend()
{
    static const SqliteTestBackend backend;
    return &backend;
}

} // namespace quorelly
