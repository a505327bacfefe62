// Access menu files: each genuine fixture must load exactly like its SQLite
// twin, reading only the layout's table, and damaged files must end in a
// clear error, quickly.

#include "loaders/LoadContext.h"
#include "loaders/LoadStats.h"
#include "loaders/Loaders.h"
#include "menu_source/AddressSanitizer.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuCandidates.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/UniqueFd.h"
#include "menu_source/UserLayout.h"
#include "menu_source/access/AccessDatabase.h"
#include "menu_source/SourceErrors.h"
#include "menu_source/access/JetImport.h"
#include "menu_source/access/LittleEndian.h"
#include "menu_source/sqlite/SqliteDatabase.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tree_store/TreeDump.h"
#include "tree_store/TreeNodes.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <mdbtools.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quorelly {

namespace {

const fs::path kFixtures = QUORELLY_JET_FIXTURES;

// The names in a folder.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// The SQLite twin of a fixture, built from its SQL text once per run.
const std::string& TwinOf(const std::string& fixture)
{
    static TempDir dir;
    static std::map<std::string, std::string> twins;
    auto found = twins.find(fixture);
    if (found != twins.end())
        return found->second;
    const std::string sqlName = fs::path(fixture).replace_extension(".sql").string();
    const std::string path = (dir.Root() / (sqlName + "ite")).string();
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

Outcome Load(const std::string& path, const MenuLayout& layout, int method)
{
    Connection connection(path);
    TTreeNodes items;
    CountSink sink;
    LoadStats stats;
    LoadContext context{connection, items, sink, stats};
    Outcome outcome;
    try {
        RunLoad(DefaultLoaders(), layout, MethodAt(method - 1), context);
        outcome.tree = DumpTree(items);
        outcome.count = sink.count;
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

Outcome Load(const std::string& path, int selection)
{
    return Load(path, selection < 4 ? SimpleLayout : ComplexLayout, selection % 4 + 1);
}

// The rows of a statement, each cell with its storage class.
std::vector<std::string> Rows(sqlite3* db, const std::string& sql)
{
    std::vector<std::string> rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const int type = sqlite3_column_type(stmt, c);
            row.append("|").append(std::to_string(type)).append(":");
            if (type != SQLITE_NULL)
                row.append(static_cast<const char*>(sqlite3_column_blob(stmt, c)),
                           static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
        }
        rows.push_back(row + "\n");
    }
    sqlite3_finalize(stmt);
    return rows;
}

// Every table, index and cell, with its storage class: what the statements
// see of the database, whichever attached database holds each table.
std::string Contents(sqlite3* db)
{
    std::vector<std::string> schema;
    for (std::string name : Rows(db, "SELECT name FROM pragma_database_list WHERE name <> 'temp'")) {
        name = name.substr(3, name.size() - 4); // |3:name\n
        for (std::string& row : Rows(db, "SELECT type, name, tbl_name, sql FROM \"" + name + "\".sqlite_master"))
            schema.push_back(std::move(row));
    }
    std::sort(schema.begin(), schema.end());
    std::string out;
    for (const std::string& row : schema)
        out += row;
    for (const std::string& row : schema)
        if (row.starts_with("|3:table|3:")) {
            const std::string table = row.substr(11, row.find('|', 11) - 11);
            out += "table " + table + "\n";
            for (const std::string& cells : Rows(db, "SELECT * FROM \"" + table + "\" ORDER BY rowid"))
                out += cells;
        }
    return out;
}

// The database behind the connection, with the tables copied first when it
// is an Access file.
std::string ContentsOf(const std::string& path, const std::vector<std::string>& tables)
{
    Connection connection(path);
    connection.Open();
    if (auto* access = dynamic_cast<AccessDatabase*>(connection.Current())) {
        for (const std::string& table : tables)
            access->NeedTable(table);
        return Contents(access->Handle());
    }
    return Contents(dynamic_cast<SqliteDatabase&>(*connection.Current()).Handle());
}

// Opens the connection as a load of the layout does.
void OpenFor(Connection& connection, const MenuLayout& layout)
{
    connection.Open();
    connection.Prepare(layout);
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
    std::vector<std::string> tables;
};

const std::vector<std::string> kMenuTables{"MENU", "menu_tree"};

const Fixture kFixtureFiles[] = {
    {"jet4-sample.mdb", "", kMenuTables},
    {"ace-sample.accdb", "", kMenuTables},
    {"jet4-shuffled-5k.mdb", "", kMenuTables},
    {"jet4-edge.mdb", "", kMenuTables},
    {"jet4-empty.mdb", "Invalid index", kMenuTables},
    {"jet4-notables.mdb", "no such table", {"Customers"}},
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
// reads included, each table copied by a reader of its own into the same
// connection; the file stays as it was and nothing appears beside it.
TEST_F(JetImportTest, CopyEqualsTheTwinCellByCell)
{
    for (const Fixture& fixture : kFixtureFiles) {
        SCOPED_TRACE(fixture.file);
        TempDir dir;
        const fs::path path = dir.Root() / fixture.file;
        fs::copy_file(kFixtures / fixture.file, path);
        const std::string before = ReadBytes(path);

        EXPECT_EQ(ContentsOf(path.string(), fixture.tables), ContentsOf(TwinOf(fixture.file), {}));

        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_EQ(Names(dir.Root()), std::vector<std::string>{fixture.file});
    }
}

// The reader's own settings come from the environment; none of them may
// change what is read: a search path with empty entries, another text
// encoding, debug output. The file is named relative to the directory.
TEST_F(JetImportTest, ReaderSettingsInTheEnvironmentChangeNothing)
{
    const std::string expected = ContentsOf(TwinOf("jet4-edge.mdb"), {});
    TempDir dir;
    fs::copy_file(kFixtures / "jet4-edge.mdb", dir.Root() / "menu.mdb");
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.Root());
    ::setenv("MDBPATH", "::", 1);
    ::setenv("MDBICONV", "ISO-8859-1", 1);
    ::setenv("MDBOPTS", "debug_row:debug_props:debug_usage", 1);
    std::string actual;
    try {
        actual = ContentsOf("menu.mdb", kMenuTables);
    } catch (const std::exception& e) {
        actual = e.what();
    }
    ::unsetenv("MDBPATH");
    ::unsetenv("MDBICONV");
    ::unsetenv("MDBOPTS");
    fs::current_path(cwd);
    EXPECT_EQ(actual, expected);
}

// Only the layout's table is decoded, and only once on a connection: a file
// holds its menu beside any number of other tables.
TEST_F(JetImportTest, OnlyTheLayoutsTableIsRead)
{
    const Fixture calculated{"ace-calculated-columns.accdb", "", {"Table1"}};
    std::vector<Fixture> fixtures(std::begin(kFixtureFiles), std::end(kFixtureFiles));
    fixtures.push_back(calculated);
    for (const Fixture& fixture : fixtures)
        for (const auto& [first, second] :
             {std::pair{&SimpleLayout, &ComplexLayout}, std::pair{&ComplexLayout, &SimpleLayout}}) {
            SCOPED_TRACE(std::string(fixture.file) + ", " + std::string(first->Name) + " first");
            const auto held = [&](const MenuLayout& layout) {
                const bool found = std::find(fixture.tables.begin(), fixture.tables.end(), layout.Table)
                    != fixture.tables.end();
                return found ? std::vector<std::string>{std::string(layout.Table)} : std::vector<std::string>{};
            };
            Connection connection((kFixtures / fixture.file).string());
            OpenFor(connection, *first);
            const auto& access = dynamic_cast<const AccessDatabase&>(*connection.Current());
            EXPECT_EQ(access.TablesRead(), held(*first));

            std::vector<std::string> both = held(*first);
            for (const std::string& table : held(*second))
                both.push_back(table);
            connection.Prepare(*second);
            connection.Prepare(*first);
            connection.Prepare(*second);
            EXPECT_EQ(access.TablesRead(), both);
        }
}

// The load frame asks for the table: method 1 on the simple layout keeps the
// connection, and its copy, across loads; a load of the other layout on it
// adds that layout's table.
// A table named by the user is copied as the built-in ones are, and read
// through statements with its names quoted.
TEST_F(JetImportTest, AUserTableIsCopiedAndLoadsAsTheBuiltInOne)
{
    const std::string path = (kFixtures / "jet4-sample.mdb").string();
    const Connection quoting(path);
    const MenuLayout layout =
        quoting.UserLayout({"menu_tree", "menu_id", "parent_id", "menu_caption", "", TopLevel::Zero});
    EXPECT_NE(layout.TopLevelSQL.find("\"menu_tree\""), std::string::npos) << layout.TopLevelSQL;
    for (int method = 1; method <= 4; ++method) {
        const Outcome outcome = Load(path, layout, method);
        EXPECT_EQ(outcome.error, "") << method;
        EXPECT_EQ(outcome.tree, Load(TwinOf("jet4-sample.mdb"), ComplexLayout, method).tree) << method;
    }
}

TEST_F(JetImportTest, AKeptConnectionKeepsItsCopy)
{
    const std::string path = (kFixtures / "jet4-sample.mdb").string();
    Connection connection(path);
    TTreeNodes items;
    CountSink sink;
    LoadStats stats;
    LoadContext context{connection, items, sink, stats};
    const auto tablesRead = [&] { return dynamic_cast<const AccessDatabase&>(*connection.Current()).TablesRead(); };

    RunLoad(DefaultLoaders(), MenuType::Simple, Method::One, context);
    RunLoad(DefaultLoaders(), MenuType::Simple, Method::One, context);
    EXPECT_EQ(connection.OpenCount(), 1);
    EXPECT_EQ(tablesRead(), std::vector<std::string>{"MENU"});
    EXPECT_EQ(DumpTree(items), Load(TwinOf("jet4-sample.mdb"), SimpleLayout, 1).tree);

    RunLoad(DefaultLoaders(), MenuType::Complex, Method::Two, context);
    EXPECT_EQ(DumpTree(items), Load(TwinOf("jet4-sample.mdb"), ComplexLayout, 2).tree);
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(connection.OpenCount(), 1);
}

// A genuine file whose catalog counts 3 rows in a table of 4, and no menu:
// the table is never read for a load, and read whole when asked for.
TEST_F(JetImportTest, AStaleRowCountIsNoDamage)
{
    const std::string path = (kFixtures / "ace-calculated-columns.accdb").string();
    for (int selection = 0; selection < 8; ++selection) {
        SCOPED_TRACE(selection);
        EXPECT_EQ(Load(path, selection).error, selection < 4 ? "no such table: MENU" : "no such table: menu_tree");
    }
    Connection connection(path);
    connection.Open();
    auto& access = dynamic_cast<AccessDatabase&>(*connection.Current());
    access.NeedTable("TABLE1");
    EXPECT_EQ(access.TablesRead(), std::vector<std::string>{"Table1"});
    EXPECT_EQ(Rows(access.Handle(), "SELECT ID, FirstName, LastName, City FROM table1 ORDER BY rowid"),
              (std::vector<std::string>{"|1:1|3:Bruce|3:Wayne|3:Gotham\n", "|1:2|3:Bart|3:Simpson|3:Springfield\n",
                                        "|1:3|3:John|3:Doe|3:Nowhere\n", "|1:4|3:Test|3:User|3:Hockessin\n"}));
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

// Damage confined to one table. The reader's own catalog says where a table's
// definition lives; its data pages name that page.

constexpr size_t kRowCountOffset = 12;   // on a Jet 4 data page
constexpr size_t kStoredRowsOffset = 16; // on a Jet 4 table definition page

uint32_t DefinitionPage(const fs::path& file, const std::string& table)
{
    MdbHandle* mdb = mdb_open(file.c_str(), MDB_NOFLAGS);
    if (!mdb)
        throw std::runtime_error("cannot open " + file.string());
    uint32_t page = 0;
    if (mdb_read_catalog(mdb, MDB_TABLE))
        for (unsigned i = 0; i < mdb->num_catalog; ++i) {
            const auto* entry = static_cast<const MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
            if (entry->object_type == MDB_TABLE && table == entry->object_name)
                page = static_cast<uint32_t>(entry->table_pg);
        }
    mdb_close(mdb);
    if (page == 0)
        throw std::runtime_error("no table " + table + " in " + file.string());
    return page;
}

uint32_t Get32(const std::string& bytes, size_t at)
{
    return static_cast<uint32_t>(LittleEndian(reinterpret_cast<const unsigned char*>(bytes.data()) + at, 4));
}

void SetLittleEndian(std::string& bytes, size_t at, int count, uint32_t value)
{
    for (int i = 0; i < count; ++i, value >>= 8)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>(value & 0xff);
}

std::vector<size_t> DataPages(const std::string& file, uint32_t definition)
{
    std::vector<size_t> pages;
    for (size_t page = 1; page < file.size() / kPage; ++page)
        if (file[page * kPage] == 0x01 && Get32(file, page * kPage + 4) == definition)
            pages.push_back(page);
    return pages;
}

struct TableDamage {
    const char* name;
    std::function<void(std::string& file, size_t page)> apply; // to each of the table's data pages
    const char* expected;                                      // after "the Access file is damaged: "
};

const TableDamage kTableDamage[] = {
    {"data pages overwritten with noise",
     [](std::string& file, size_t page) {
         file.replace(page * kPage, kPage, Garbage(kPage, static_cast<unsigned>(page)));
     },
     "a data page of table '%T' is not a page at all"},
    {"row offsets past the end of the page",
     [](std::string& file, size_t page) {
         const size_t rows = static_cast<unsigned char>(file[page * kPage + kRowCountOffset]);
         for (size_t row = 0; row < rows; ++row)
             SetLittleEndian(file, page * kPage + kRowCountOffset + 2 + 2 * row, 2, 0x1ff0);
     },
     "a row of table '%T' lies outside its page"},
    {"more rows than a page can hold",
     [](std::string& file, size_t page) { SetLittleEndian(file, page * kPage + kRowCountOffset, 2, 0x7fff); },
     "a data page of table '%T' lists more rows than it can hold"},
};

// A damaged table fails only the loads that read it; every method on the
// other layout loads its menu exactly as from the twin.
TEST_F(JetImportTest, DamageToAnotherTableLeavesTheMenuReadable)
{
    const std::string original = ReadBytes(kFixtures / "jet4-sample.mdb");
    for (const TableDamage& damage : kTableDamage)
        for (const MenuLayout* damaged : {&SimpleLayout, &ComplexLayout}) {
            const std::string table(damaged->Table);
            SCOPED_TRACE(std::string(damage.name) + " in " + table);
            TempDir dir;
            const fs::path path = dir.Root() / "menu.mdb";
            std::string file = original;
            const std::vector<size_t> pages = DataPages(file, DefinitionPage(kFixtures / "jet4-sample.mdb", table));
            ASSERT_FALSE(pages.empty());
            for (const size_t page : pages)
                damage.apply(file, page);
            WriteBytes(path, file);
            std::string expected = damage.expected;
            expected.replace(expected.find("%T"), 2, table);

            for (const MenuLayout* layout : {&SimpleLayout, &ComplexLayout})
                for (int method = 1; method <= 4; ++method) {
                    SCOPED_TRACE(std::string(layout->Name) + " method " + std::to_string(method));
                    const Outcome outcome = Load(path.string(), *layout, method);
                    if (layout == damaged) {
                        EXPECT_EQ(outcome.error, "Cannot open database '" + path.string()
                                                     + "': the Access file is damaged: " + expected);
                    } else {
                        EXPECT_EQ(outcome.error, "");
                        EXPECT_EQ(outcome.tree, Load(TwinOf("jet4-sample.mdb"), *layout, method).tree);
                    }
                }
        }
}

// The tables that look like menus come from the catalog and the tables'
// definitions alone: with every data page of both menu tables overwritten,
// both are still found, while a load of either fails on its pages.
TEST_F(JetImportTest, TheMenuTablesAreFoundWithoutDecodingARow)
{
    const std::string original = ReadBytes(kFixtures / "jet4-sample.mdb");
    std::string file = original;
    for (const MenuLayout* layout : {&SimpleLayout, &ComplexLayout})
        for (const size_t page : DataPages(file, DefinitionPage(kFixtures / "jet4-sample.mdb", layout->Table)))
            file.replace(page * kPage, kPage, Garbage(kPage, static_cast<unsigned>(page)));
    TempDir dir;
    const fs::path path = dir.Root() / "menu.mdb";
    WriteBytes(path, file);

    Connection connection(path.string());
    std::vector<std::string> found;
    for (const UserLayoutNames& names : MenuCandidates(connection.Tables()))
        found.push_back(LayoutOptions(names));
    EXPECT_EQ(found, (std::vector<std::string>{
                         "--table MENU --id MENU_ID --parent PARENT_MENU_ID --text NAME --order SEQNO --top-level zero",
                         "--table menu_tree --id menu_id --parent parent_id --text menu_caption --top-level zero"}));
    EXPECT_TRUE(dynamic_cast<const AccessDatabase&>(*connection.Current()).TablesRead().empty());
    EXPECT_NE(Load(path.string(), SimpleLayout, 1).error, "");
    EXPECT_NE(Load(path.string(), ComplexLayout, 1).error, "");

    // A file without a menu: its tables, and no candidate.
    Connection other((kFixtures / "jet4-notables.mdb").string());
    const TableCatalog catalog = other.Tables();
    ASSERT_EQ(catalog.size(), 1u);
    EXPECT_EQ(catalog[0].name, "Customers");
    EXPECT_EQ(catalog[0].columns.size(), 4u);
    EXPECT_TRUE(MenuCandidates(catalog).empty());
}

// The row count a table's definition stores is bookkeeping: whatever it
// says, the rows on the table's pages are the table.
TEST_F(JetImportTest, TheStoredRowCountChangesNothing)
{
    const std::string original = ReadBytes(kFixtures / "jet4-sample.mdb");
    const size_t at = DefinitionPage(kFixtures / "jet4-sample.mdb", "MENU") * kPage + kStoredRowsOffset;
    ASSERT_EQ(Get32(original, at), 298u);
    const std::string expected = Load(TwinOf("jet4-sample.mdb"), SimpleLayout, 4).tree;
    for (const uint32_t stored : {0u, 3u, 297u, 299u, 1000000u, 0xffffffffu}) {
        SCOPED_TRACE(stored);
        TempDir dir;
        const fs::path path = dir.Root() / "menu.mdb";
        std::string file = original;
        SetLittleEndian(file, at, 4, stored);
        WriteBytes(path, file);
        const Outcome outcome = Load(path.string(), SimpleLayout, 4);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.tree, expected);
    }
}

// ---------------------------------------------------------------------------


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
    {"its first page alone", [](const std::string& sample) { return sample.substr(0, kPage); },
     "it is 4096 bytes long, shorter than the 8192 bytes of its first two pages"},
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
        TempDir dir;
        const fs::path path = dir.Root() / "menu.mdb";
        WriteBytes(path, damage.make(sample));

        const auto start = std::chrono::steady_clock::now();
        std::string error;
        try {
            Connection connection(path.string());
            OpenFor(connection, SimpleLayout);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_NE(error.find("Cannot open database '" + path.string() + "': "), std::string::npos) << error;
        EXPECT_NE(error.find(damage.expected), std::string::npos) << error;
        EXPECT_EQ(Names(dir.Root()), std::vector<std::string>{"menu.mdb"});
    }
}

// A file cut short at every page: before its checks (which a whole number
// of pages passes), or after them, before the reader maps it. The reader
// reads only the pages it needs, so it may still make the exact copy;
// otherwise a clear error, never a copy short of rows. (Cut short once
// mapped, the reader ends on SIGBUS, and the connection reads again.)
TEST_F(JetImportTest, AFileCutShortEndsInTheExactCopyOrAClearError)
{
    const std::string sample = ReadBytes(kFixtures / "jet4-sample.mdb");
    TempDir dir;
    const fs::path path = dir.Root() / "menu.mdb";
    int copies = 0;
    int errors = 0;
    // One table at a time, as a load copies them.
    for (const std::string& table : kMenuTables) {
        WriteBytes(path, sample);
        const AccessCopy exact = ImportAccessTables(CheckAccessFile(path.string()), {table});
        ASSERT_EQ(exact.tablesRead, std::vector<std::string>{table});
        for (const bool afterChecks : {false, true})
            for (size_t pages = 1; pages < sample.size() / kPage; ++pages) {
                SCOPED_TRACE(table + ", " + std::to_string(pages) + " pages left " + (afterChecks ? "after" : "before")
                             + " the checks");
                WriteBytes(path, afterChecks ? sample : sample.substr(0, pages * kPage));
                try {
                    AccessFile file = CheckAccessFile(path.string());
                    const UniqueFd held(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
                    ASSERT_GE(held.Get(), 0);
                    file.fd = held.Get();
                    fs::resize_file(path, pages * kPage);
                    const AccessCopy copy = ImportAccessTables(file, {table});
                    EXPECT_EQ(copy.tablesRead, exact.tablesRead);
                    EXPECT_TRUE(copy.image == exact.image) << "a copy that differs from the whole file's";
                    ++copies;
                } catch (const std::runtime_error& e) {
                    const std::string error = e.what();
                    EXPECT_EQ(error.rfind("Cannot open database '" + path.string() + "': the Access file is damaged",
                                          0),
                              0u)
                        << error;
                    EXPECT_EQ(KindOf(e), ErrorKind::DamagedFile) << error;
                    ++errors;
                }
                EXPECT_EQ(Names(dir.Root()), std::vector<std::string>{"menu.mdb"});
            }
    }
    std::cout << copies << " exact copies, " << errors << " clear errors\n";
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
    {"is killed by its system-call filter", "echo $$ > %PID%; kill -SYS $$",
     "': the Access file is damaged: the Access reader was stopped for trying something a reader never needs"},
    {"exits without a word", "echo $$ > %PID%; exit 3", "failed (exit code 3) without saying why"},
    {"gives its reason", "echo $$ > %PID%; printf 'QJI1E\\005\\0\\0\\0\\0\\0\\0\\0oops!'; exit 1", "': oops!"},
    {"leaves out the tables it read", "echo $$ > %PID%; printf 'QJI1D\\0\\0\\0\\0\\0\\0\\0\\0'; exit 0",
     "failed (exit code 0) without saying why"},
    {"cuts a frame short", "echo $$ > %PID%; printf 'QJI1T\\005\\0\\0\\0\\0\\0\\0\\0MENU'; exit 0",
     "failed (exit code 0) without saying why"},
};

TEST_F(JetImportTest, AReaderThatHangsOrCrashesEndsInAnError)
{
    SetAccessImportTimeLimit(std::chrono::milliseconds(500));
    const std::string file = (kFixtures / "jet4-sample.mdb").string();
    for (const ReaderFailure& failure : kReaderFailures) {
        SCOPED_TRACE(failure.name);
        TempDir dir;
        const fs::path pidFile = dir.Root() / "pid";
        std::string script = failure.script;
        script.replace(script.find("%PID%"), 5, pidFile.string());
        const fs::path reader = dir.Root() / "reader";
        WriteBytes(reader, "#!/bin/sh\n" + script + "\n");
        fs::permissions(reader, fs::perms::owner_all);
        SetAccessImportHelper(reader.string());

        const auto start = std::chrono::steady_clock::now();
        std::string error;
        try {
            Connection connection(file);
            OpenFor(connection, SimpleLayout);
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

// Found by fuzzing: the definition of MENU claims four billion indexes, which
// the reader would allocate one by one for seconds and gigabytes. A short
// time limit turns a relapse into a different error.
TEST_F(JetImportTest, ImpossibleCountsInATableDefinitionAreRefusedAtOnce)
{
    SetAccessImportTimeLimit(std::chrono::milliseconds(2000));
    const std::string path = (kFixtures / "hostile-index-storm.mdb").string();
    const std::string damaged = "Cannot open database '" + path + "': the Access file is damaged: ";
    for (int method = 1; method <= 4; ++method) {
        SCOPED_TRACE(method);
        EXPECT_EQ(Load(path, SimpleLayout, method).error,
                  damaged + "the definition of table 'MENU' claims 4 columns, 4294967295 indexes and 2 index entries, "
                            "more than its 4096 bytes can hold");
        EXPECT_EQ(Load(path, ComplexLayout, method).error, damaged + "table 'menu_tree' cannot be read");
    }
}

// ---------------------------------------------------------------------------

#define QUORELLY_LOCKED_DOWN (!QUORELLY_ADDRESS_SANITIZER)

struct ProbeResult {
    std::string out;
    int status = 0;
};

// The helper's test entry: it locks down as for a file, then tries each action.
ProbeResult Probe(const std::vector<std::string>& actions)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 2);
        std::vector<std::string> args{QUORELLY_JET_IMPORT_HELPER, "--probe-lockdown"};
        args.insert(args.end(), actions.begin(), actions.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    ProbeResult result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        result.out.append(buffer, static_cast<size_t>(got));
    ::close(fds[0]);
    ::waitpid(pid, &result.status, 0);
    return result;
}

// Files too short to name their version are taken for Jet 3 by the reader:
// it must find the Jet 3 text conversion loaded before the lock.
TEST_F(JetImportTest, TheLockedDownReaderOnAFileTooShortToNameItsVersionEndsInAnError)
{
    const TempDir dir;
    for (const size_t size : {size_t{1}, size_t{0x14}}) {
        const std::string path = dir.Path("short.mdb");
        WriteBytes(path, std::string(size, '\0'));
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(QUORELLY_JET_IMPORT_HELPER, QUORELLY_JET_IMPORT_HELPER, path.c_str(), "MENU", "menu_tree",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << size << " bytes, status " << status;
    }
}

// Each forbidden thing, tried first, ends the helper on the spot.
TEST_F(JetImportTest, TheLockedDownReaderIsKilledAtItsFirstForbiddenStep)
{
    if (!QUORELLY_LOCKED_DOWN)
        GTEST_SKIP() << "the helper does not lock itself down under the address sanitizer";
    const std::vector<std::string> forbidden{"open", "socket", "exec"};
    for (size_t first = 0; first < forbidden.size(); ++first) {
        std::vector<std::string> actions{forbidden[first]};
        for (size_t other = 0; other < forbidden.size(); ++other)
            if (other != first)
                actions.push_back(forbidden[other]);
        SCOPED_TRACE(forbidden[first]);
        const ProbeResult result = Probe(actions);
        EXPECT_EQ(result.out, "trying " + forbidden[first] + "\n");
        EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGSYS) << result.status;
    }
}

// Through the program: a real kill by the filter, and the memory limit, each
// named in the error.
TEST_F(JetImportTest, TheReadersLimitsAreNamedInTheError)
{
    if (!QUORELLY_LOCKED_DOWN)
        GTEST_SKIP() << "the helper sets no limit and no lock under the address sanitizer";
    const std::string file = (kFixtures / "jet4-sample.mdb").string();
    const struct {
        const char* action;
        const char* expected;
    } cases[] = {
        {"socket", "': the Access file is damaged: the Access reader was stopped for trying something a reader never needs"},
        {"memory", "': the Access reader reached its memory limit of 256 MB; the file is probably damaged"},
    };
    for (const auto& probe : cases) {
        SCOPED_TRACE(probe.action);
        TempDir dir;
        const fs::path reader = dir.Root() / "reader";
        WriteBytes(reader, std::string("#!/bin/sh\nexec '") + QUORELLY_JET_IMPORT_HELPER + "' --probe-lockdown "
                               + probe.action + "\n");
        fs::permissions(reader, fs::perms::owner_all);
        SetAccessImportHelper(reader.string());
        std::string error;
        try {
            Connection connection(file);
            OpenFor(connection, SimpleLayout);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "Cannot open database '" + file + probe.expected);
    }
}

TEST_F(JetImportTest, AMissingReaderIsNamedInTheError)
{
    TempDir dir;
    SetAccessImportHelper((dir.Root() / "quorelly-jet-import").string());
    try {
        Connection connection((kFixtures / "jet4-sample.mdb").string());
        OpenFor(connection, SimpleLayout);
        FAIL() << "opened without a reader";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot start the Access reader"), std::string::npos) << e.what();
    }
}

} // namespace

} // namespace quorelly
