// The ODBC source through real drivers and the suite's own driver list: the
// SQLite driver on SQLite files, the PostgreSQL and MariaDB drivers on the
// suite's servers.
// Every load must give what the native source gives on the same data.
#include "loaders/Loaders.h"
#include "menu_source/AddressSanitizer.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuCandidates.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"
#include "menu_source/UserLayout.h"
#include "menu_source/odbc/OdbcConnString.h"
#include "menu_source/odbc/OdbcDatabase.h"
#include "menu_source/odbc/OdbcQuery.h"
#include "tests/support/CutConnections.h"
#include "tests/support/Failure.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/MariaTestServer.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/StallMessage.h"
#include "tests/support/StalledBackend.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#if QUORELLY_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>

namespace quorelly {

namespace {

const MenuLayout* const kLayouts[] = {&SimpleLayout, &ComplexLayout};

// The driver list and data sources of this suite, in a folder of its own;
// the system's ODBC files are neither read nor written.
class OdbcFiles : public testing::Environment {
public:
    void SetUp() override
    {
        dir_ = std::make_unique<TempDir>();
        Write("odbcinst.ini", "[Quorelly SQLite]\nDriver=libsqlite3odbc.so\n\n"
                              "[Quorelly PostgreSQL]\nDriver=psqlodbcw.so\n\n"
                              "[Quorelly MariaDB]\nDriver=libmaodbc.so\n");
        Write("odbc.ini", "[menus]\nDriver=Quorelly SQLite\nDatabase=" + DsnFile() + "\n");
        ::setenv("ODBCSYSINI", dir_->Dir().c_str(), 1);
        ::setenv("ODBCINI", dir_->Path("odbc.ini").c_str(), 1);
    }
    void TearDown() override { dir_.reset(); }

    // The SQLite file the data source "menus" names.
    static std::string DsnFile() { return dir_->Path("dsn.db"); }

private:
    static void Write(const std::string& name, const std::string& text) { std::ofstream(dir_->Path(name)) << text; }
    static inline std::unique_ptr<TempDir> dir_;
};

const testing::Environment* const kFiles = testing::AddGlobalTestEnvironment(new OdbcFiles);

// The data source that reads the test database through ODBC.
std::string OdbcSource(const TestDb& db, const std::string& extra = "")
{
    if (db.Schema().empty())
        return "odbc:Driver=Quorelly SQLite;Database=" + db.Path() + extra;
    if (db.Path().rfind("mariadb:", 0) == 0) {
        const MariaTestServer& server = MariaTestServer::Shared();
        return "odbc:Driver={Quorelly MariaDB};Socket=" + server.Socket() + ";Database=" + db.Schema()
               + ";UID=menu_reader;PWD={" + server.readerPassword + "};CHARSET=utf8mb4" + extra;
    }
    const PgTestServer& server = PgTestServer::Shared();
    return "odbc:Driver={Quorelly PostgreSQL};Servername=" + server.dir + ";Port=" + std::to_string(server.port)
           + ";Database=postgres;UID=menu_reader;pqopt={options=-csearch_path=" + db.Schema() + "}" + extra;
}

std::string ErrorOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Every selection of layout and method gives the same tree and count as the
// native source.
void ExpectSameLoads(const TestDb& db, const std::string& name)
{
    for (const MenuLayout* layout : kLayouts)
        for (int method = 1; method <= 4; ++method) {
            LoadRunner native(db.Path());
            LoadRunner odbc(OdbcSource(db));
            std::string nativeTree, nativeError, odbcTree, odbcError;
            nativeError = ErrorOf([&] { nativeTree = native.Load(method, *layout); });
            odbcError = ErrorOf([&] { odbcTree = odbc.Load(method, *layout); });
            EXPECT_EQ(odbcTree, nativeTree) << name << " " << layout->Name << " " << method;
            EXPECT_EQ(odbcError, nativeError) << name << " " << layout->Name << " " << method;
            EXPECT_EQ(odbc.count, native.count) << name << " " << layout->Name << " " << method;
            EXPECT_EQ(odbc.stats.queries, native.stats.queries) << name << " " << layout->Name << " " << method;
        }
}

std::vector<MenuRow> Shuffled(std::vector<MenuRow> rows, unsigned seed)
{
    std::mt19937 random(seed);
    std::shuffle(rows.begin(), rows.end(), random);
    return rows;
}

// Small random menus: unique ids, parents anywhere (missing, negative,
// NULL, itself), NULL and non-ASCII texts, in random physical order.
std::vector<MenuRow> RandomRows(unsigned seed)
{
    std::mt19937 random(seed);
    const int items = 1 + static_cast<int>(random() % 60);
    const char* const texts[] = {"Datei", "Grüße", "日本語", "", "Ελληνικά", "a;b={c}"};
    std::vector<MenuRow> rows;
    for (int id = 1; id <= items; ++id) {
        MenuRow row{id, static_cast<long long>(random() % static_cast<unsigned>(id)), std::string(texts[random() % 6])};
        switch (random() % 12) {
        case 0: row.parent = std::nullopt; break;
        case 1: row.parent = -1; break;
        case 2: row.parent = items + 5; break;
        case 3: row.parent = id; break;
        case 4: row.text = std::nullopt; break;
        default: break;
        }
        rows.push_back(row);
    }
    return Shuffled(rows, seed);
}

std::vector<MenuRow> CaseRows(int which)
{
    switch (which) {
    case 0: return {{3, 0, "C"}, {1, 0, "A"}, {2, 0, "B"}};
    case 1: return Shuffled(BalancedRows(400, 4), 1);
    case 2: return ChainRows(60);
    case 3:
        return {{1, 0, "A"}, {2, 1, "A1"}, {3, 50, "Orphan"}, {4, 3, "Orphan child"}, {5, -1, "Negative"},
                {6, std::nullopt, "Null parent"}, {7, 0, std::nullopt}, {9, 7, "Nine"}};
    case 4: return {{9, 0, "Nine"}, {7, 9, "Seven"}, {3, 7, "Three"}, {8, 9, "Eight"}};
    default: return {{0, 0, "Zero"}, {5, 0, "Five"}, {5, 5, "Five again"}, {6, 5, "Six"}};
    }
}

class OdbcLoads : public testing::TestWithParam<Backend> {};

TEST_P(OdbcLoads, TheCaseTableAndRandomMenusLoadAsTheNativeSourceLoadsThem)
{
    for (int which = 0; which < 6; ++which) {
        const TestDb db(CaseRows(which), GetParam());
        ExpectSameLoads(db, "case " + std::to_string(which));
    }
    // Each load on the server connects anew: fewer menus there.
    const unsigned menus = IsServer(GetParam()) ? 6 : 16;
    for (unsigned seed = 1; seed <= menus; ++seed) {
        const TestDb db(RandomRows(seed), GetParam());
        ExpectSameLoads(db, "random " + std::to_string(seed));
    }
}

TEST_P(OdbcLoads, LongNonAsciiAndOddTextsArriveWhole)
{
    // Long values among short ones, so that a block of rows holds both.
    std::string big;
    for (int i = 0; big.size() < (1u << 20); ++i)
        big += "Zeile " + std::to_string(i) + " – größer ";
    std::vector<MenuRow> rows;
    for (int id = 1; id <= 600; ++id)
        rows.push_back({id, id <= 3 ? 0 : 1 + id % 3, "Item " + std::to_string(id) + " ünïcödé"});
    rows[10].text = big;
    rows[11].text = std::string(1025, 'x');
    rows[300].text = std::string(5000, 'y') + "日本";
    rows[301].text = "";
    const TestDb db(rows, GetParam());
    ExpectSameLoads(db, "texts");

    LoadRunner run(OdbcSource(db));
    run.Load(2, ComplexLayout);
    int found = 0;
    for (const TTreeNode* n = run.items.GetFirstNode(); n; n = n->GetNext())
        found += n->Data().MenuText == big;
    EXPECT_EQ(found, 1);
}

// One long text in the middle of a block: a driver that cannot read it again
// at its row must neither lose the rows after it nor give another row's text.
TEST_P(OdbcLoads, ALongTextInsideABlockLosesNoRow)
{
    std::vector<MenuRow> rows;
    for (int id = 1; id <= 300; ++id)
        rows.push_back({id, 0, "Item " + std::to_string(id)});
    const std::string longText(3000, 'q');
    rows[99].text = longText;
    const TestDb db(rows, GetParam());
    for (int method = 1; method <= 4; ++method) {
        LoadRunner run(OdbcSource(db));
        run.Load(method, ComplexLayout);
        EXPECT_EQ(run.count, "300 menu items added.") << method;
        int found = 0;
        for (const TTreeNode* n = run.items.GetFirstNode(); n; n = n->GetNext())
            found += n->Data().MenuText == longText;
        EXPECT_EQ(found, 1) << method;
    }
}

TEST_P(OdbcLoads, TheSameTypedErrorsAsTheNativeSource)
{
    const char* const cases[] = {
        "CREATE TABLE menu_tree (menu_id text, parent_id integer, menu_caption text);"
        "INSERT INTO menu_tree VALUES ('one', 0, 'x');",
        "CREATE TABLE menu_tree (menu_id bigint, parent_id integer, menu_caption text);"
        "INSERT INTO menu_tree VALUES (4294967296, 0, 'x');",
        "CREATE TABLE menu_tree (menu_id integer, parent_id integer);"
        "INSERT INTO menu_tree VALUES (1, 0);",
        "CREATE TABLE menu_tree (menu_id float, parent_id integer, menu_caption text);"
        "INSERT INTO menu_tree VALUES (2.5, 0, 'x');",
        "CREATE TABLE menu_tree (menu_id integer, parent_id integer, menu_caption text);"
        "INSERT INTO menu_tree VALUES (2, 1, 'x');",
    };
    for (const char* sql : cases) {
        const TestDb db{std::string(sql), GetParam()};
        for (int method = 1; method <= 4; ++method) {
            LoadRunner native(db.Path());
            LoadRunner odbc(OdbcSource(db));
            const std::string expected = ErrorOf([&] { native.Load(method, ComplexLayout); });
            EXPECT_FALSE(expected.empty()) << sql;
            EXPECT_EQ(ErrorOf([&] { odbc.Load(method, ComplexLayout); }), expected) << sql << " " << method;
            EXPECT_EQ(odbc.items.UpdateCount(), 0);
            EXPECT_FALSE(odbc.connection.Connected());
        }
    }
}

// A database may take a quoted name it lacks for a string (SQLite does):
// the sibling order the statements name must be a column all the same.
TEST_P(OdbcLoads, AMenuWithoutItsOrderColumnFailsOnEveryMethod)
{
    const TestDb db{std::string("CREATE TABLE MENU (MENU_ID integer, PARENT_MENU_ID integer, NAME text);"
                                "INSERT INTO MENU VALUES (1, 0, 'a'), (2, 1, 'b');"),
                    GetParam()};
    for (int method = 1; method <= 4; ++method) {
        LoadRunner run(OdbcSource(db));
        std::string error = ErrorOf([&] { run.Load(method, SimpleLayout); });
        std::transform(error.begin(), error.end(), error.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_NE(error.find("seqno"), std::string::npos) << method << ": " << error;
        if (!IsServer(GetParam())) {
            EXPECT_EQ(error, "field 'seqno' not found") << method;
        }
        EXPECT_EQ(run.items.Count(), 0u) << method;
    }
}

TEST_P(OdbcLoads, AMissingTableGivesTheDriversDiagnostic)
{
    const TestDb db{std::string("CREATE TABLE other (x integer);"), GetParam()};
    LoadRunner run(OdbcSource(db));
    const Failure failure = FailureOf([&] { run.Load(1, ComplexLayout); });
    const std::string& error = failure.text;
    EXPECT_NE(error.find("menu_tree"), std::string::npos) << error;
    EXPECT_NE(error.find("(SQLSTATE "), std::string::npos) << error;
    // SQLite's driver gives every error the general state, HY000.
    EXPECT_EQ(failure.kind, IsServer(GetParam()) ? ErrorKind::NoSuchTable : ErrorKind::Other) << error;
}

TEST_P(OdbcLoads, MethodOneNestsOnADriverThatHoldsOneResult)
{
    const TestDb db(Shuffled(BalancedRows(300, 3), 7), GetParam());
    LoadRunner native(db.Path());
    const std::string expected = native.Load(1, SimpleLayout);
    LoadRunner odbc(OdbcSource(db));
    odbc.connection.Open();
    auto* database = dynamic_cast<OdbcDatabase*>(odbc.connection.Current());
    ASSERT_NE(database, nullptr);
    database->Session().SetMaxActive(1);
    // Method 1 on the simple layout keeps its connection: load twice.
    EXPECT_EQ(odbc.Load(1, SimpleLayout), expected);
    EXPECT_EQ(odbc.Load(1, SimpleLayout), expected);
    EXPECT_EQ(odbc.connection.OpenCount(), 1);

    // A second result opening takes the rest of the first into memory; the
    // first stays readable, also backwards.
    const std::unique_ptr<Query> first = odbc.connection.CreateQuery();
    first->SetSQL(std::string(ComplexLayout.AscendingSQL));
    first->Open();
    const std::unique_ptr<Query> second = odbc.connection.CreateQuery();
    second->SetSQL(std::string(ComplexLayout.TopLevelSQL));
    second->Open();
    int rows = 1;
    for (first->Next(); !first->Eof(); first->Next())
        ++rows;
    EXPECT_EQ(rows, 297);
    first->SetRecNo(2);
    EXPECT_FALSE(second->Eof());
    EXPECT_EQ(second->FieldByName("menu_id").AsInteger(), 1);
}

TEST_P(OdbcLoads, IdentifiersGoQuotedWithTheDriversCharacter)
{
    const TestDb db(CaseRows(0), GetParam());
    Connection connection(OdbcSource(db));
    connection.Open();
    const MenuLayout layout = connection.Statements(SimpleLayout);
    // PostgreSQL keeps bare names in lower case: quoted, they must be too.
    // The others keep them as written.
    const std::map<Backend, std::string> expected = {
        {SqliteBackend(), R"(SELECT * FROM "MENU" WHERE "PARENT_MENU_ID" = -7 ORDER BY "MENU_ID", "SEQNO")"},
        {PostgreSQLBackend(), R"(SELECT * FROM "menu" WHERE "parent_menu_id" = -7 ORDER BY "menu_id", "seqno")"},
        {MariaDBBackend(), "SELECT * FROM `MENU` WHERE `PARENT_MENU_ID` = -7 ORDER BY `MENU_ID`, `SEQNO`"},
    };
    EXPECT_EQ(layout.ChildrenSQL(-7), expected.at(GetParam()));
}

// A table of one's own with names that need quoting reaches the driver
// quoted with its character, exactly as written, and loads as natively.
TEST_P(OdbcLoads, AUserTableLoadsAsTheNativeSourceLoadsIt)
{
    const TestDb db(CaseRows(1), GetParam());
    const char quote = GetParam()->IdentifierQuote();
    const auto q = [quote](const std::string& name) { return quote + name + quote; };
    db.Exec("CREATE TABLE " + q("Nav Items") + " AS SELECT menu_id AS " + q("Item Id") + ", CASE WHEN parent_id = 0 "
            "THEN NULL ELSE parent_id END AS " + q("Up") + ", menu_caption AS " + q("Label") + " FROM menu_tree");
    const UserLayoutNames names{"Nav Items", "Item Id", "Up", "Label", "", TopLevel::Null};
    for (int method = 1; method <= 4; ++method) {
        LoadRunner native(db.Path());
        const MenuLayout nativeLayout = native.connection.UserLayout(names);
        LoadRunner odbc(OdbcSource(db));
        const MenuLayout odbcLayout =
            odbc.connection.UserLayout(names);
        EXPECT_EQ(odbc.Load(method, odbcLayout), native.Load(method, nativeLayout)) << method;
        EXPECT_EQ(odbc.count, "400 menu items added.") << method;
    }
}

// The recursive statement in the form of the database the driver names,
// through the driver's quoting: the native source's tree and count. MariaDB's
// driver cannot pass it: the load says so.
TEST_P(OdbcLoads, RecursiveReadsAsTheNativeSourceReads)
{
    {
        const TestDb db(CaseRows(0), GetParam());
        LoadRunner odbc(OdbcSource(db));
        const std::string missing = odbc.connection.TreeOrder(SimpleLayout).missing;
        const std::string dbms = dynamic_cast<const OdbcDatabase&>(*odbc.connection.Current()).Session().Features().dbms;
        if (dbms.find("MariaDB") != std::string::npos) {
            EXPECT_EQ(missing, "MariaDB's recursive statement does not pass through its ODBC driver");
            EXPECT_EQ(ErrorOf([&] { odbc.LoadInTreeOrder(SimpleLayout); }), "recursive: " + missing);
            return;
        }
        EXPECT_EQ(missing, "") << dbms;
    }
    for (int which = 0; which < 6; ++which) {
        const TestDb db(CaseRows(which), GetParam());
        for (const MenuLayout* layout : kLayouts) {
            LoadRunner native(db.Path());
            LoadRunner odbc(OdbcSource(db));
            EXPECT_EQ(odbc.LoadInTreeOrder(*layout), native.LoadInTreeOrder(*layout)) << which << " " << layout->Name;
            EXPECT_EQ(odbc.count, native.count) << which << " " << layout->Name;
            EXPECT_EQ(odbc.stats.unplaced, native.stats.unplaced) << which << " " << layout->Name;
        }
    }
    const TestDb db(CaseRows(1), GetParam());
    const char quote = GetParam()->IdentifierQuote();
    const auto q = [quote](const std::string& name) { return quote + name + quote; };
    db.Exec("CREATE TABLE " + q("Nav Items") + " AS SELECT menu_id AS " + q("Item Id") + ", parent_id AS " + q("Up")
            + ", menu_caption AS " + q("Label") + " FROM menu_tree");
    const UserLayoutNames names{"Nav Items", "Item Id", "Up", "Label", "", TopLevel::Zero};
    LoadRunner native(db.Path());
    LoadRunner odbc(OdbcSource(db));
    const MenuLayout odbcLayout = odbc.connection.UserLayout(names);
    EXPECT_EQ(odbc.LoadInTreeOrder(odbcLayout), native.LoadInTreeOrder(native.connection.UserLayout(names)));
    EXPECT_EQ(odbc.count, "400 menu items added.");
}

// The driver's catalog finds the menus the native catalog finds, with the
// same options but for the schema the driver names every table with; its
// options load the table through the driver.
TEST_P(OdbcLoads, TheDriversCatalogFindsTheMenusTheNativeOneFinds)
{
    const TestDb db(CaseRows(1), GetParam());
    db.Exec("CREATE TABLE nav_items (id integer PRIMARY KEY, parent_id integer, title varchar(40), position integer,"
            " FOREIGN KEY (parent_id) REFERENCES nav_items (id))");
    db.Exec("INSERT INTO nav_items VALUES (1, NULL, 'Home', 2), (2, NULL, 'About', 1), (3, 1, 'News', 1)");
    db.Exec("CREATE TABLE notes (body text)");
    // A menu in a second schema (PostgreSQL), which the native catalog
    // lists, or database (MariaDB), which it does not; on PostgreSQL one
    // beside the others the reader may not read.
    const TestDb app("CREATE TABLE tree (tree_id integer, parent_tree_id integer, caption text)", GetParam());
    const bool schemas = GetParam() == PostgreSQLBackend();
    if (schemas)
        db.Exec("CREATE TABLE menu_like (id integer, parent_id integer, title text);"
                "REVOKE SELECT ON menu_like FROM menu_reader");
    // The test's own tables only, named as the native catalog names them
    // (without the schema the search path finds): others share the server.
    const auto ownName = [&](std::string name) -> std::optional<std::string> {
        const std::string schema = db.Schema() + ".";
        if (schemas && name.rfind(schema, 0) == 0)
            name.erase(0, schema.size());
        if (name.find('.') == std::string::npos || (schemas && name.rfind(app.Schema() + ".", 0) == 0))
            return name;
        return std::nullopt;
    };
    const auto own = [&](const TableCatalog& catalog) {
        std::map<std::string, UserLayoutNames> found;
        for (UserLayoutNames names : MenuCandidates(catalog))
            if (const std::optional<std::string> name = ownName(names.table)) {
                names.table = *name;
                found.emplace(*name, names);
            }
        return found;
    };
    const auto readable = [&](const TableCatalog& catalog) {
        std::set<std::string> names;
        for (const CatalogTable& table : catalog)
            if (const std::optional<std::string> name = ownName(table.QualifiedName()); name && table.readable)
                names.insert(*name);
        return names;
    };
    Connection native(db.Path());
    const TableCatalog nativeCatalog = native.Tables();
    const std::map<std::string, UserLayoutNames> expected = own(nativeCatalog);
    Connection odbc(OdbcSource(db));
    const TableCatalog catalog = odbc.Tables();
    const std::map<std::string, UserLayoutNames> found = own(catalog);
    EXPECT_EQ(readable(catalog), readable(nativeCatalog));
    ASSERT_EQ(found.size(), schemas ? 4u : 3u);
    ASSERT_EQ(found.size(), expected.size());
    if (schemas) {
        EXPECT_EQ(found.count(app.Schema() + ".tree"), 1u);
        const auto unread = std::find_if(catalog.begin(), catalog.end(), [&](const CatalogTable& table) {
            return table.QualifiedName() == db.Schema() + ".menu_like";
        });
        ASSERT_NE(unread, catalog.end());
        EXPECT_FALSE(unread->readable);
    }
    // MariaDB's driver tells no foreign key here: the table goes by its names.
    const bool keys = GetParam() != MariaDBBackend();
    for (auto [table, names] : expected) {
        if (!keys)
            names.topLevel = TopLevel::Zero;
        EXPECT_EQ(LayoutOptions(found.at(table)), LayoutOptions(names));
    }

    UserLayoutNames nav = found.at("nav_items");
    for (const UserLayoutNames& names : MenuCandidates(catalog))
        if (names.table.ends_with("nav_items"))
            nav = names;
    nav.topLevel = TopLevel::Null;
    LoadRunner run(OdbcSource(db));
    EXPECT_EQ(run.Load(2, run.connection.UserLayout(nav)), "0\t2\t0\tAbout\n0\t1\t0\tHome\n1\t3\t1\tNews\n");
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcLoads, testing::Values(SqliteBackend(), PostgreSQLBackend(), MariaDBBackend()),
                         [](const testing::TestParamInfo<Backend>& p) { return std::string(BackendName(p.param)); });

TEST(OdbcConnStringTest, BracesKeepTheirSeparatorsAndSecretsStayOut)
{
    struct Case {
        const char* text;
        const char* described;
    };
    const Case cases[] = {
        {"odbc:menus", "odbc:DSN=menus"},
        {"odbc:DSN=menus;UID=reader;PWD=Secret-1", "odbc:DSN=menus;UID=reader"},
        {"ODBC:Driver={PostgreSQL Unicode};Server=h;PWD={a;b=}}c};Database=m", "odbc:Driver={PostgreSQL Unicode};Server=h;Database=m"},
        {"odbc: DSN = menus ; Password=Secret-1;;", "odbc:DSN=menus"},
        {"odbc:Driver=x;SSLKeyPassword=Secret-1;AccessToken={Secret-1}", "odbc:Driver=x"},
        {"odbc:Driver=x;Pwd=;Database={a}}b}", "odbc:Driver=x;Database={a}}b}"},
    };
    for (const Case& c : cases) {
        const OdbcConnString parsed(c.text);
        EXPECT_EQ(parsed.Describe(), c.described) << c.text;
    }
    const OdbcConnString braced("odbc:Driver=x;PWD={a;b=}}c}");
    EXPECT_EQ(*braced.Find("pwd"), "a;b=}c");
    EXPECT_EQ(braced.Scrub("no a;b=}c here"), "no *** here");

    for (const char* bad : {"odbc:", "odbc:DSN=x;PWD={Secret-1", "odbc:DSN=x;PWD={Secret-1}z", "odbc:=x", "odbc:a;b"}) {
        const std::string error = ErrorOf([&] { OdbcConnString{bad}; });
        EXPECT_EQ(error.rfind("Cannot read the ODBC connection string: ", 0), 0u) << bad << ": " << error;
        EXPECT_EQ(error.find("Secret-1"), std::string::npos) << error;
        // Nor when the window or a report describes it.
        EXPECT_EQ(Connection::Describe(bad).find("Secret-1"), std::string::npos);
    }
}

// StallTimeout is ours: taken out before the driver manager sees the
// string, matched whole so that a driver's own ...Timeout keys stay its own.
TEST(OdbcConnStringTest, StallTimeoutIsTakenOutForUs)
{
    struct Case {
        const char* text;
        const char* toDriver;
        int seconds;
    };
    const Case cases[] = {
        {"odbc:DSN=menus", "DSN=menus", 60},
        {"odbc:DSN=menus;StallTimeout=5;UID=r", "DSN=menus;UID=r", 5},
        {"odbc: stalltimeout = {0} ;DSN=menus", "DSN=menus", 0},
        // The first of two counts, as ODBC reads a key given twice.
        {"odbc:DSN=menus;QueryTimeout=7;StallTimeout=2;StallTimeout=9", "DSN=menus;QueryTimeout=7;", 2},
        {"odbc:DSN=menus;StallTimeouts=3", "DSN=menus;StallTimeouts=3", 60},
    };
    for (const Case& c : cases) {
        const OdbcConnString parsed(c.text);
        EXPECT_EQ(parsed.Text(), c.toDriver) << c.text;
        EXPECT_EQ(parsed.StallSeconds(), c.seconds) << c.text;
        EXPECT_EQ(parsed.Find("StallTimeout"), nullptr) << c.text;
    }
    for (const char* bad : {"-1", "Secret-1", "86401", "", "1.5", "{ 2}"}) {
        const std::string text = std::string("odbc:DSN=menus;PWD=Secret-1;StallTimeout=") + bad;
        const std::string error = ErrorOf([&] { OdbcConnString{text}; });
        EXPECT_EQ(error, "Cannot read the ODBC connection string: StallTimeout wants a whole number of seconds from 0 "
                         "to 86400")
            << bad;
    }
}

TEST(OdbcOpenTest, ADataSourceNameFromTheSuitesOwnList)
{
#if QUORELLY_ADDRESS_SANITIZER
    // The SQLite driver leaks what its data source lookup allocates, in a
    // library the driver manager unloads before the leak check can name it.
    const __lsan::ScopedDisabler driverLeaks;
#endif
    const TestDb db(CaseRows(3));
    std::filesystem::copy_file(db.Path(), OdbcFiles::DsnFile(), std::filesystem::copy_options::overwrite_existing);
    for (int method = 1; method <= 4; ++method)
        EXPECT_EQ(LoadRunner("odbc:menus").Load(method, ComplexLayout), LoadRunner(db.Path()).Load(method, ComplexLayout));
    // The SQLite driver reads no transaction levels but serializable.
    Connection connection("odbc:DSN=menus");
    connection.Open();
    const OdbcFeatures& features = dynamic_cast<OdbcDatabase*>(connection.Current())->Session().Features();
    EXPECT_TRUE(features.transactions);
    EXPECT_EQ(features.isolation, SQLUINTEGER{SQL_TXN_SERIALIZABLE});
    EXPECT_FALSE(features.readOnly);
    EXPECT_FALSE(dynamic_cast<OdbcDatabase*>(connection.Current())->CreateQuery().get() == nullptr);
}

TEST(OdbcOpenTest, AMissingDataSourceOrDriverSaysHowToListThem)
{
    const std::string hint = "odbcinst -q -s lists the data sources, odbcinst -q -d the drivers";
    for (const char* source : {"odbc:DSN=nowhere;PWD=Secret-1", "odbc:Driver={No Such Driver};PWD=Secret-1"}) {
        LoadRunner run(source);
        const std::string error = ErrorOf([&] { run.Load(2, SimpleLayout); });
        EXPECT_NE(error.find(hint), std::string::npos) << error;
        EXPECT_EQ(error.rfind("Cannot open database 'odbc:", 0), 0u) << error;
        EXPECT_NE(error.find("(SQLSTATE "), std::string::npos) << error;
        EXPECT_EQ(error.find("Secret-1"), std::string::npos) << error;
    }
}

// The texts as SQLite holds them, beyond what UTF-8 allows: the SQLite
// driver hands over bytes as they are, but ends a text at its first NUL.
TEST(OdbcSqliteTest, InvalidBytesPassAsTheyAreAndANulEndsTheText)
{
    const TestDb db{std::string("CREATE TABLE menu_tree (menu_id integer, parent_id integer, menu_caption text);"
                                "INSERT INTO menu_tree VALUES (1, 0, CAST(X'41FF42C3' AS TEXT));"
                                "INSERT INTO menu_tree VALUES (2, 0, CAST(X'610062' AS TEXT));")};
    LoadRunner run(OdbcSource(db));
    run.Load(3, ComplexLayout);
    EXPECT_EQ(run.items.GetFirstNode()->Data().MenuText, "A\xff" "B\xc3");
    EXPECT_EQ(run.items.GetFirstNode()->NextSibling()->Data().MenuText, "a");
}

// What the suite's PostgreSQL driver gives: rows in blocks, and one snapshot
// per load, in a transaction the driver does not make read-only.
TEST(OdbcPostgreSQLTest, ALoadReadsOneSnapshotInBlocks)
{
    const TestDb db(ChainRows(3), PostgreSQLBackend());
    Connection connection(OdbcSource(db));
    connection.Open();
    auto* database = dynamic_cast<OdbcDatabase*>(connection.Current());
    ASSERT_NE(database, nullptr);
    const OdbcFeatures& features = database->Session().Features();
    EXPECT_TRUE(features.transactions);
    EXPECT_EQ(features.isolation, SQLUINTEGER{SQL_TXN_REPEATABLE_READ});
    EXPECT_EQ(features.maxActive, 0);
    EXPECT_FALSE(features.readOnly);
    EXPECT_TRUE(features.positionedReads);

    const auto text = [&](const std::string& sql, bool forwardOnly) {
        const std::unique_ptr<Query> query = connection.CreateQuery();
        query->SetForwardOnly(forwardOnly);
        query->SetSQL(sql);
        query->Open();
        EXPECT_TRUE(dynamic_cast<OdbcQuery&>(*query).FetchesBlocks());
        return query->Eof() ? std::string("(none)") : query->FieldByName("v").AsString();
    };
    connection.BeginRead();
    EXPECT_EQ(text("SELECT menu_caption AS v FROM menu_tree WHERE menu_id = 2", true), "Item 2");
    db.Exec("UPDATE menu_tree SET menu_caption = 'Changed' WHERE menu_id = 2");
    EXPECT_EQ(text("SELECT menu_caption AS v FROM menu_tree WHERE menu_id = 2", false), "Item 2");
    EXPECT_EQ(text("SELECT current_setting('transaction_isolation') AS v", true), "repeatable read");
    // psqlODBC takes the read-only access mode but does not pass it on.
    EXPECT_EQ(text("SELECT current_setting('transaction_read_only') AS v", true), "off");
    connection.EndRead();
    connection.BeginRead();
    EXPECT_EQ(text("SELECT menu_caption AS v FROM menu_tree WHERE menu_id = 2", true), "Changed");
    connection.EndRead();
}

TEST(OdbcPostgreSQLTest, AWrongPasswordFailsWithoutShowingIt)
{
    const PgTestServer& server = PgTestServer::Shared();
    const std::string base = "odbc:Driver={Quorelly PostgreSQL};Servername=127.0.0.1;Port=" + std::to_string(server.port)
                             + ";Database=postgres;UID=menu_reader;";
    const TestDb db(CaseRows(0), PostgreSQLBackend());
    const std::string schema = ";pqopt={options=-csearch_path=" + db.Schema() + "}";
    LoadRunner wrong(base + "PWD={" + std::string(kUriSecret) + ";}}x}" + schema);
    const std::string error = ErrorOf([&] { wrong.Load(2, ComplexLayout); });
    EXPECT_NE(error.find("password authentication failed"), std::string::npos) << error;
    EXPECT_NE(error.find("(SQLSTATE 08001)"), std::string::npos) << error;
    EXPECT_EQ(error.find(kUriSecret), std::string::npos) << error;
    EXPECT_EQ(Connection::Describe(base + "PWD=" + kUriSecret).find(kUriSecret), std::string::npos);
    // The right one, in braces.
    LoadRunner right(base + "PWD={" + server.readerPassword + "}" + schema);
    right.Load(2, ComplexLayout);
    EXPECT_EQ(right.count, "3 menu items added.");
}

// What the suite's MariaDB driver gives: rows in blocks where every value
// fits its cell, and one snapshot per load; the read-only access mode it
// declines.
TEST(OdbcMariaDBTest, ALoadReadsOneSnapshotInBlocks)
{
    const TestDb db(ChainRows(3), MariaDBBackend());
    Connection connection(OdbcSource(db));
    connection.Open();
    auto* database = dynamic_cast<OdbcDatabase*>(connection.Current());
    ASSERT_NE(database, nullptr);
    const OdbcFeatures& features = database->Session().Features();
    EXPECT_TRUE(features.transactions);
    EXPECT_EQ(features.isolation, SQLUINTEGER{SQL_TXN_REPEATABLE_READ});
    EXPECT_EQ(features.maxActive, 0);
    EXPECT_FALSE(features.readOnly);
    EXPECT_EQ(features.quote, '`');
    // It reads a cut value again from another row: blocks only where every
    // value fits its cell.
    EXPECT_FALSE(features.positionedReads);

    const auto text = [&](const std::string& sql, bool forwardOnly) {
        const std::unique_ptr<Query> query = connection.CreateQuery();
        query->SetForwardOnly(forwardOnly);
        query->SetSQL(sql);
        query->Open();
        EXPECT_EQ(dynamic_cast<OdbcQuery&>(*query).FetchesBlocks(), sql.find("menu_caption") == std::string::npos);
        return query->Eof() ? std::string("(none)") : query->FieldByName("v").AsString();
    };
    connection.BeginRead();
    EXPECT_EQ(text("SELECT menu_caption AS v FROM menu_tree WHERE menu_id = 2", true), "Item 2");
    db.Exec("UPDATE menu_tree SET menu_caption = 'Changed' WHERE menu_id = 2");
    EXPECT_EQ(text("SELECT menu_caption AS v FROM menu_tree WHERE menu_id = 2", false), "Item 2");
    EXPECT_EQ(text("SELECT menu_id AS v FROM menu_tree WHERE menu_id = 2", true), "2");
    EXPECT_EQ(text("SELECT @@tx_isolation AS v", true), "REPEATABLE-READ");
    EXPECT_EQ(text("SELECT @@autocommit AS v", true), "0");
    EXPECT_EQ(text("SELECT @@tx_read_only AS v", true), "0");
    connection.EndRead();
    connection.BeginRead();
    EXPECT_EQ(text("SELECT menu_caption AS v FROM menu_tree WHERE menu_id = 2", true), "Changed");
    connection.EndRead();
}

TEST(OdbcMariaDBTest, AWrongPasswordFailsWithoutShowingIt)
{
    const MariaTestServer& server = MariaTestServer::Shared();
    const TestDb db(CaseRows(0), MariaDBBackend());
    const std::string base = "odbc:Driver={Quorelly MariaDB};Server=127.0.0.1;Port=" + std::to_string(server.port)
                             + ";Database=" + db.Schema() + ";UID=menu_reader;";
    LoadRunner wrong(base + "PWD={" + std::string(kUriSecret) + ";}}x}");
    const std::string error = ErrorOf([&] { wrong.Load(2, ComplexLayout); });
    EXPECT_NE(error.find("Access denied for user 'menu_reader'"), std::string::npos) << error;
    EXPECT_NE(error.find("(SQLSTATE 28000)"), std::string::npos) << error;
    EXPECT_EQ(error.find(kUriSecret), std::string::npos) << error;
    EXPECT_EQ(Connection::Describe(base + "PWD=" + kUriSecret).find(kUriSecret), std::string::npos);
    // The right one, in braces.
    LoadRunner right(base + "PWD={" + server.readerPassword + "}");
    right.Load(2, ComplexLayout);
    EXPECT_EQ(right.count, "3 menu items added.");
}

} // namespace

} // namespace quorelly

namespace quorelly {

namespace {

// A statement the server holds back (here: it waits for a lock another
// session keeps) ends the load after the stall time with the shared message.
// The PostgreSQL driver times it on the server and reports the server's
// cancel. The connection is dropped, and the next load starts on a new one.
TEST(OdbcStall, AStatementTheServerHoldsBackEndsTheLoadAndTheNextStartsClean)
{
    const TestDb db(ChainRows(3), PostgreSQLBackend());
    const PgConn admin = PgTestServer::Shared().Admin(db.Schema());
    // Method 1 on this layout keeps its connection from load to load.
    LoadRunner run(OdbcSource(db, ";StallTimeout=1"));
    const std::string tree = run.Load(1, SimpleLayout);
    ASSERT_EQ(run.count, "3 menu items added.");
    const std::string pid = [&] {
        const std::unique_ptr<Query> query = run.connection.CreateQuery();
        query->SetSQL("SELECT pg_backend_pid() AS pid");
        query->Open();
        return query->FieldByName("pid").AsString();
    }();
    const std::string connected = "SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid;
    ASSERT_EQ(PgRows(admin.get(), connected), "1");

    PgExec(admin.get(), "BEGIN; LOCK TABLE menu IN ACCESS EXCLUSIVE MODE");
    const auto start = std::chrono::steady_clock::now();
    const std::string error = ErrorOf([&] { run.Load(1, SimpleLayout); });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(IsStallError(error, PgTestServer::Shared().dir));
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(run.items.UpdateCount(), 0);
    // The load's connection leaves the server. A backend still waiting for
    // the lock when the driver's socket was shut under it hears of that
    // only once it goes on: so the lock goes first. A connection the load
    // had kept would stay, idle, all the same.
    PgExec(admin.get(), "ROLLBACK");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PgRows(admin.get(), connected) != "0" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(PgRows(admin.get(), connected), "0");

    EXPECT_EQ(run.Load(1, SimpleLayout), tree);
    EXPECT_EQ(run.count, "3 menu items added.");
}

// Where the driver's own timeout cannot help (a stopped PostgreSQL backend
// never hears it; the MariaDB driver takes none), the connection is shut
// under the waiting call after the stall time: the load ends with the
// shared message, the connection leaves the server once it runs again, and
// the next load starts on a new one.
TEST(OdbcStall, AStoppedPostgreSQLBackendEndsTheLoadAndTheNextStartsClean)
{
    StalledBackend backend;
    LoadRunner run(OdbcSource(backend.Db(), ";StallTimeout=1"));
    int pid = 0;
    std::thread stopper([&] { pid = backend.Stop(); });
    const std::string error = ErrorOf([&] { run.Load(1, SimpleLayout); });
    stopper.join();
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(IsStallError(error, PgTestServer::Shared().dir));
    EXPECT_EQ(run.items.UpdateCount(), 0);
    backend.Resume();
    EXPECT_FALSE(backend.StillConnected());
    EXPECT_EQ(run.Load(1, SimpleLayout), "0\t1\t0\tItem 1\n0\t2\t0\tItem 2\n0\t3\t0\tItem 3\n");
}

TEST(OdbcStall, AFrozenMariaDBServerEndsTheLoadAndTheNextStartsClean)
{
    constexpr int kItems = 20000;
    PrivateMariaServer server;
    CreateLongLoadMenu(server, kItems);
    const MariaConn admin = server.Info().Admin();
    LoadRunner run("odbc:Driver={Quorelly MariaDB};Socket=" + server.Info().Socket()
                   + ";Database=menus;UID=menu_reader;PWD={" + server.Info().readerPassword
                   + "};CHARSET=utf8mb4;StallTimeout=1");
    std::string error;
    // Method 1 runs a statement per item, for a second or so here.
    std::thread load([&] { error = ErrorOf([&] { run.Load(1, SimpleLayout); }); });
    EXPECT_TRUE(MariaRowsBecome(admin.get(), kMariaReaderConnections, "1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.Freeze();
    load.join();
    server.Thaw();
    EXPECT_TRUE(IsStallError(error, server.Info().Socket()));
    EXPECT_GT(run.items.Count(), 0u) << "the load ended before the server stopped";
    EXPECT_EQ(run.items.UpdateCount(), 0);
    EXPECT_TRUE(MariaRowsBecome(admin.get(), kMariaReaderConnections, "0"))
        << "the stalled connection is still on the server";
    run.Load(1, SimpleLayout);
    EXPECT_EQ(run.count, std::to_string(kItems) + " menu items added.");
}

// Connections cut on purpose, through PostgreSQL's ODBC driver over TCP, as
// natively in tests/servers/server_fault_test.cpp. MariaDB's driver
// (odbc-mariadb 3.1.15) is left out: it crashes (SIGSEGV in SQLExecDirect)
// when its connection ends in the middle of an answer, also when the stall
// watch shuts a stalled one.
TEST(OdbcFaults, ACutConnectionEndsInTheExactTreeOrAClearError)
{
    constexpr int kStallSeconds = 1;
    const ServerBackend backend = PostgreSQLBackend();
    const TestDb db(BalancedRows(40, 4), backend);
    const std::string password = backend->PasswordOf("menu_reader");
    CutConnectionSetup setup;
    setup.serverPort = backend->Port();
    setup.sourceVia = [&](int port) {
        return "odbc:Driver={Quorelly PostgreSQL};Servername=127.0.0.1;Database=postgres;Port=" + std::to_string(port)
               + ";UID=menu_reader;PWD={" + password + "};StallTimeout=" + std::to_string(kStallSeconds)
               + ";pqopt={options=-csearch_path=" + db.Schema() + "}";
    };
    setup.direct = setup.sourceVia(backend->Port());
    setup.stallSeconds = kStallSeconds;
    setup.secret = password;
    setup.name = "ODBC PostgreSQL";
    std::cout << RunCutConnectionTrials(setup);
}

} // namespace

} // namespace quorelly
