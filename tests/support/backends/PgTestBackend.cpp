// Test menus in schemas of their own on the suite's PostgreSQL server.
#include "tests/support/TestBackends.h"

#include "tests/support/PgTestServer.h"

#include <map>
#include <mutex>
#include <stdexcept>

namespace quorelly {

namespace {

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

// The program's one superuser connection for making and filling menus,
// opened again when a test's server stop broke it; callers hold the lock.
class AdminSession {
public:
    std::unique_lock<std::mutex> Lock() { return std::unique_lock(mutex_); }
    PGconn* In(const std::string& schema)
    {
        if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK)
            conn_ = PgTestServer::Shared().Admin();
        PgExec(conn_.get(), "SET search_path TO " + (schema.empty() ? std::string("public") : schema));
        return conn_.get();
    }

private:
    std::mutex mutex_;
    PgConn conn_;
};

AdminSession& Admin()
{
    static AdminSession session;
    return session;
}

class PgTestBackend final : public TestBackend {
public:
    // Each random menu is a schema and eight loads, each with its own
    // connection, on the server: fewer.
    PgTestBackend() : TestBackend({"PostgreSQL", true, "QUORELLY_PG_PROPERTY_CASES", 250, 2}) {}

    std::string CreatePlace() const override
    {
        const std::string schema = NewPlaceName();
        const auto lock = Admin().Lock();
        PgExec(Admin().In({}), "CREATE SCHEMA " + schema);
        return schema;
    }

    void DropPlace(const MenuPlace& place) const override
    {
        try {
            const auto lock = Admin().Lock();
            PgExec(Admin().In({}), "DROP SCHEMA " + place.schema + " CASCADE");
        } catch (const std::exception&) {
            // A test that stopped the server; the server goes with the run.
        }
    }

    void WriteMenu(const MenuPlace& place, const std::vector<MenuRow>& rows) const override
    {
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
        const auto lock = Admin().Lock();
        PGconn* admin = Admin().In(place.schema);
        PgExec(admin, "CREATE TABLE MENU (MENU_ID bigint, PARENT_MENU_ID bigint, NAME text, SEQNO integer);"
                      "CREATE TABLE menu_tree (menu_id bigint, parent_id bigint, menu_caption text)");
        CopyRows(admin, "COPY MENU (MENU_ID, PARENT_MENU_ID, NAME, SEQNO) FROM STDIN", simple);
        CopyRows(admin, "COPY menu_tree (menu_id, parent_id, menu_caption) FROM STDIN", complex);
    }

    void Exec(const MenuPlace& place, const std::string& sql) const override
    {
        const auto lock = Admin().Lock();
        PgExec(Admin().In(place.schema), sql);
    }

    std::string ReaderUri(const MenuPlace& place) const override
    {
        return PgTestServer::Shared().SocketUri("menu_reader", "options=-csearch_path%3D" + place.schema);
    }
    std::string WriterUri(const MenuPlace& place) const override
    {
        return PgTestServer::Shared().SocketUri("quorelly", "options=-csearch_path%3D" + place.schema);
    }
    char IdentifierQuote() const override { return '"'; }
    bool FoldsUnquotedNames() const override { return true; }
    std::string NoSuchTable(const MenuPlace&, const std::string& table) const override
    {
        return "relation \"" + table + "\" does not exist";
    }
    // The menus' schemas are in the database "postgres".
    std::string NoSuchDatabase(const MenuPlace&) const override { return "database \"postgres_gone\" does not exist"; }
};

} // namespace

Backend PostgreSQLBackend()
{
    static const PgTestBackend backend;
    return &backend;
}

} // namespace quorelly
