// Loads from other processes while a writer rewrites the menu: every load
// must show exactly one committed version, never a mix.
#include "loaders/Loaders.h"
#include "menu_source/MenuLayout.h"
#include "tests/support/Process.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace quorelly {

namespace {

// Version v holds items 1 to 150 + v % 7, ten under each top-level item,
// every text naming the version: a load that mixed two versions shows texts
// of both, or children its top level does not have.
int ItemsOf(int version) { return 150 + version % 7; }

std::vector<MenuRow> VersionRows(int version)
{
    std::vector<MenuRow> rows;
    for (int i = 1; i <= ItemsOf(version); ++i)
        rows.push_back({i, i <= 10 ? 0 : (i - 1) / 10, std::string("v").append(std::to_string(version)).append(" item ").append(std::to_string(i))});
    return rows;
}

// The same rewrite as one statement per table.
std::string RewriteSql(int version)
{
    const std::string v = std::to_string(version);
    const std::string n = std::to_string(ItemsOf(version));
    return "BEGIN;"
           "DELETE FROM MENU; DELETE FROM menu_tree;"
           "INSERT INTO MENU SELECT i, CASE WHEN i <= 10 THEN 0 ELSE (i - 1) / 10 END, 'v" + v + " item ' || i, 1 "
           "FROM generate_series(1, " + n + ") i;"
           "INSERT INTO menu_tree SELECT i, CASE WHEN i <= 10 THEN 0 ELSE (i - 1) / 10 END, 'v" + v + " item ' || i "
           "FROM generate_series(1, " + n + ") i;"
           "COMMIT";
}

// What a load of the version shows: the dump of the same rows from a file.
class Expected {
public:
    std::string Of(int version)
    {
        std::lock_guard lock(mutex_);
        auto it = dumps_.find(version);
        if (it == dumps_.end()) {
            TestDb file(VersionRows(version));
            it = dumps_.emplace(version, LoadRunner(file.Path()).Load(1, ComplexLayout)).first;
        }
        return it->second;
    }

private:
    std::mutex mutex_;
    std::map<int, std::string> dumps_;
};

TEST(PostgreSQLConcurrency, EveryLoadShowsOneCommittedVersion)
{
    constexpr int kReaders = 3;
    constexpr int kLoadsEach = 8;
    const PgTestServer& server = PgTestServer::Shared();
    TestDb db(VersionRows(0), PostgreSQLBackend());

    // The loads log in over TCP, their password from the password file.
    const std::string passfile = (db.Dir() / "pgpass").string();
    std::ofstream(passfile) << "127.0.0.1:" << server.port << ":postgres:menu_reader:" << server.readerPassword << "\n";
    std::filesystem::permissions(passfile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ::setenv("PGPASSFILE", passfile.c_str(), 1);
    const std::string uri = server.TcpUri("menu_reader", "", "options=-csearch_path%3D" + db.Schema());

    std::atomic<bool> readersDone{false};
    std::atomic<int> committed{0};
    std::thread writer([&] {
        try {
            const PgConn admin = server.Admin(db.Schema());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            for (int version = 1; !readersDone && std::chrono::steady_clock::now() < deadline; ++version) {
                PgExec(admin.get(), RewriteSql(version));
                committed = version;
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "writer: " << e.what();
        }
    });

    Expected expected;
    std::mutex seenMutex;
    std::map<int, int> seen; // loads by version
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&, r] {
            for (int load = 0; load < kLoadsEach; ++load) {
                const int method = (r + load) % 4 + 1;
                const char* menu = load % 2 ? "simple" : "complex";
                const ProcessResult result = RunProcess({QUORELLY_CLI_PATH, "load", "--database", uri, "--menu", menu,
                                                         "--method", std::to_string(method), "--dump"},
                                                        ProcessSettings{std::chrono::seconds(60), {}, {}, {}});
                const std::string where = std::string(menu) + " method " + std::to_string(method);
                if (result.exitCode != 0) {
                    ADD_FAILURE() << where << ": " << result.err;
                    continue;
                }
                // The version the first text names; the whole tree must be its.
                const size_t v = result.out.find("\tv");
                const int version = v == std::string::npos ? -1 : std::atoi(result.out.c_str() + v + 2);
                const std::string dump = result.out.substr(0, result.out.rfind('\n', result.out.size() - 2));
                const std::string tree = dump.substr(0, dump.rfind('\n') + 1);
                EXPECT_EQ(tree, expected.Of(version)) << where << " read a mix of versions";
                EXPECT_NE(result.out.find(std::to_string(ItemsOf(version)) + " menu items added."), std::string::npos)
                    << where;
                std::lock_guard lock(seenMutex);
                ++seen[version];
            }
        });
    for (std::thread& reader : readers)
        reader.join();
    readersDone = true;
    writer.join();
    ::unsetenv("PGPASSFILE");

    // The writer was busy throughout: far more versions than loads.
    EXPECT_GT(committed.load(), kReaders * kLoadsEach);
    std::string versions;
    for (const auto& [version, loads] : seen)
        versions.append(" ").append(std::to_string(version)).append("x").append(std::to_string(loads));
    std::cout << committed.load() << " versions committed; loads saw:" << versions << std::endl;
}

} // namespace

} // namespace quorelly
