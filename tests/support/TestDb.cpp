#include "support/TestDb.h"

#include "sqlite/SqliteHandles.h"

#include <map>
#include <stdexcept>
#include <unistd.h>

namespace quorelly {

namespace {

void ExecOn(sqlite3* db, const std::string& sql) { SqliteExec(db, sql); }

SqliteDb OpenDb(const std::filesystem::path& path)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(path.c_str(), &raw);
    SqliteDb db(raw);
    if (rc != SQLITE_OK)
        throw std::runtime_error("cannot open the test database: " + std::string(sqlite3_errstr(rc)));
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

} // namespace

TestDb::TestDb(const std::string& sql) : path_(dir_.Root() / "menu.mdb") { Exec(sql); }

TestDb::TestDb(const std::vector<MenuRow>& rows) : path_(dir_.Root() / "menu.mdb")
{
    // Plain columns, no integer primary key: the physical order stays the
    // insertion order, so nothing can lean on ids being stored sorted.
    Exec("CREATE TABLE MENU (MENU_ID, PARENT_MENU_ID, NAME, SEQNO);"
         "CREATE TABLE menu_tree (menu_id, parent_id, menu_caption);");
    const SqliteDb db = OpenDb(path_);
    ExecOn(db.get(), "PRAGMA synchronous = OFF; BEGIN");
    const SqliteStmt simple = Prepare(db.get(), "INSERT INTO MENU VALUES (?, ?, ?, ?)");
    const SqliteStmt complex = Prepare(db.get(), "INSERT INTO menu_tree VALUES (?, ?, ?)");
    std::map<std::optional<long long>, int> seqno;
    for (const MenuRow& row : rows) {
        for (sqlite3_stmt* stmt : {simple.get(), complex.get()}) {
            Bind(stmt, 1, row.id);
            Bind(stmt, 2, row.parent);
            if (row.text)
                sqlite3_bind_text(stmt, 3, row.text->c_str(), static_cast<int>(row.text->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(stmt, 3);
        }
        sqlite3_bind_int(simple.get(), 4, ++seqno[row.parent]);
        for (sqlite3_stmt* stmt : {simple.get(), complex.get()}) {
            if (sqlite3_step(stmt) != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(db.get()));
            sqlite3_reset(stmt);
        }
    }
    ExecOn(db.get(), "COMMIT");
}

void TestDb::Exec(const std::string& sql) const
{
    const SqliteDb db = OpenDb(path_);
    ExecOn(db.get(), "PRAGMA synchronous = OFF");
    ExecOn(db.get(), sql);
}

std::vector<MenuRow> ChainRows(int length)
{
    std::vector<MenuRow> rows;
    rows.reserve(static_cast<size_t>(length));
    for (int i = 1; i <= length; ++i)
        rows.push_back({i, i - 1, "Item " + std::to_string(i)});
    return rows;
}

std::vector<MenuRow> BalancedRows(int items, int fanout)
{
    // Breadth-first numbering: item i hangs under (i - 1) / fanout, ids grow
    // from parent to child; the first fanout items are top level.
    std::vector<MenuRow> rows;
    for (int i = 1; i <= items; ++i)
        rows.push_back({i, i <= fanout ? 0 : (i - 1) / fanout, "Item " + std::to_string(i)});
    return rows;
}

} // namespace quorelly
