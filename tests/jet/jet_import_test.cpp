// Access menu files: each genuine fixture must load exactly like its SQLite
// twin, and damaged files must end in a clear error, quickly.

#include "LoadContext.h"
#include "LoadStats.h"
#include "Loaders.h"
#include "Connection.h"
#include "access/JetImport.h"
#include "sqlite/SqliteDatabase.h"
#include "support/Files.h"
#include "TreeDump.h"
#include "TreeNodes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace quorelly {

namespace {

const fs::path kFixtures = QUORELLY_JET_FIXTURES;

// A fresh directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (fs::path(testing::TempDir()) / "quorelly-jet-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    fs::path path_;
};

// The SQLite twin of a fixture, built from its SQL text once per run.
const std::string& TwinOf(const std::string& fixture)
{
    static ScratchDir dir;
    static std::map<std::string, std::string> twins;
    auto found = twins.find(fixture);
    if (found != twins.end())
        return found->second;
    const std::string sqlName = fs::path(fixture).replace_extension(".sql").string();
    const std::string path = (dir.Path() / (sqlName + "ite")).string();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, ReadBytes(kFixtures / sqlName).c_str(), nullptr, nullptr, &err);
    const std::string why = err ? err : "";
    sqlite3_free(err);
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("cannot build the twin of " + fixture + ": " + why);
    return twins.emplace(fixture, path).first->second;
}

struct Outcome {
    std::string tree;
    std::string count;
    std::string error;
};

struct CountSink : ResultSink {
    void ShowResult(const std::string&, const std::string& c) override { count = c; }
    std::string count;
};

Outcome Load(const std::string& path, int selection)
{
    Connection connection(path);
    TTreeNodes items;
    CountSink sink;
    LoadStats stats;
    LoadContext context{connection, items, sink, stats};
    Outcome outcome;
    try {
        RunLoad(DefaultLoaders(), selection < 4 ? MenuType::Simple : MenuType::Complex, MethodAt(selection % 4), context);
        outcome.tree = DumpTree(items);
        outcome.count = sink.count;
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

// Every table, index and cell, with its storage class: what the statements
// see of the database.
std::string Contents(sqlite3* db)
{
    std::string out;
    auto run = [&](const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const int type = sqlite3_column_type(stmt, c);
                out.append("|").append(std::to_string(type)).append(":");
                if (type != SQLITE_NULL)
                    out.append(static_cast<const char*>(sqlite3_column_blob(stmt, c)),
                               static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
            }
            out += "\n";
        }
        sqlite3_finalize(stmt);
    };
    run("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    std::vector<std::string> tables;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    for (const std::string& table : tables) {
        out += "table " + table + "\n";
        run("SELECT * FROM \"" + table + "\" ORDER BY rowid");
    }
    return out;
}

std::string ContentsOf(const std::string& path)
{
    Connection connection(path);
    connection.Open();
    return Contents(dynamic_cast<SqliteDatabase&>(*connection.Current()).Handle());
}

class JetImportTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetAccessImportHelper(QUORELLY_JET_IMPORT_HELPER);
        SetAccessImportTimeLimit(std::chrono::milliseconds(0));
    }
    void TearDown() override { SetUp(); }
};

// ---------------------------------------------------------------------------

struct Fixture {
    const char* file;
    const char* expectedError; // what both formats must fail with, if anything
};

const Fixture kFixtureFiles[] = {
    {"jet4-sample.mdb", ""},     {"ace-sample.accdb", ""},   {"jet4-shuffled-5k.mdb", ""},
    {"jet4-edge.mdb", ""},       {"jet4-empty.mdb", "Invalid index"},
    {"jet4-notables.mdb", "no such table"},
};

void PrintTo(const Fixture& fixture, std::ostream* os) { *os << fixture.file; }

class SameAsTwin : public JetImportTest, public testing::WithParamInterface<std::tuple<Fixture, int>> {};

TEST_P(SameAsTwin, TreeAndCountEqualTheTwins)
{
    const auto& [fixture, selection] = GetParam();
    const Outcome twin = Load(TwinOf(fixture.file), selection);
    const Outcome jet = Load((kFixtures / fixture.file).string(), selection);

    EXPECT_EQ(jet.error, twin.error);
    EXPECT_EQ(jet.tree, twin.tree);
    EXPECT_EQ(jet.count, twin.count);
    if (*fixture.expectedError) {
        EXPECT_NE(jet.error.find(fixture.expectedError), std::string::npos) << jet.error;
    } else {
        EXPECT_EQ(jet.error, "");
        EXPECT_NE(jet.tree, "");
    }
}

std::string CaseName(const testing::TestParamInfo<std::tuple<Fixture, int>>& param)
{
    std::string name = std::get<0>(param.param).file;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name + "_selection" + std::to_string(std::get<1>(param.param));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SameAsTwin, testing::Combine(testing::ValuesIn(kFixtureFiles), testing::Range(0, 8)),
                         CaseName);

// Types, NULLs, texts and indexes of every table, the columns no loader
// reads included; the file stays as it was and nothing appears beside it.
TEST_F(JetImportTest, CopyEqualsTheTwinCellByCell)
{
    for (const Fixture& fixture : kFixtureFiles) {
        SCOPED_TRACE(fixture.file);
        ScratchDir dir;
        const fs::path path = dir.Path() / fixture.file;
        fs::copy_file(kFixtures / fixture.file, path);
        const std::string before = ReadBytes(path);

        EXPECT_EQ(ContentsOf(path.string()), ContentsOf(TwinOf(fixture.file)));

        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{fixture.file});
    }
}

// The reader's own settings come from the environment; none of them may
// change what is read: a search path with empty entries, another text
// encoding, debug output. The file is named relative to the directory.
TEST_F(JetImportTest, ReaderSettingsInTheEnvironmentChangeNothing)
{
    const std::string expected = ContentsOf(TwinOf("jet4-edge.mdb"));
    ScratchDir dir;
    fs::copy_file(kFixtures / "jet4-edge.mdb", dir.Path() / "menu.mdb");
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.Path());
    ::setenv("MDBPATH", "::", 1);
    ::setenv("MDBICONV", "ISO-8859-1", 1);
    ::setenv("MDBOPTS", "debug_row:debug_props:debug_usage", 1);
    std::string actual;
    try {
        actual = ContentsOf("menu.mdb");
    } catch (const std::exception& e) {
        actual = e.what();
    }
    ::unsetenv("MDBPATH");
    ::unsetenv("MDBICONV");
    ::unsetenv("MDBOPTS");
    fs::current_path(cwd);
    EXPECT_EQ(actual, expected);
}

// ---------------------------------------------------------------------------

std::string Garbage(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xff);
    return bytes;
}

constexpr size_t kPage = 4096;

std::string OverwritePages(std::string file, const std::function<bool(size_t page, const std::string&)>& which)
{
    const std::string original = file;
    for (size_t page = 1; page < file.size() / kPage; ++page)
        if (which(page, original))
            file.replace(page * kPage, kPage, Garbage(kPage, static_cast<unsigned>(page)));
    return file;
}

// Points the page map of the table defined on the page at an empty row: a
// second row on the map's page that starts where the first one does. Jet 4
// keeps the map's page and row at offset 55 of a table definition and a data
// page's row offsets from offset 14.
std::string EmptyPageMap(std::string file, size_t tablePage)
{
    const size_t pointer = tablePage * kPage + 55;
    const size_t mapPage = static_cast<unsigned char>(file[pointer + 1])
        | static_cast<size_t>(static_cast<unsigned char>(file[pointer + 2])) << 8;
    file[pointer] = 1;
    const size_t offsets = mapPage * kPage + 14;
    file.replace(offsets + 2, 2, file.substr(offsets, 2));
    return file;
}

struct Damage {
    const char* name;
    std::function<std::string(const std::string& sample)> make;
    const char* expected;
};

const Damage kDamage[] = {
    {"empty file", [](const std::string&) { return std::string(); }, "the file is empty"},
    {"plain text", [](const std::string&) { return std::string("MENU_ID,NAME\n1,File\n"); },
     "not a menu database (neither SQLite nor Access)"},
    {"SQLite header, nothing after",
     [](const std::string&) { return std::string("SQLite format 3", 16) + Garbage(4096, 1); }, "not a database"},
    {"Access header, unknown version",
     [](const std::string& sample) {
         std::string file = sample;
         file[0x14] = 0x40;
         return file;
     },
     "unsupported Access file version 64"},
    {"truncated inside a page", [](const std::string& sample) { return sample.substr(0, 20 * kPage + 1000); },
     "is not a whole number of 4096-byte pages"},
    {"truncated at a page boundary",
     [](const std::string& sample) { return sample.substr(0, sample.size() / kPage / 2 * kPage); },
     "the Access file is damaged"},
    {"catalog page overwritten",
     [](const std::string& sample) { return OverwritePages(sample, [](size_t page, auto&) { return page == 2; }); },
     "the Access file is damaged"},
    // The reader would crash on these (a page map it does not have).
    {"catalog's page map empty", [](const std::string& sample) { return EmptyPageMap(sample, 2); },
     "the Access file is damaged"},
    {"MENU's page map empty (MENU is defined on page 24)",
     [](const std::string& sample) { return EmptyPageMap(sample, 24); }, "the Access file is damaged"},
    {"data pages overwritten",
     [](const std::string& sample) {
         return OverwritePages(sample, [](size_t page, const std::string& file) { return file[page * kPage] == 0x01; });
     },
     "the Access file is damaged"},
    {"every page but the header overwritten",
     [](const std::string& sample) { return OverwritePages(sample, [](size_t, auto&) { return true; }); },
     "the Access file is damaged"},
};

TEST_F(JetImportTest, DamagedFilesEndInAClearErrorQuickly)
{
    const std::string sample = ReadBytes(kFixtures / "jet4-sample.mdb");
    for (const Damage& damage : kDamage) {
        SCOPED_TRACE(damage.name);
        ScratchDir dir;
        const fs::path path = dir.Path() / "menu.mdb";
        WriteBytes(path, damage.make(sample));

        const auto start = std::chrono::steady_clock::now();
        std::string error;
        try {
            Connection(path.string()).Open();
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_NE(error.find("Cannot open database '" + path.string() + "': "), std::string::npos) << error;
        EXPECT_NE(error.find(damage.expected), std::string::npos) << error;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"menu.mdb"});
    }
}

// The reader itself stands in for one that loops or crashes on a file: the
// caller must get an error within the time limit, and no process is left.
struct ReaderFailure {
    const char* name;
    const char* script; // %PID% is replaced by a file for the script's pid
    const char* expected;
};

const ReaderFailure kReaderFailures[] = {
    {"hangs with its output open", "echo $$ > %PID%; exec sleep 60", "took longer than 0.5 s"},
    {"hangs after closing its output", "echo $$ > %PID%; exec sleep 60 > /dev/null", "took longer than 0.5 s"},
    {"crashes", "echo $$ > %PID%; kill -SEGV $$", "stopped on signal 11"},
    {"exits without a word", "echo $$ > %PID%; exit 3", "failed (exit code 3) without saying why"},
    {"gives its reason", "echo $$ > %PID%; printf 'QJI1E\\005\\0\\0\\0\\0\\0\\0\\0oops!'; exit 1", "': oops!"},
};

TEST_F(JetImportTest, AReaderThatHangsOrCrashesEndsInAnError)
{
    SetAccessImportTimeLimit(std::chrono::milliseconds(500));
    const std::string file = (kFixtures / "jet4-sample.mdb").string();
    for (const ReaderFailure& failure : kReaderFailures) {
        SCOPED_TRACE(failure.name);
        ScratchDir dir;
        const fs::path pidFile = dir.Path() / "pid";
        std::string script = failure.script;
        script.replace(script.find("%PID%"), 5, pidFile.string());
        const fs::path reader = dir.Path() / "reader";
        WriteBytes(reader, "#!/bin/sh\n" + script + "\n");
        fs::permissions(reader, fs::perms::owner_all);
        SetAccessImportHelper(reader.string());

        const auto start = std::chrono::steady_clock::now();
        std::string error;
        try {
            Connection(file).Open();
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_NE(error.find("Cannot open database '" + file + "': "), std::string::npos) << error;
        EXPECT_NE(error.find(failure.expected), std::string::npos) << error;
        const pid_t pid = std::atoi(ReadBytes(pidFile).c_str());
        ASSERT_GT(pid, 0);
        EXPECT_NE(::kill(pid, 0), 0) << "the reader is still running";
    }
}

TEST_F(JetImportTest, AMissingReaderIsNamedInTheError)
{
    ScratchDir dir;
    SetAccessImportHelper((dir.Path() / "quorelly-jet-import").string());
    try {
        Connection((kFixtures / "jet4-sample.mdb").string()).Open();
        FAIL() << "opened without a reader";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot start the Access reader"), std::string::npos) << e.what();
    }
}

} // namespace

} // namespace quorelly
