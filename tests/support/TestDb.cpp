#include "tests/support/TestDb.h"

#include "tests/support/MariaTestServer.h"
#include "tests/support/PgTestServer.h"

#include "menu_source/sqlite/SqliteHandles.h"

#include <atomic>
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

const BackendEntry& EntryOf(Backend backend)
{
    for (const BackendEntry& entry : kBackends)
        if (entry.backend == backend)
            return entry;
    throw std::logic_error("a backend missing from kBackends");
}

std::vector<Backend> AllBackends()
{
    std::vector<Backend> all;
    for (const BackendEntry& entry : kBackends)
        all.push_back(entry.backend);
    return all;
}

void PrintTo(Backend backend, std::ostream* out) { *out << BackendName(backend); }

void TestDb::CreateSchema()
{
    // Unique among the test programs that share the server.
    static std::atomic<int> next{0};
    schema_ = std::to_string(::getpid());
    schema_.insert(0, 1, 't').append(1, '_').append(std::to_string(next++));
    if (backend_ == Backend::MariaDB) {
        MariaExec(MariaTestServer::Shared().Admin().get(), "CREATE DATABASE " + schema_);
        return;
    }
    PgExec(PgTestServer::Shared().Admin().get(), "CREATE SCHEMA " + schema_);
}

std::string TestDb::Path() const
{
    if (backend_ == Backend::SQLite)
        return path_.string();
    if (backend_ == Backend::MariaDB) {
        const MariaTestServer& server = MariaTestServer::Shared();
        return server.SocketUri("menu_reader", server.readerPassword, schema_);
    }
    return PgTestServer::Shared().SocketUri("menu_reader", "options=-csearch_path%3D" + schema_);
}

std::string TestDb::WriterPath() const
{
    if (backend_ == Backend::SQLite)
        return {};
    if (backend_ == Backend::MariaDB) {
        const MariaTestServer& server = MariaTestServer::Shared();
        return server.SocketUri("quorelly", server.password, schema_);
    }
    return PgTestServer::Shared().SocketUri("quorelly", "options=-csearch_path%3D" + schema_);
}

TestDb::TestDb(const std::string& sql, Backend backend) : backend_(backend), path_(dir_.Root() / "menu.mdb")
{
    if (backend_ != Backend::SQLite)
        CreateSchema();
    Exec(sql);
}

TestDb::TestDb(const std::vector<MenuRow>& rows, Backend backend)
    : backend_(backend), path_(dir_.Root() / "menu.mdb")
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
    if (backend_ == Backend::MariaDB) {
        CreateSchema();
        const MariaConn admin = MariaTestServer::Shared().Admin(schema_);
        // longtext: text holds 64 KB here, and the tests' texts run to megabytes.
        MariaExec(admin.get(), "CREATE TABLE MENU (MENU_ID bigint, PARENT_MENU_ID bigint, NAME longtext, SEQNO integer);"
                               "CREATE TABLE menu_tree (menu_id bigint, parent_id bigint, menu_caption longtext)");
        const auto number = [](const std::optional<long long>& value) {
            return value ? std::to_string(*value) : std::string("NULL");
        };
        std::map<std::optional<long long>, int> seqno;
        std::string simple;
        std::string complex;
        const auto flush = [&] {
            if (simple.empty())
                return;
            MariaExec(admin.get(), "INSERT INTO MENU VALUES " + simple + ";INSERT INTO menu_tree VALUES " + complex);
            simple.clear();
            complex.clear();
        };
        for (const MenuRow& row : rows) {
            const std::string values = number(row.id) + "," + number(row.parent) + ","
                                       + (row.text ? MariaLiteral(admin.get(), *row.text) : std::string("NULL"));
            if (!simple.empty()) {
                simple += ',';
                complex += ',';
            }
            simple += "(" + values + "," + std::to_string(++seqno[row.parent]) + ")";
            complex += "(" + values + ")";
            if (simple.size() > 500000)
                flush();
        }
        flush();
        return;
    }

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

TestDb::~TestDb()
{
    if (!schema_.empty() && backend_ == Backend::MariaDB) {
        try {
            MariaExec(MariaTestServer::Shared().Admin().get(), "DROP DATABASE " + schema_);
        } catch (const std::exception&) {
            // A test that stopped the server; the server goes with the run.
        }
    } else if (!schema_.empty()) {
        try {
            PgExec(PgTestServer::Shared().Admin().get(), "DROP SCHEMA " + schema_ + " CASCADE");
        } catch (const std::exception&) {
            // A test that stopped the server; the server goes with the run.
        }
    }
}

void TestDb::Exec(const std::string& sql) const
{
    if (backend_ == Backend::PostgreSQL) {
        PgExec(PgTestServer::Shared().Admin(schema_).get(), sql);
        return;
    }
    if (backend_ == Backend::MariaDB) {
        MariaExec(MariaTestServer::Shared().Admin(schema_).get(), sql);
        return;
    }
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
