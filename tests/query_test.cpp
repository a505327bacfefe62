/*
 * Tests of reading through Connection and Query, and of the tables and layouts that decide what is
 * opened and which SQL is run. The QueryTest cases share a fixture that builds a four-row database
 * and opens a connection; each then makes a cursor, sets its SQL, opens it and steps through by
 * Next or SetRecNo, so SQL must be set before Open. The later suites need no fixture: they check
 * how a data source's text selects a source, how the stall time is taken out of each server's
 * settings, how a failed Open reports itself, and the exact statements of the layouts.
 */
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"
#include "menu_source/Quoted.h"
#include "menu_source/SourceTable.h"
#include "menu_source/mariadb/MariaConnInfo.h"
#include "menu_source/odbc/OdbcConnString.h"
#include "menu_source/postgresql/PgConnInfo.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quorelly {

namespace {

// Each test gets a new database and connection. The order of the members matters: connection is
// built from db's path, so db must be declared first, and it is then also destroyed last, after
// the connection to it has gone.
class QueryTest : public ::testing::Test {
protected:
    // Row 2 has a null caption and row 3 a null parent, which differs from row 1's parent of 0;
    // row 4 is the one child, under row 1. The tests count on these positions and values, so a
    // change here moves many expectations.
    TestDb db{{{1, 0, "File"}, {2, 0, std::nullopt}, {3, std::nullopt, "Orphan"}, {4, 1, "Open"}}};
    Connection connection{db.Path()};
    void SetUp() override { connection.Open(); }
};

// The statement runs in descending order so that position and id differ: position 1 holds id 4 and
// position 4 holds id 1. A SetRecNo that mistook one for the other would fail here.
TEST_F(QueryTest, ReadsRowsInStatementOrderAndMovesBackByPosition)
{
    const std::unique_ptr<Query> cursor = connection.CreateQuery();
    Query& query = *cursor;
    query.SetSQL("SELECT * FROM menu_tree ORDER BY menu_id DESC");
    query.Open();
    std::vector<int> ids;
    for (; !query.Eof(); query.Next())
        ids.push_back(query.FieldByName("menu_id").AsInteger());
    EXPECT_EQ(ids, (std::vector<int>{4, 3, 2, 1}));

    // Back to earlier rows after the end, and forward again, without re-running.
    query.SetRecNo(2);
    // Moving back clears the end state. Position 2 of 4, 3, 2, 1 is id 3, "Orphan"; asking for it
    // in capitals also shows that field names match whatever their case.
    EXPECT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName("MENU_CAPTION").AsString(), "Orphan");
    query.SetRecNo(1);
    EXPECT_EQ(query.FieldByName("menu_id").AsInteger(), 4);
    EXPECT_EQ(query.FieldByName("menu_caption").AsString(), "Open");
    query.SetRecNo(4);
    EXPECT_EQ(query.FieldByName("menu_caption").AsString(), "File");
    // Positions run from 1 to the row count, here 4. One past the end and zero both throw instead
    // of settling on the nearest row.
    EXPECT_THROW(query.SetRecNo(5), std::runtime_error);
    EXPECT_THROW(query.SetRecNo(0), std::runtime_error);
}

TEST_F(QueryTest, MovesBackWhileTheStatementIsStillOpen)
{
    const std::unique_ptr<Query> cursor = connection.CreateQuery();
    Query& query = *cursor;
    query.SetSQL("SELECT * FROM MENU ORDER BY MENU_ID");
    query.Open();
    query.Next();
    query.Next(); // on row 3, rows 4 not read yet
    EXPECT_EQ(query.RecNo(), 3);
    query.SetRecNo(1);
    EXPECT_EQ(query.FieldByName("NAME").AsString(), "File");
    // Next goes on from the row moved to, not from the furthest row fetched: after SetRecNo(1) it
    // gives row 2, although row 3 was already reached.
    query.Next();
    EXPECT_EQ(query.FieldByName("MENU_ID").AsInteger(), 2);
    query.SetRecNo(4); // reads ahead
    EXPECT_EQ(query.FieldByName("NAME").AsString(), "Open");
    query.Next();
    EXPECT_TRUE(query.Eof());
}

// Forward-only mode is set before Open. SetRecNo stays usable as long as it goes ahead, as from
// row 2 to row 3.
TEST_F(QueryTest, ForwardOnlyQueryReadsOnButCannotMoveBack)
{
    const std::unique_ptr<Query> cursor = connection.CreateQuery();
    Query& query = *cursor;
    query.SetForwardOnly(true);
    query.SetSQL("SELECT * FROM MENU ORDER BY MENU_ID");
    query.Open();
    query.Next();
    EXPECT_EQ(query.FieldByName("MENU_ID").AsInteger(), 2);
    query.SetRecNo(3);
    EXPECT_EQ(query.FieldByName("NAME").AsString(), "Orphan");
    EXPECT_THROW(query.SetRecNo(1), std::runtime_error);
    // The refused move must leave the cursor on row 3: one Next reaches row 4 and the second the
    // end. Had it gone to row 1, two steps would stop at row 3 and Eof would be false.
    query.Next();
    query.Next();
    EXPECT_TRUE(query.Eof());
}

TEST_F(QueryTest, NullReadsAsZeroAndEmptyText)
{
    const std::unique_ptr<Query> cursor = connection.CreateQuery();
    Query& query = *cursor;
    // Position 1 is id 2 with its null name, position 2 is id 3 with its null parent, so one
    // result covers both the text and the integer reading of null.
    query.SetSQL("SELECT * FROM MENU WHERE MENU_ID IN (2, 3) ORDER BY MENU_ID");
    query.Open();
    EXPECT_EQ(query.FieldByName("NAME").AsString(), "");
    query.Next();
    EXPECT_EQ(query.FieldByName("PARENT_MENU_ID").AsInteger(), 0);
    // The same from rows kept after the cursor moved on.
    query.Next();
    query.SetRecNo(1);
    EXPECT_EQ(query.FieldByName("NAME").AsString(), "");
    query.SetRecNo(2);
    EXPECT_EQ(query.FieldByName("PARENT_MENU_ID").AsInteger(), 0);
}

TEST_F(QueryTest, EmptyResultIsEofAtOnce)
{
    const std::unique_ptr<Query> cursor = connection.CreateQuery();
    Query& query = *cursor;
    query.SetSQL("SELECT * FROM MENU WHERE PARENT_MENU_ID = 99 ORDER BY MENU_ID, SEQNO");
    query.Open();
    EXPECT_TRUE(query.Eof());
    // A column that is never read on an empty result does not fail.
    query.Close();
    // The same Query is used again after Close. Its last result was at the end from the start, so
    // this shows that a new Open resets Eof; menu 4, the child of 1, is the row found.
    query.SetSQL("SELECT * FROM MENU WHERE PARENT_MENU_ID = 1");
    query.Open();
    EXPECT_FALSE(query.Eof());
}

TEST_F(QueryTest, MissingFieldAndTableAreReportedByName)
{
    const std::unique_ptr<Query> cursor = connection.CreateQuery();
    Query& query = *cursor;
    query.SetSQL("SELECT MENU_ID FROM MENU");
    query.Open();
    try {
        // Open accepts the statement, since it is valid without NAME; the error comes only when
        // the field is asked for. The name is reported as the caller wrote it.
        query.FieldByName("NAME");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Field 'NAME' not found");
    }
    query.Close();
    query.SetSQL("SELECT * FROM NOPE");
    try {
        query.Open();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no such table: NOPE");
    }
}

// AsInteger accepts a number or text that is wholly an int, with blanks around it allowed, and
// throws for everything else tried here, so a bad id cannot pass as 0.
TEST_F(QueryTest, IntegerConversionIsCheckedNotGuessed)
{
    struct Case {
        // An SQL literal put straight into the SELECT: 42 arrives as an integer, "' 17 '" as text,
        // 3.0 as a real and x'00' as a blob.
        const char* value;
        bool ok;
        int expected;
    };
    // 2147483648 is one above the largest int and must throw rather than wrap. The smallest int is
    // written -2147483647 - 1 because C++ reads -2147483648 as a minus applied to 2147483648,
    // which does not fit an int.
    const Case cases[] = {
        {"42", true, 42},           {"' 17 '", true, 17},      {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},   {"'abc'", false, 0},       {"'12x'", false, 0},
        {"3.0", true, 3},           {"2.5", false, 0},         {"x'00'", false, 0},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Query> cursor = connection.CreateQuery();
        Query& query = *cursor;
        query.SetSQL(std::string("SELECT ") + c.value + " AS v");
        query.Open();
        if (c.ok)
            EXPECT_EQ(query.FieldByName("v").AsInteger(), c.expected) << c.value;
        else
            EXPECT_THROW(query.FieldByName("v").AsInteger(), std::runtime_error) << c.value;
    }
}

// A name quoted by each file source's rule is read back by a statement on a
// real file; a server or a file is chosen by the data source's form alone.
TEST(SourceTableTest, QuotedNamesReachTheirTableAndEachSourceIsAServerOrAFile)
{
    // Inside a quoted SQL name a doubled quote stands for one, so the table is called odd "name",
    // quotes included.
    TestDb db(std::string("CREATE TABLE \"odd \"\"name\"\"\" (x); INSERT INTO \"odd \"\"name\"\"\" VALUES (7);"));
    for (const SourceEntry* source : Sources()) {
        // Exactly one of the two tests may be null: comparing the null checks with "not equal"
        // fails both when a source has neither and when it has both.
        EXPECT_NE(source->isServerUri == nullptr, source->isFile == nullptr) << source->name;
        if (!source->isFile)
            continue;
        // Every file source's quoting is tried on this same database, so each rule has to produce
        // a name that its reader understands too.
        Connection connection(db.Path());
        connection.Open();
        const std::unique_ptr<Query> query = connection.CreateQuery();
        query->SetSQL("SELECT x FROM " + source->quoteIdentifier("odd \"name\""));
        query->Open();
        EXPECT_EQ(query->FieldByName("x").AsInteger(), 7) << source->name;
    }
    EXPECT_EQ(DoubleQuotedIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_STREQ(WriterSourceFor("menu.db").name, "SQLite");
    EXPECT_STREQ(WriterSourceFor("postgresql://host/menus").name, "PostgreSQL");
}

// What the file sources say of themselves: the dialog's filters (a suffix
// two sources share listed once in the first) and the message for a file
// that is none of theirs.
TEST(SourceTableTest, TheFileSourcesMakeTheDialogsFiltersAndTheNotAMenuMessage)
{
    EXPECT_EQ(FileDialogFilters(), "Menu databases (*.sqlite *.sqlite3 *.db *.db3 *.mdb *.accdb);;"
                                   "SQLite files (*.sqlite *.sqlite3 *.db *.db3 *.mdb);;"
                                   "Access files (*.mdb *.accdb);;All files (*)");
    EXPECT_EQ(NotAMenuFileText(), "not a menu database (neither SQLite nor Access)");
}

// A mistyped scheme is named as one, with every scheme the table of sources
// knows and the closest; a file of such a name still opens as a file.
TEST(SourceTableTest, AnUnknownSchemeNamesTheKnownOnesAndTheClosest)
{
    const struct {
        const char* dataSource;
        const char* shown;
        const char* closest; // null: none is near
    } cases[] = {
        {"postgress://alice@localhost/menus", "'postgress://'", "postgres://"},
        {"PostgresQ://h/d", "'PostgresQ://'", "postgresql://"},
        {"mysq://root@db/menus", "'mysq://'", "mysql://"},
        {"obdc:DSN=menus", "'obdc:'", "odbc:"},
        {"ftp://host/menu.mdb", "'ftp://'", nullptr},
    };
    for (const auto& c : cases) {
        std::string message;
        try {
            Connection(c.dataSource).Open();
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        const std::string closest = c.closest ? std::string(" (did you mean ") + c.closest + "?)" : "";
        EXPECT_EQ(message.rfind(std::string("Unknown scheme ") + c.shown + closest + "; ", 0), 0u) << message;
        for (const SourceEntry* source : Sources())
            for (const std::string_view scheme : source->schemes)
                EXPECT_NE(message.find(scheme), std::string::npos) << scheme << " in " << message;
        // The writer's choice refuses the same text, so a mistyped server never ends up as a file
        // to write.
        EXPECT_THROW(WriterSourceFor(c.dataSource), std::runtime_error) << c.dataSource;
    }

    TestDb db{{{1, 0, "Top"}}};
    // The path passed on starts with the directory, so what looks like a scheme stands only in the
    // file name. "postgress:" has no suffix either, and is still taken as SQLite.
    for (const char* name : {"maria:menu.mdb", "postgress:"}) {
        const std::filesystem::path file = db.Dir() / name;
        std::filesystem::copy_file(db.Path(), file);
        Connection connection(file.string());
        EXPECT_NO_THROW(connection.Open()) << name;
        EXPECT_STREQ(WriterSourceFor(file.string()).name, "SQLite");
    }
}

// Our stall time takes every spelling the sources' keys use, in any case
// where the source's keys go in any case; libpq never sees it.
TEST(SourceTableTest, EveryServerTakesTheStallTimeInEverySpelling)
{
    // Each of these lambdas puts the key into a connection text and returns the seconds parsed.
    // Here port follows the key, to show that removing the stall time leaves the parameters after
    // it intact.
    const auto pg = [](const std::string& key) {
        const PgConnInfo info("postgresql://h/menus?" + key + "=7&port=5433");
        EXPECT_EQ(info.Describe(), "dbname=menus host=h port=5433");
        return info.StallSeconds();
    };
    const auto maria = [](const std::string& key) {
        return MariaConnInfo("mariadb://h/menus?" + key + "=7").StallSeconds();
    };
    const auto odbc = [](const std::string& key) {
        const OdbcConnString text("odbc:DSN=menus;" + key + "=7");
        // The driver's text keeps its other keys and their semicolon; only the stall time is cut
        // out.
        EXPECT_EQ(text.Text(), "DSN=menus;");
        return text.StallSeconds();
    };
    for (const char* key : {"stall_timeout", "stall-timeout", "StallTimeout"}) {
        EXPECT_EQ(pg(key), 7) << key;
        EXPECT_EQ(maria(key), 7) << key;
        EXPECT_EQ(odbc(key), 7) << key;
    }
    EXPECT_EQ(odbc("STALL-Timeout"), 7);
    // Their keys go in one case only: another is refused as theirs would be.
    EXPECT_THROW(pg("Stall_Timeout"), std::runtime_error);
    EXPECT_THROW(maria("Stall_Timeout"), std::runtime_error);
}

TEST(ConnectionTest, OpenFailsClearlyAndNeverCreatesAFile)
{
    TestDb db{std::vector<MenuRow>{}};
    const std::filesystem::path missing = db.Dir() / "missing.mdb";
    Connection connection(missing.string());
    EXPECT_THROW(connection.Open(), std::runtime_error);
    EXPECT_FALSE(connection.Connected());
    // SQLite creates a missing file on opening unless told not to, so the exception alone would
    // not prove that the disk was left as it was.
    EXPECT_FALSE(std::filesystem::exists(missing));

    const std::filesystem::path text = db.Dir() / "text.mdb";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before Open reads it.
    std::ofstream(text) << "this is not a database, not even close to one........................................";
    Connection notDb(text.string());
    try {
        notDb.Open();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("text.mdb"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(notDb.Connected());
}

// The statements are compared letter by letter because their ORDER BY fixes the order in which
// rows reach a reader. The two layouts differ in more than names: only the simple one sorts by
// SEQNO as well.
TEST(MenuLayoutTest, BuiltInStatementsReadExactlyAsDesigned)
{
    struct Case {
        const MenuLayout& layout;
        std::string topLevel, ascending, descending, children;
    };
    const Case cases[] = {
        {SimpleLayout, "SELECT * FROM MENU WHERE PARENT_MENU_ID = 0 ORDER BY MENU_ID, SEQNO",
         "SELECT * FROM MENU WHERE PARENT_MENU_ID > 0 ORDER BY PARENT_MENU_ID, MENU_ID, SEQNO",
         "SELECT * FROM MENU WHERE PARENT_MENU_ID > 0 ORDER BY PARENT_MENU_ID DESC, MENU_ID DESC, SEQNO DESC",
         "SELECT * FROM MENU WHERE PARENT_MENU_ID = 12 ORDER BY MENU_ID, SEQNO"},
        {ComplexLayout, "SELECT * FROM menu_tree WHERE parent_id = 0 ORDER BY menu_id",
         "SELECT * FROM menu_tree WHERE parent_id > 0 ORDER BY parent_id, menu_id",
         "SELECT * FROM menu_tree WHERE parent_id > 0 ORDER BY parent_id DESC, menu_id DESC",
         "SELECT * FROM menu_tree WHERE parent_id = 12 ORDER BY menu_id"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.layout.TopLevelSQL, c.topLevel);
        EXPECT_EQ(c.layout.AscendingSQL, c.ascending);
        EXPECT_EQ(c.layout.DescendingSQL, c.descending);
        EXPECT_EQ(c.layout.ChildrenSQL(12), c.children);
    }
    // The smallest int checks that the id is written with its sign and all its digits.
    EXPECT_EQ(ComplexLayout.ChildrenSQL(-2147483647 - 1),
              "SELECT * FROM menu_tree WHERE parent_id = -2147483648 ORDER BY menu_id");
    // Quoted names change only the names.
    const MenuLayout quoted = BuiltInLayout(MenuType::Complex, [](std::string_view name) {
        return "[" + std::string(name) + "]";
    });
    EXPECT_EQ(quoted.DescendingSQL,
              "SELECT * FROM [menu_tree] WHERE [parent_id] > 0 ORDER BY [parent_id] DESC, [menu_id] DESC");
    // IdColumn stays bare because a result's field is looked up by its plain name, as FieldByName
    // is used above; quotes belong only in the SQL.
    EXPECT_EQ(quoted.IdColumn, "menu_id");
}

} // namespace

} // namespace quorelly
