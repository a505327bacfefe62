// Menus written by other programs while they are loaded: every load shows
// one committed version, never an older one than the last commit finished
// before it began, and a connection kept open between loads sees new commits.

#include "tests/robustness/HostileFiles.h"

#include "menu_source/access/JetImport.h"
#include "tests/support/Files.h"

#include "menu_source/MenuLayout.h"
#include "menu_source/sqlite/SqliteDatabase.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <fcntl.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;


namespace quorelly {
namespace {

const MenuLayout* const kLayouts[] = {&SimpleLayout, &ComplexLayout};

// Version v of the menu: its shape follows v, every text names v, and ids
// grow from parent to child, so all eight selections give the same tree.
std::vector<MenuRow> VersionRows(int version, const std::string& tag)
{
    const int items = 3 + 2 * (version % 4);
    std::vector<MenuRow> rows;
    for (int i = 1; i <= items; ++i)
        rows.push_back({i, i <= 2 ? 0 : (i - 1) / 2, "v" + tag + " i" + std::to_string(i)});
    return rows;
}

std::string VersionSql(int version)
{
    std::string sql = "BEGIN IMMEDIATE; DELETE FROM MENU; DELETE FROM menu_tree;";
    int seqno = 0;
    for (const MenuRow& row : VersionRows(version, std::to_string(version))) {
        const std::string values = std::to_string(*row.id) + ", " + std::to_string(*row.parent) + ", '" + *row.text + "'";
        sql += "INSERT INTO MENU VALUES (" + values + ", " + std::to_string(++seqno) + ");";
        sql += "INSERT INTO menu_tree VALUES (" + values + ");";
    }
    return sql + "COMMIT;";
}

// The dump every selection gives for a version.
class ExpectedTrees {
public:
    const std::string& Of(int version)
    {
        auto shape = shapes_.find(version % 4);
        if (shape == shapes_.end()) {
            TestDb db(VersionRows(version % 4, "@"));
            LoadRunner run(db.Path());
            shape = shapes_.emplace(version % 4, run.Load(4, ComplexLayout)).first;
        }
        auto tree = trees_.find(version);
        if (tree == trees_.end()) {
            std::string text = shape->second;
            for (size_t at = 0; (at = text.find("v@", at)) != std::string::npos; at += 2)
                text.replace(at + 1, 1, std::to_string(version));
            tree = trees_.emplace(version, std::move(text)).first;
        }
        return tree->second;
    }

private:
    std::map<int, std::string> shapes_;
    std::map<int, std::string> trees_;
};

// The version a dump shows: the number after the first "\tv".
int VersionOf(const std::string& dump)
{
    const auto at = dump.find("\tv");
    return at == std::string::npos ? -1 : std::atoi(dump.c_str() + at + 2);
}

enum class WriterStyle {
    KeepsConnection,  // its WAL file, if any, stays for the whole run
    ConnectionPerCommit, // a WAL database loses its WAL file between commits
};

// A child process writing version after version until the test ends,
// publishing the last version it finished in memory shared with the test.
class WriterProcess {
public:
    // write(version) puts one version in place; false ends the writer, failed.
    // With loadsPerVersion, each version after the first waits until the
    // reader has ended that many more loads (LoadEnded); otherwise the
    // versions come as fast as they can.
    explicit WriterProcess(std::function<bool(int version)> write, int loadsPerVersion = 0)
    {
        void* shared = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        shared_ = new (shared) Shared{};
        pid_ = ::fork();
        if (pid_ == 0) {
            int loadsSeen = 0;
            for (int version = 1; !shared_->stop; ++version) {
                if (version > 1 && loadsPerVersion > 0) {
                    while (!shared_->stop && shared_->loads < loadsSeen + loadsPerVersion)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    loadsSeen = shared_->loads;
                }
                if (!write(version)) {
                    shared_->failed = true;
                    break;
                }
                shared_->committed = version;
            }
            ::_exit(0);
        }
    }
    ~WriterProcess()
    {
        shared_->stop = true;
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        ::munmap(shared_, sizeof(Shared));
    }
    WriterProcess(const WriterProcess&) = delete;
    WriterProcess& operator=(const WriterProcess&) = delete;

    int Committed() const { return shared_->committed.load(); }
    bool Failed() const { return shared_->failed.load(); }
    void LoadEnded() { ++shared_->loads; }

private:
    struct Shared {
        std::atomic<int> committed{0};
        std::atomic<int> loads{0};
        std::atomic<bool> stop{false};
        std::atomic<bool> failed{false};
    };
    Shared* shared_ = nullptr;
    pid_t pid_ = -1;
};

// Commits each version in one transaction, as fast as it can.
std::function<bool(int)> SqliteWriter(const std::string& path, WriterStyle style)
{
    return [path, style, db = static_cast<sqlite3*>(nullptr)](int version) mutable {
        if (!db) {
            sqlite3_open(path.c_str(), &db);
            sqlite3_busy_timeout(db, 10000);
        }
        const bool done = sqlite3_exec(db, VersionSql(version).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        if (style == WriterStyle::ConnectionPerCommit) {
            sqlite3_close(db);
            db = nullptr;
        }
        return done;
    };
}

struct ModeCase {
    const char* name;
    const char* journal; // the database's journal mode
    WriterStyle writer;
};

class CurrentMenuTest : public testing::TestWithParam<ModeCase> {};

TEST_P(CurrentMenuTest, EveryLoadShowsOneCommittedVersionNoOlderThanItsStart)
{
    constexpr int kLoads = 300;
    constexpr int kVersions = 20;
    constexpr auto kBound = 15s;
    const ModeCase& mode = GetParam();
    TestDb db(VersionRows(0, "0"));
    db.Exec(std::string("PRAGMA journal_mode = ") + mode.journal);
    ExpectedTrees expected;
    WriterProcess writer(SqliteWriter(db.Path(), mode.writer));
    // One connection for every load: method 1 on the simple layout keeps it
    // open into the next load.
    LoadRunner run(db.Path());
    int loads = 0;
    int mismatches = 0;
    int older = 0;
    std::string firstError;
    std::map<int, int> seen;
    const auto start = std::chrono::steady_clock::now();
    // Loads go on until the writer has shown several versions too.
    while (writer.Committed() == 0 && std::chrono::steady_clock::now() - start < kBound)
        std::this_thread::sleep_for(1ms);
    for (; (loads < kLoads || writer.Committed() < kVersions) && std::chrono::steady_clock::now() - start < kBound;
         ++loads) {
        const int committedBefore = writer.Committed();
        const MenuLayout& layout = *kLayouts[(loads / 4) % 2];
        std::string dump;
        try {
            dump = run.Load(loads % 4 + 1, layout);
        } catch (const std::exception& e) {
            if (firstError.empty())
                firstError = e.what();
            ++mismatches;
            continue;
        }
        const int version = VersionOf(dump);
        ++seen[version];
        if (version < committedBefore)
            ++older;
        if (version < 0 || dump != expected.Of(version))
            ++mismatches;
    }
    const int committed = writer.Committed();
    std::cout << mode.name << ": " << loads << " loads, " << seen.size() << " versions seen of " << committed
              << " committed, " << mismatches << " mismatches, " << older << " older than their start\n";
    EXPECT_FALSE(writer.Failed());
    EXPECT_EQ(mismatches, 0) << firstError;
    EXPECT_EQ(older, 0);
    EXPECT_GT(seen.size(), 1u) << "the writer never showed: the test proves nothing";
}

INSTANTIATE_TEST_SUITE_P(Modes, CurrentMenuTest,
                         testing::Values(ModeCase{"RollbackJournal", "DELETE", WriterStyle::KeepsConnection},
                                         ModeCase{"RollbackJournalReopened", "DELETE", WriterStyle::ConnectionPerCommit},
                                         ModeCase{"WalWithLog", "WAL", WriterStyle::KeepsConnection},
                                         ModeCase{"WalWithoutLog", "WAL", WriterStyle::ConnectionPerCommit}),
                         [](const testing::TestParamInfo<ModeCase>& param) { return param.param.name; });

// Access files are written whole by the programs that own them: here each
// version is one of three genuine files, put in place by a rename or
// rewritten in place.
enum class AccessWrite { Rename, InPlace };

// Puts the versions' files in place one after the other.
std::function<bool(int)> AccessWriter(const fs::path& target, const std::vector<std::string>& versions, AccessWrite how)
{
    return [target, versions, how](int version) {
        const std::string& bytes = versions[static_cast<size_t>(version) % versions.size()];
        if (how == AccessWrite::Rename) {
            const fs::path next = target.string() + ".next";
            WriteBytes(next, bytes);
            fs::rename(next, target);
            return true;
        }
        const int fd = ::open(target.c_str(), O_WRONLY);
        if (fd < 0)
            return false;
        const bool written = ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())
                             && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
        ::close(fd);
        return written;
    };
}

struct AccessCase {
    const char* name;
    AccessWrite how;
};

class CurrentAccessMenuTest : public testing::TestWithParam<AccessCase> {};

TEST_P(CurrentAccessMenuTest, EveryLoadShowsOneWholeFileNoOlderThanItsStart)
{
    constexpr int kLoads = 120;
    constexpr int kVersions = 10;
    constexpr auto kBound = 15s;
    SetAccessImportHelper(QUORELLY_JET_IMPORT_HELPER);
    const fs::path fixtures(QUORELLY_JET_FIXTURES);
    const std::vector<std::string> files = {"jet4-sample.mdb", "jet4-edge.mdb", "jet4-shuffled-5k.mdb"};
    std::vector<std::string> versions;
    // What each file gives, per selection (0 to 7); an error's text counts.
    std::vector<std::array<std::string, 8>> expected;
    for (const std::string& file : files) {
        versions.push_back(ReadBytes(fixtures / file));
        std::array<std::string, 8> trees;
        for (int selection = 0; selection < 8; ++selection) {
            LoadRunner run((fixtures / file).string());
            try {
                trees[static_cast<size_t>(selection)] = run.Load(selection % 4 + 1, *kLayouts[selection / 4]);
            } catch (const std::exception& e) {
                trees[static_cast<size_t>(selection)] = e.what();
            }
        }
        expected.push_back(trees);
    }
    TestDb dir(BalancedRows(1, 1));
    const fs::path target = dir.Dir() / "menu-access.mdb";
    WriteBytes(target, versions[0]);
    // A file rewritten in place over and over has no moment at which any
    // reader could copy it whole; its owner saves now and then: here after
    // every two loads, however slow the reader.
    WriterProcess writer(AccessWriter(target, versions, GetParam().how),
                         GetParam().how == AccessWrite::InPlace ? 2 : 0);
    LoadRunner run(target.string());
    int loads = 0;
    int mismatches = 0;
    std::string firstMismatch;
    std::map<size_t, int> seen;
    const auto start = std::chrono::steady_clock::now();
    while (writer.Committed() == 0 && std::chrono::steady_clock::now() - start < kBound)
        std::this_thread::sleep_for(1ms);
    for (; (loads < kLoads || writer.Committed() < kVersions) && std::chrono::steady_clock::now() - start < kBound;
         ++loads) {
        const int selection = (loads / 2) % 8; // method 1 simple twice: the second on a kept connection
        const int committedBefore = writer.Committed();
        std::string result;
        try {
            result = run.Load(selection % 4 + 1, *kLayouts[selection / 4]);
        } catch (const std::exception& e) {
            result = e.what();
        }
        writer.LoadEnded();
        // The writer counts a version once its rename or write is done, so
        // the load may show the one after its count.
        const int committedAfter = writer.Committed() + 1;
        bool matched = false;
        for (int version = committedBefore; version <= committedAfter && !matched; ++version) {
            const size_t file = static_cast<size_t>(version) % files.size();
            if (result == expected[file][static_cast<size_t>(selection)]) {
                matched = true;
                ++seen[file];
            }
        }
        if (!matched) {
            ++mismatches;
            if (firstMismatch.empty())
                firstMismatch = result.substr(0, 300);
        }
    }
    std::cout << GetParam().name << ": " << loads << " loads, " << seen.size() << " files seen, "
              << writer.Committed() << " versions written, " << mismatches << " mismatches\n";
    EXPECT_EQ(mismatches, 0) << firstMismatch;
    EXPECT_GT(seen.size(), 1u) << "the writer never showed: the test proves nothing";
}

INSTANTIATE_TEST_SUITE_P(Writes, CurrentAccessMenuTest,
                         testing::Values(AccessCase{"ReplacedByRename", AccessWrite::Rename},
                                         AccessCase{"RewrittenInPlace", AccessWrite::InPlace}),
                         [](const testing::TestParamInfo<AccessCase>& param) { return param.param.name; });

// The stale menu a kept connection once showed: a WAL database without a WAL
// file, changed between two loads of method 1 on the simple layout.
TEST(CurrentMenuTest, AKeptConnectionSeesWhatWasCommittedSinceTheLastLoad)
{
    struct Case {
        const char* name;
        const char* journal;
        bool replace; // the change comes as a new file renamed over the old
    };
    const Case cases[] = {
        {"rollback journal", "DELETE", false},
        {"WAL", "WAL", false},
        {"rollback journal, replaced", "DELETE", true},
        {"WAL, replaced", "WAL", true},
    };
    for (const Case& c : cases) {
        TestDb db(std::vector<MenuRow>{{1, 0, "Old"}});
        db.Exec(std::string("PRAGMA journal_mode = ") + c.journal);
        LoadRunner run(db.Path());
        EXPECT_EQ(run.Load(1, SimpleLayout), "0\t1\t0\tOld\n") << c.name;
        ASSERT_TRUE(run.connection.Connected()) << c.name;
        const std::string change = "UPDATE MENU SET NAME = 'New'; INSERT INTO MENU VALUES (2, 0, 'Added', 1);";
        if (c.replace) {
            const fs::path next = db.Dir() / "next.mdb";
            fs::copy_file(db.Path(), next);
            sqlite3* other = nullptr;
            ASSERT_EQ(sqlite3_open(next.c_str(), &other), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(other, change.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(other);
            fs::rename(next, db.Path());
        } else {
            db.Exec(change);
        }
        const std::string current = "0\t1\t0\tNew\n0\t2\t0\tAdded\n";
        EXPECT_EQ(run.Load(1, SimpleLayout), current) << c.name;
        EXPECT_EQ(run.count, "2 menu items added.") << c.name;
        EXPECT_EQ(run.Load(2, SimpleLayout), current) << c.name;
    }
}

// A WAL database with no WAL file is read without creating one, and the
// connection kept between loads does not reopen it while nothing changes.
TEST(CurrentMenuTest, AnUnchangedWalDatabaseIsReadAsItIsAndKeptOpen)
{
    TestDb db(BalancedRows(40, 4));
    db.Exec("PRAGMA journal_mode = WAL");
    const std::string before = Snapshot(db.Dir());
    LoadRunner run(db.Path());
    for (int load = 0; load < 3; ++load)
        run.Load(1, SimpleLayout);
    EXPECT_EQ(run.connection.OpenCount(), 1);
    EXPECT_TRUE(dynamic_cast<SqliteDatabase&>(*run.connection.Current()).ReadsCopy());
    EXPECT_EQ(Snapshot(db.Dir()), before);
}

// A writer killed in the middle of a transaction leaves a hot journal. Rolling
// it back needs to write, which a reader must not; the load says what to do.
TEST(CurrentMenuTest, AHotJournalIsAnErrorThatSaysWhatToDo)
{
    TestDb db(BalancedRows(2000, 10));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        sqlite3* writer = nullptr;
        sqlite3_open(db.Path().c_str(), &writer);
        // A tiny cache spills changed pages into the file before the commit.
        sqlite3_exec(writer, "PRAGMA cache_size = 1; BEGIN; UPDATE MENU SET NAME = NAME || ' changed';"
                             "UPDATE menu_tree SET menu_caption = menu_caption || ' changed';",
                     nullptr, nullptr, nullptr);
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(fs::exists(db.Path() + "-journal"));

    const std::string before = Snapshot(db.Dir());
    for (const MenuLayout* layout : kLayouts)
        for (int method = 1; method <= 4; ++method) {
            LoadRunner run(db.Path());
            try {
                run.Load(method, *layout);
                ADD_FAILURE() << "loaded a half-written menu: " << layout->Name << " " << method;
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find("stopped in the middle of a change"), std::string::npos)
                    << e.what();
                EXPECT_NE(std::string(e.what()).find(db.Path() + "-journal"), std::string::npos) << e.what();
            }
        }
    EXPECT_EQ(Snapshot(db.Dir()), before);
}

} // namespace
} // namespace quorelly
