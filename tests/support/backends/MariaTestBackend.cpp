// Test menus in databases of their own on the suite's MariaDB server.
#include "tests/support/TestBackends.h"

#include "tests/support/MariaTestServer.h"

#include <map>
#include <mutex>

namespace quorelly {

namespace {

// The program's one connection of "quorelly" for making and filling menus,
// opened again when a test's server stop broke it; callers hold the lock.
class AdminSession {
public:
    std::unique_lock<std::mutex> Lock() { return std::unique_lock(mutex_); }
    MYSQL* In(const std::string& database)
    {
        if (!conn_ || mysql_ping(conn_.get()) != 0)
            conn_ = MariaTestServer::Shared().Admin();
        if (!database.empty() && mysql_select_db(conn_.get(), database.c_str()) != 0)
            throw std::runtime_error(mysql_error(conn_.get()));
        return conn_.get();
    }

private:
    std::mutex mutex_;
    MariaConn conn_;
};

AdminSession& Admin()
{
    static AdminSession session;
    return session;
}

class MariaTestBackend final : public TestBackend {
public:
    MariaTestBackend() : TestBackend({"MariaDB", true, "QUORELLY_MARIADB_PROPERTY_CASES", 150, 1}) {}

    std::string CreatePlace() const override
    {
        const std::string database = NewPlaceName();
        const auto lock = Admin().Lock();
        MariaExec(Admin().In({}), "CREATE DATABASE " + database);
        return database;
    }

    void DropPlace(const MenuPlace& place) const override
    {
        try {
            const auto lock = Admin().Lock();
            MariaExec(Admin().In({}), "DROP DATABASE " + place.schema);
        } catch (const std::exception&) {
            // A test that stopped the server; the server goes with the run.
        }
    }

    void WriteMenu(const MenuPlace& place, const std::vector<MenuRow>& rows) const override
    {
        const auto lock = Admin().Lock();
        MYSQL* admin = Admin().In(place.schema);
        // longtext: text holds 64 KB here, and the tests' texts run to megabytes.
        MariaExec(admin, "CREATE TABLE MENU (MENU_ID bigint, PARENT_MENU_ID bigint, NAME longtext, SEQNO integer);"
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
            MariaExec(admin, "INSERT INTO MENU VALUES " + simple + ";INSERT INTO menu_tree VALUES " + complex);
            simple.clear();
            complex.clear();
        };
        for (const MenuRow& row : rows) {
            const std::string values = number(row.id) + "," + number(row.parent) + ","
                                       + (row.text ? MariaLiteral(admin, *row.text) : std::string("NULL"));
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
    }

    void Exec(const MenuPlace& place, const std::string& sql) const override
    {
        const auto lock = Admin().Lock();
        MariaExec(Admin().In(place.schema), sql);
    }

    std::string ReaderUri(const MenuPlace& place) const override
    {
        const MariaTestServer& server = MariaTestServer::Shared();
        return server.SocketUri("menu_reader", server.readerPassword, place.schema);
    }
    std::string WriterUri(const MenuPlace& place) const override
    {
        const MariaTestServer& server = MariaTestServer::Shared();
        return server.SocketUri("quorelly", server.password, place.schema);
    }
    char IdentifierQuote() const override { return '`'; }
    bool FoldsUnquotedNames() const override { return false; }
    std::string NoSuchTable(const MenuPlace& place, const std::string& table) const override
    {
        return "Table '" + place.schema + "." + table + "' doesn't exist";
    }
    std::string NoSuchDatabase(const MenuPlace& place) const override
    {
        return "Unknown database '" + place.schema + "_gone'";
    }
};

} // namespace

Backend MariaDBBackend()
{
    static const MariaTestBackend backend;
    return &backend;
}

} // namespace quorelly
