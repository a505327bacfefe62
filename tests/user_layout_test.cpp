// Menu tables of the user's own: renamed tables and columns (quoted, mixed
// case, a space), a NULL top level and an order column, on every source; the
// four methods give one tree, the same as the built-in layout's on the same
// rows, and a wrong name says what the table has.
#include "menu_source/MenuLayout.h"
#include "menu_source/UserLayout.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

namespace quorelly {

namespace {

class UserLayoutTest : public testing::TestWithParam<Backend> {
protected:
    // A name as this backend's SQL writes it, for the tests' own statements.
    std::string Q(const std::string& name) const
    {
        const char quote = GetParam()->IdentifierQuote();
        std::string quoted(1, quote);
        for (const char c : name) {
            if (c == quote)
                quoted += quote;
            quoted += c;
        }
        return quoted += quote;
    }

    static MenuLayout Layout(const UserLayoutNames& names, LoadRunner& run)
    {
        return run.connection.UserLayout(names);
    }
};

TEST(UserLayoutStatements, KeepTheBuiltInShapesWithEveryNameQuoted)
{
    const auto quote = [](std::string_view name) { return "[" + std::string(name) + "]"; };
    const MenuLayout zero = MakeUserLayout({"app.nav", "id", "up", "title", "", TopLevel::Zero}, quote);
    EXPECT_EQ(zero.TopLevelSQL, "SELECT * FROM [app].[nav] WHERE [up] = 0 ORDER BY [id]");
    EXPECT_EQ(zero.ChildrenSQL(7), "SELECT * FROM [app].[nav] WHERE [up] = 7 ORDER BY [id]");
    EXPECT_EQ(zero.AscendingSQL, "SELECT * FROM [app].[nav] WHERE [up] > 0 ORDER BY [up], [id]");
    EXPECT_EQ(zero.DescendingSQL, "SELECT * FROM [app].[nav] WHERE [up] > 0 ORDER BY [up] DESC, [id] DESC");
    EXPECT_EQ(zero.Table, "app.nav");

    const MenuLayout null = MakeUserLayout({"Nav Items", "Id", "Up", "T", "Pos", TopLevel::Null}, quote);
    EXPECT_EQ(null.TopLevelSQL, "SELECT * FROM [Nav Items] WHERE [Up] IS NULL ORDER BY [Pos], [Id]");
    EXPECT_EQ(null.ChildrenSQL(3), "SELECT * FROM [Nav Items] WHERE [Up] = 3 ORDER BY [Pos], [Id]");
    EXPECT_EQ(null.AscendingSQL, "SELECT * FROM [Nav Items] WHERE [Up] IS NOT NULL ORDER BY [Up], [Pos], [Id]");
    EXPECT_EQ(null.DescendingSQL,
              "SELECT * FROM [Nav Items] WHERE [Up] IS NOT NULL ORDER BY [Up] DESC, [Pos] DESC, [Id] DESC");

    for (const UserLayoutNames& bad :
         {UserLayoutNames{"", "a", "b", "c", "", TopLevel::Zero}, UserLayoutNames{"t", "a", "", "c", "", TopLevel::Zero},
          UserLayoutNames{".t", "a", "b", "c", "", TopLevel::Zero},
          UserLayoutNames{"a.b.c", "a", "b", "c", "", TopLevel::Zero},
          UserLayoutNames{"t", std::string("a\0b", 3), "b", "c", "", TopLevel::Zero}})
        EXPECT_THROW(MakeUserLayout(bad, quote), std::runtime_error) << bad.table << " " << bad.parent;
}

// The built-in complex table copied under other names: every method gives the
// tree the built-in layout gives, with 0 or NULL as the top level.
TEST_P(UserLayoutTest, RenamedTablesLoadTheBuiltInTreeWithEveryMethod)
{
    const std::vector<MenuRow> rows = BalancedRows(120, 3);
    TestDb db(rows, GetParam());
    db.Exec("CREATE TABLE " + Q("Nav Items") + " AS SELECT menu_id AS " + Q("Item Id") + ", parent_id AS "
            + Q("Up \"Link\"") + ", menu_caption AS " + Q("Label") + " FROM menu_tree");
    db.Exec("CREATE TABLE " + Q("nullnav") + " AS SELECT menu_id AS id, CASE WHEN parent_id = 0 THEN NULL ELSE "
            "parent_id END AS parent_id, menu_caption AS title FROM menu_tree");

    LoadRunner builtIn(db.Path());
    const std::string expected = builtIn.Load(2, ComplexLayout);
    const UserLayoutNames layouts[] = {
        {"Nav Items", "Item Id", "Up \"Link\"", "Label", "", TopLevel::Zero},
        {"nullnav", "id", "parent_id", "title", "", TopLevel::Null},
    };
    for (const UserLayoutNames& names : layouts)
        for (int method = 1; method <= 4; ++method) {
            LoadRunner run(db.Path());
            const MenuLayout layout = Layout(names, run);
            EXPECT_EQ(run.Load(method, layout), expected) << names.table << " method " << method;
            EXPECT_EQ(run.count, std::to_string(rows.size()) + " menu items added.") << names.table;
        }
}

// Siblings follow the order column, the id breaking ties, with every method.
TEST_P(UserLayoutTest, SiblingsFollowTheOrderColumn)
{
    TestDb db(std::string("CREATE TABLE nav (id integer, parent integer, title text, pos integer);"
                          "INSERT INTO nav VALUES (1, 0, 'A', 2), (2, 0, 'B', 1), (3, 1, 'A2', 5), (4, 1, 'A1', 5),"
                          " (5, 1, 'A0', 0), (6, 2, 'B1', 1);"),
              GetParam());
    const std::string expected = "0\t2\t0\tB\n1\t6\t2\tB1\n0\t1\t0\tA\n1\t5\t1\tA0\n1\t3\t1\tA2\n1\t4\t1\tA1\n";
    for (int method = 1; method <= 4; ++method) {
        LoadRunner run(db.Path());
        const MenuLayout layout = Layout({"nav", "id", "parent", "title", "pos", TopLevel::Zero}, run);
        EXPECT_EQ(run.Load(method, layout), expected) << "method " << method;
    }
}

TEST_P(UserLayoutTest, AWrongColumnNamesWhatTheTableHas)
{
    TestDb db(std::string("CREATE TABLE nav_items (id integer, parent_id integer, label text, position integer);"
                          "INSERT INTO nav_items VALUES (1, 0, 'x', 1);"),
              GetParam());
    const char* const expected = "column \"title\" not found in \"nav_items\"; it has: id, parent_id, label, position";
    const struct {
        UserLayoutNames names;
        const char* message;
    } cases[] = {
        // Only the text: the statements run, the row has no such field.
        {{"nav_items", "id", "parent_id", "title", "", TopLevel::Zero}, expected},
        // In the statements themselves: the source's error gives way.
        {{"nav_items", "id", "parent_id", "label", "rank", TopLevel::Zero},
         "column \"rank\" not found in \"nav_items\"; it has: id, parent_id, label, position"},
        {{"nav_items", "ident", "parent_id", "label", "", TopLevel::Null},
         "column \"ident\" not found in \"nav_items\"; it has: id, parent_id, label, position"},
    };
    for (const auto& c : cases)
        for (int method : {1, 4}) {
            LoadRunner run(db.Path());
            const MenuLayout layout = Layout(c.names, run);
            try {
                run.Load(method, layout);
                ADD_FAILURE() << c.message << ": no error";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.message) << "method " << method;
            }
            EXPECT_EQ(run.items.UpdateCount(), 0);
            EXPECT_FALSE(run.connection.Connected());
        }
}

// A quote inside a name stays inside the name: the statement names a table
// that does not exist, and nothing else runs.
TEST_P(UserLayoutTest, AQuoteInANameIsNeverAStatement)
{
    TestDb db(std::vector<MenuRow>{{1, 0, "A"}}, GetParam());
    for (const char* table : {"menu_tree\" WHERE 1 = 1; DROP TABLE menu_tree; --",
                              "menu_tree` WHERE 1 = 1; DROP TABLE menu_tree; --"}) {
        LoadRunner run(db.Path());
        const MenuLayout layout = Layout({table, "menu_id", "parent_id", "menu_caption", "", TopLevel::Zero}, run);
        EXPECT_THROW(run.Load(2, layout), std::runtime_error) << table;
    }
    LoadRunner after(db.Path());
    EXPECT_EQ(after.Load(2, ComplexLayout), "0\t1\t0\tA\n");
}

INSTANTIATE_TEST_SUITE_P(Sources, UserLayoutTest, testing::ValuesIn(AllBackends()), BackendTestName());

} // namespace

} // namespace quorelly
