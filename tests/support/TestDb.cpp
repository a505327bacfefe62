#include "support/TestDb.h"

#include "support/PgTestServer.h"

#include <sqlite3.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace quorelly {

namespace {

std::filesystem::path MakeTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quorelly-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void ExecOn(sqlite3* db, const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string what = err ? err : "sqlite3_exec failed";
        sqlite3_free(err);
        throw std::runtime_error(what);
    }
}

void Bind(sqlite3_stmt* stmt, int column, const std::optional<long long>& value)
{
    if (value)
        sqlite3_bind_int64(stmt, column, *value);
    else
        sqlite3_bind_null(stmt, column);
}

// A field of COPY's text format.
void AppendCopyField(std::string& line, const std::optional<std::string>& text)
{
    if (!text) {
        line += "\\N";
        return;
    }
    for (const char c : *text) {
        switch (c) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += c;
        }
    }
}

std::optional<std::string> NumberText(const std::optional<long long>& value)
{
    return value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt;
}

void CopyRows(PGconn* conn, const char* sql, const std::string& data)
{
    const PgResult start(PQexec(conn, sql));
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN)
        throw std::runtime_error(PQerrorMessage(conn));
    if (PQputCopyData(conn, data.data(), static_cast<int>(data.size())) != 1 || PQputCopyEnd(conn, nullptr) != 1)
        throw std::runtime_error(PQerrorMessage(conn));
    const PgResult end(PQgetResult(conn));
    const bool ok = end && PQresultStatus(end.get()) == PGRES_COMMAND_OK;
    while (PgResult rest{PQgetResult(conn)})
        ;
    if (!ok)
        throw std::runtime_error(PQerrorMessage(conn));
}

} // namespace

const char* BackendName(Backend backend) { return backend == Backend::SQLite ? "SQLite" : "PostgreSQL"; }

void PrintTo(Backend backend, std::ostream* out) { *out << BackendName(backend); }

void TestDb::CreateSchema()
{
    // Unique among the test programs that share the server.
    static std::atomic<int> next{0};
    schema_ = std::to_string(::getpid());
    schema_.insert(0, 1, 't').append(1, '_').append(std::to_string(next++));
    PgExec(PgTestServer::Shared().Admin().get(), "CREATE SCHEMA " + schema_);
}

std::string TestDb::Path() const
{
    if (backend_ == Backend::SQLite)
        return path_.string();
    return PgTestServer::Shared().SocketUri("menu_reader", "options=-csearch_path%3D" + schema_);
}

TestDb::TestDb(const std::string& sql, Backend backend) : backend_(backend), dir_(MakeTempDir()), path_(dir_ / "menu.mdb")
{
    if (backend_ == Backend::PostgreSQL)
        CreateSchema();
    Exec(sql);
}

TestDb::TestDb(const std::vector<MenuRow>& rows, Backend backend)
    : backend_(backend), dir_(MakeTempDir()), path_(dir_ / "menu.mdb")
{
    if (backend_ == Backend::PostgreSQL) {
        CreateSchema();
        const PgConn admin = PgTestServer::Shared().Admin(schema_);
        PgExec(admin.get(), "CREATE TABLE MENU (MENU_ID bigint, PARENT_MENU_ID bigint, NAME text, SEQNO integer);"
                            "CREATE TABLE menu_tree (menu_id bigint, parent_id bigint, menu_caption text)");
        std::string simple;
        std::string complex;
        std::map<std::optional<long long>, int> seqno;
        for (const MenuRow& row : rows) {
            std::string line;
            AppendCopyField(line, NumberText(row.id));
            line += '\t';
            AppendCopyField(line, NumberText(row.parent));
            line += '\t';
            AppendCopyField(line, row.text);
            complex += line + '\n';
            simple += line + '\t' + std::to_string(++seqno[row.parent]) + '\n';
        }
        CopyRows(admin.get(), "COPY MENU (MENU_ID, PARENT_MENU_ID, NAME, SEQNO) FROM STDIN", simple);
        CopyRows(admin.get(), "COPY menu_tree (menu_id, parent_id, menu_caption) FROM STDIN", complex);
        return;
    }

    // Plain columns, no integer primary key: the physical order stays the
    // insertion order, so nothing can lean on ids being stored sorted.
    Exec("CREATE TABLE MENU (MENU_ID, PARENT_MENU_ID, NAME, SEQNO);"
         "CREATE TABLE menu_tree (menu_id, parent_id, menu_caption);");
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    ExecOn(db, "PRAGMA synchronous = OFF; BEGIN");
    sqlite3_stmt* simple = nullptr;
    sqlite3_stmt* complex = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO MENU VALUES (?, ?, ?, ?)", -1, &simple, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO menu_tree VALUES (?, ?, ?)", -1, &complex, nullptr);
    std::map<std::optional<long long>, int> seqno;
    for (const MenuRow& row : rows) {
        for (sqlite3_stmt* stmt : {simple, complex}) {
            Bind(stmt, 1, row.id);
            Bind(stmt, 2, row.parent);
            if (row.text)
                sqlite3_bind_text(stmt, 3, row.text->c_str(), static_cast<int>(row.text->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(stmt, 3);
        }
        sqlite3_bind_int(simple, 4, ++seqno[row.parent]);
        for (sqlite3_stmt* stmt : {simple, complex}) {
            if (sqlite3_step(stmt) != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(db));
            sqlite3_reset(stmt);
        }
    }
    sqlite3_finalize(simple);
    sqlite3_finalize(complex);
    ExecOn(db, "COMMIT");
    sqlite3_close(db);
}

TestDb::~TestDb()
{
    if (!schema_.empty()) {
        try {
            PgExec(PgTestServer::Shared().Admin().get(), "DROP SCHEMA " + schema_ + " CASCADE");
        } catch (const std::exception&) {
            // A test that stopped the server; the server goes with the run.
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void TestDb::Exec(const std::string& sql) const
{
    if (backend_ == Backend::PostgreSQL) {
        PgExec(PgTestServer::Shared().Admin(schema_).get(), sql);
        return;
    }
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    try {
        ExecOn(db, "PRAGMA synchronous = OFF");
        ExecOn(db, sql);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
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
