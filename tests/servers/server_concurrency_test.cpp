// Loads from other processes while a writer rewrites the menu, on each
// server: every load must show exactly one committed version, never a mix.
#include "loaders/Loaders.h"
#include "menu_source/MenuLayout.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/Process.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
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
        rows.push_back({i, i <= 10 ? 0 : (i - 1) / 10,
                        std::string("v").append(std::to_string(version)).append(" item ").append(std::to_string(i))});
    return rows;
}

// The same rewrite as one statement per table, in one transaction.
std::string RewriteSql(ServerBackend backend, int version)
{
    const std::string text = "CONCAT('v" + std::to_string(version) + " item ', i)";
    const std::string rows = "(SELECT i, CASE WHEN i <= 10 THEN 0 ELSE FLOOR((i - 1) / 10) END AS parent, " + text
                             + " AS caption FROM (" + backend->Numbers(ItemsOf(version)) + ") numbers) r";
    const std::string begin = "START TRANSACTION; DELETE FROM MENU; DELETE FROM menu_tree; ";
    return begin + "INSERT INTO MENU SELECT i, parent, caption, 1 FROM " + rows
           + "; INSERT INTO menu_tree SELECT i, parent, caption FROM " + rows + "; COMMIT";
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

class ServerConcurrency : public testing::TestWithParam<ServerBackend> {};

TEST_P(ServerConcurrency, EveryLoadShowsOneCommittedVersion)
{
    constexpr int kReaders = 3;
    constexpr int kLoadsEach = 8;
    const ServerBackend backend = GetParam();
    TestDb db(VersionRows(0), backend);

    // The loads log in over TCP, their password given the source's own way.
    const PasswordLogin login = backend->ReaderLoginWithoutPassword(db.Place(), db.Dir());

    std::atomic<bool> readersDone{false};
    std::atomic<int> committed{0};
    std::thread writer([&] {
        try {
            const std::unique_ptr<ServerSession> admin = backend->Session(db.Place());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            for (int version = 1; !readersDone && std::chrono::steady_clock::now() < deadline; ++version) {
                admin->Exec(RewriteSql(backend, version));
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
                ProcessSettings settings;
                settings.limit = std::chrono::seconds(60);
                settings.set = login.environment;
                const ProcessResult result = RunProcess({QUORELLY_CLI_PATH, "load", "--database", login.uri, "--menu",
                                                         menu, "--method", std::to_string(method), "--dump"},
                                                        settings);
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

    // The writer was busy throughout: far more versions than loads.
    EXPECT_GT(committed.load(), kReaders * kLoadsEach);
    std::string versions;
    for (const auto& [version, loads] : seen)
        versions.append(" ").append(std::to_string(version)).append("x").append(std::to_string(loads));
    std::cout << committed.load() << " versions committed; loads saw:" << versions << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerConcurrency, testing::ValuesIn(ServerBackends()), BackendTestName());

} // namespace

} // namespace quorelly
