#include "tests/robustness/HostileFiles.h"
#include "tests/support/Process.h"

#include "menu_source/MenuLayout.h"
#include "menu_source/access/JetImport.h"
#include "tests/support/Failure.h"
#include "tests/support/Files.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"
#include "text/ErrorText.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace quorelly {

namespace {

const MenuLayout* const kLayouts[] = {&SimpleLayout, &ComplexLayout};

// A load's error, or "" when it loaded.
Failure LoadFailure(const std::string& path, int method, const MenuLayout& layout)
{
    LoadRunner run(path);
    Failure failure = FailureOf([&] { run.Load(method, layout); });
    if (!failure.text.empty() && run.items.UpdateCount() != 0)
        failure.text = "update bracket left open";
    return failure;
}

std::string LoadError(const std::string& path, int method, const MenuLayout& layout)
{
    return LoadFailure(path, method, layout).text;
}

// The command line's whole standard error for a load error.
std::string CliError(const std::string& error)
{
    return "quorelly-cli: " + MessageText(QString::fromStdString(error)).toStdString() + "\n";
}

std::vector<std::string> CliLoad(const std::string& path, const char* menu, const char* method)
{
    return {QUORELLY_CLI_PATH, "load", "--database", path, "--menu", menu, "--method", method, "--dump"};
}

TEST(HostileFilesTest, EveryPairGivesTheFileErrorAndWritesNothing)
{
    HostileFiles hostile;
    const std::string before = Snapshot(hostile.Dir());
    for (const HostileFile& file : hostile.Files())
        for (const MenuLayout* layout : kLayouts)
            for (int method = 1; method <= 4; ++method) {
                const Failure failure = LoadFailure(file.path, method, *layout);
                EXPECT_EQ(failure.text, file.ErrorFor(*layout)) << file.name << " " << layout->Name << " " << method;
                EXPECT_EQ(failure.kind, file.kind) << file.name << " " << layout->Name << " " << method;
            }
    EXPECT_EQ(Snapshot(hostile.Dir()), before);
}

TEST(HostileFilesTest, TheCommandLineSaysWhatIsWrongAndExitsWith1)
{
    HostileFiles hostile;
    for (const HostileFile& file : hostile.Files())
        for (const auto& [menu, method, layout] : {std::tuple{"simple", "1", &SimpleLayout},
                                                    std::tuple{"complex", "4", &ComplexLayout}}) {
            const ProcessResult result = RunProcess(CliLoad(file.path, menu, method));
            EXPECT_EQ(result.exitCode, 1) << file.name;
            EXPECT_EQ(result.out, "") << file.name;
            EXPECT_EQ(result.err, CliError(file.ErrorFor(*layout))) << file.name;
        }
}

TEST(HostileFilesTest, AFileWithoutReadPermissionIsAnError)
{
    TestDb db(BalancedRows(20, 4));
    fs::permissions(db.Dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                  | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(db.Path(), fs::perms::none);
    const std::string expected = "Cannot open database '" + db.Path() + "': Permission denied";

    // Root reads any file: the load runs in a child that has given that up.
    const std::optional<std::string> error = RunWithoutRoot([&] {
        std::string errors;
        for (const MenuLayout* layout : kLayouts)
            for (int method = 1; method <= 4; ++method)
                errors += LoadError(db.Path(), method, *layout) + "\n";
        return errors;
    });
    if (!error)
        GTEST_SKIP() << "cannot run without root's rights here";
    std::string expectedAll;
    for (int i = 0; i < 8; ++i)
        expectedAll += expected + "\n";
    EXPECT_EQ(*error, expectedAll);

    std::vector<std::string> command = CliLoad(db.Path(), "complex", "2");
    if (::geteuid() == 0)
        command.insert(command.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    const ProcessResult result = RunProcess(command);
    if (result.exitCode != 1 && result.err.rfind("quorelly-cli: ", 0) != 0)
        GTEST_SKIP() << "quorelly-cli cannot run as nobody here: " << result.err;
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, CliError(expected));
}

TEST(HostileFilesTest, ADatabaseLockedByAnotherProcessFailsWithinSeconds)
{
    // The bound is the connection's busy timeout and generous slack, not a
    // speed target: without a timeout the load would wait for ever.
    constexpr auto kBound = 10s;
    struct Case {
        const char* name;
        const char* setup;   // run on the menu first
        const char* pragmas; // the holder's, before its write
    };
    const Case cases[] = {
        {"rollback journal", "", ""},
        // A WAL writer shuts readers out only in exclusive locking mode.
        {"WAL", "PRAGMA journal_mode = WAL", "PRAGMA locking_mode = EXCLUSIVE;"},
    };
    for (const Case& c : cases) {
        TestDb db(BalancedRows(20, 4));
        db.Exec(c.setup);
        const std::string before = Snapshot(db.Dir());
        const std::string expected = "Cannot open database '" + db.Path()
                                     + "': the menu is being written by another program; load again in a moment";
        {
            ExclusiveLock lock(db.Path(), c.pragmas);
            ASSERT_TRUE(lock.Held()) << c.name;
            const std::string locked = Snapshot(db.Dir()); // with the holder's journal or log
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(LoadError(db.Path(), 1, SimpleLayout), expected) << c.name;
            EXPECT_LT(std::chrono::steady_clock::now() - start, kBound) << c.name;
            const ProcessResult result = RunProcess(CliLoad(db.Path(), "complex", "4"), ProcessSettings{60s, {}, {}, {}});
            EXPECT_EQ(result.exitCode, 1) << c.name;
            EXPECT_EQ(result.err, CliError(expected)) << c.name;
            EXPECT_LT(result.elapsed, kBound) << c.name;
            EXPECT_EQ(Snapshot(db.Dir()), locked) << c.name;
        }
        // The holder's write was never committed; the menu loads as before.
        EXPECT_EQ(LoadError(db.Path(), 2, SimpleLayout), "") << c.name;
        EXPECT_EQ(Snapshot(db.Dir()), before) << c.name;
    }
}

TEST(NothingWrittenTest, NoLoadChangesTheFileOrLeavesAnythingBesideIt)
{
    SetAccessImportHelper(QUORELLY_JET_IMPORT_HELPER);
    struct Case {
        const char* name;
        std::string setup; // SQL run on a 40-item menu
        std::string error; // "" for a load that succeeds
    };
    const Case cases[] = {
        {"rollback journal", "", ""},
        {"rollback journal, no top level", "UPDATE MENU SET PARENT_MENU_ID = -1 WHERE PARENT_MENU_ID = 0;"
                                           "UPDATE menu_tree SET parent_id = -1 WHERE parent_id = 0",
         "Invalid index"},
        {"WAL", "PRAGMA journal_mode = WAL", ""},
        {"WAL, text id", "PRAGMA journal_mode = WAL; UPDATE MENU SET MENU_ID = 'abc' WHERE MENU_ID = 1;"
                         "UPDATE menu_tree SET menu_id = 'abc' WHERE menu_id = 1",
         "'abc' is not a valid integer value for field '{id}'"},
    };
    for (const Case& c : cases) {
        TestDb db(BalancedRows(40, 4));
        if (!c.setup.empty())
            db.Exec(c.setup);
        // A clean close of a WAL database leaves nothing beside it.
        ASSERT_FALSE(fs::exists(db.Path() + "-wal")) << c.name;
        const std::string before = Snapshot(db.Dir());
        for (const MenuLayout* layout : kLayouts)
            for (int method = 1; method <= 4; ++method) {
                const HostileFile expected{"", "", c.error, ErrorKind::Other};
                EXPECT_EQ(LoadError(db.Path(), method, *layout), expected.ErrorFor(*layout))
                    << c.name << " " << layout->Name << " " << method;
                EXPECT_EQ(Snapshot(db.Dir()), before) << c.name << " " << layout->Name << " " << method;
            }
    }

    // A WAL database is opened by URI: a name with its special characters
    // still names the file.
    {
        TestDb db(BalancedRows(40, 4));
        db.Exec("PRAGMA journal_mode = WAL");
        const fs::path odd = db.Dir() / "odd %25?#.mdb";
        fs::rename(db.Path(), odd);
        const std::string before = Snapshot(db.Dir());
        EXPECT_EQ(LoadError(odd.string(), 4, ComplexLayout), "");
        EXPECT_EQ(Snapshot(db.Dir()), before);
    }

    // An Access file, read by the helper process, beside an SQLite menu.
    TestDb dir(BalancedRows(1, 1));
    const fs::path access = dir.Dir() / "jet4-sample.mdb";
    fs::copy_file(fs::path(QUORELLY_JET_FIXTURES) / "jet4-sample.mdb", access);
    const std::string before = Snapshot(dir.Dir());
    for (const MenuLayout* layout : kLayouts)
        for (int method = 1; method <= 4; ++method)
            EXPECT_EQ(LoadError(access.string(), method, *layout), "") << layout->Name << " " << method;
    EXPECT_EQ(Snapshot(dir.Dir()), before);
}

TEST(NothingWrittenTest, AWalDatabaseWithALiveWriterIsReadWithItsLog)
{
    TestDb db(BalancedRows(40, 4));
    db.Exec("PRAGMA journal_mode = WAL");
    // The writer stays connected with a commit that only its log holds.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(db.Path().c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA wal_autocheckpoint = 0;"
                           "INSERT INTO MENU VALUES (41, 1, 'Committed to the log', 99);"
                           "INSERT INTO menu_tree VALUES (41, 1, 'Committed to the log');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(fs::exists(db.Path() + "-wal"));
    const auto mainFile = [&] {
        struct stat st {};
        ::stat(db.Path().c_str(), &st);
        return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_nsec) + " "
             + std::to_string(st.st_mtim.tv_sec);
    };
    const std::string before = mainFile();
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(db.Dir()))
        files.push_back(entry.path().filename().string());
    for (const MenuLayout* layout : kLayouts)
        for (int method = 1; method <= 4; ++method) {
            LoadRunner run(db.Path());
            run.Load(method, *layout);
            EXPECT_EQ(run.count, "41 menu items added.") << layout->Name << " " << method;
        }
    EXPECT_EQ(mainFile(), before);
    std::vector<std::string> after;
    for (const auto& entry : fs::directory_iterator(db.Dir()))
        after.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, files);
    sqlite3_close(writer);
}

// A menu whose last commits live only in its WAL file, copied with that file
// (but no shared-memory file) into a folder of its own while the writer had
// it open, as a copy of the two files or a killed writer leaves it. The
// original, once its writer closed, holds the same commits in its main file.
struct WalCopy {
    explicit WalCopy(bool walHeader)
    {
        original.Exec("PRAGMA journal_mode = WAL");
        sqlite3* writer = nullptr;
        EXPECT_EQ(sqlite3_open(original.Path().c_str(), &writer), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(writer,
                               "PRAGMA wal_autocheckpoint = 0;"
                               "INSERT INTO MENU VALUES (41, 2, 'Only in the log', 9);"
                               "INSERT INTO menu_tree VALUES (41, 2, 'Only in the log');"
                               "UPDATE MENU SET NAME = 'Renamed in the log' WHERE MENU_ID = 3;"
                               "UPDATE menu_tree SET menu_caption = 'Renamed in the log' WHERE menu_id = 3;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        fs::copy_file(original.Path(), path);
        fs::copy_file(original.Path() + "-wal", path + "-wal");
        sqlite3_close(writer);
        EXPECT_FALSE(fs::exists(path + "-shm"));
        std::string bytes = ReadBytes(path);
        EXPECT_EQ(bytes.find("in the log"), std::string::npos) << "the commits reached the main file";
        // A header that no longer says WAL (bytes 18 and 19) with the WAL file still there.
        if (!walHeader) {
            bytes[18] = bytes[19] = 1;
            WriteBytes(path, bytes);
        }
    }

    // Every layout and method's tree of the original.
    std::string Expected() const;

    TestDb original{BalancedRows(40, 4)};
    TempDir folder;
    std::string path = folder.Path("menu.db");
};

// Every layout and method's tree of the file, or the load's error.
std::string LoadEvery(const std::string& path)
{
    std::string trees;
    for (const MenuLayout* layout : kLayouts)
        for (int method = 1; method <= 4; ++method) {
            try {
                trees += LoadRunner(path).Load(method, *layout);
            } catch (const std::exception& e) {
                trees += e.what();
            }
            trees += "--\n";
        }
    return trees;
}

std::string WalCopy::Expected() const { return LoadEvery(original.Path()); }

// TMPDIR pointed elsewhere while the object lives.
class TemporaryFolderSetting {
public:
    explicit TemporaryFolderSetting(const std::string& folder)
    {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderSetting()
    {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    TemporaryFolderSetting(const TemporaryFolderSetting&) = delete;
    TemporaryFolderSetting& operator=(const TemporaryFolderSetting&) = delete;

private:
    std::optional<std::string> old_;
};

TEST(NothingWrittenTest, AWalFileWithoutItsSharedMemoryFileIsReadWithItsCommits)
{
    for (const bool walHeader : {true, false}) {
        SCOPED_TRACE(walHeader ? "WAL header" : "header no longer WAL");
        const WalCopy copy(walHeader);
        const std::string expected = copy.Expected();
        EXPECT_NE(expected.find("\t41\t2\tOnly in the log\n"), std::string::npos) << expected;
        EXPECT_NE(expected.find("\t3\t0\tRenamed in the log\n"), std::string::npos) << expected;
        const std::string before = Snapshot(copy.folder.Root());
        // Where SQLite reads the log into a copy, removed after: here a
        // folder the test looks into.
        const TempDir temporary;
        {
            const TemporaryFolderSetting setting(temporary.Dir());
            EXPECT_EQ(LoadEvery(copy.path), expected);
        }
        EXPECT_EQ(Snapshot(copy.folder.Root()), before);
        EXPECT_TRUE(fs::is_empty(temporary.Root()));
    }
}

TEST(NothingWrittenTest, AWalFileWithoutItsSharedMemoryFileIsReadInAFolderNoOneMayWriteTo)
{
    const WalCopy copy(true);
    const std::string expected = copy.Expected();
    fs::permissions(copy.folder.Root(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
                                            | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string before = Snapshot(copy.folder.Root());
    // Root may write into any folder: the loads run in a child that has
    // given that up.
    const std::optional<std::string> trees = RunWithoutRoot([&] { return LoadEvery(copy.path); });
    fs::permissions(copy.folder.Root(), fs::perms::owner_all);
    EXPECT_EQ(Snapshot(copy.folder.Root()), before);
    if (!trees)
        GTEST_SKIP() << "cannot run without root's rights here";
    EXPECT_EQ(*trees, expected);
}

} // namespace

} // namespace quorelly
