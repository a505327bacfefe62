// Which tables look like menus: the rule on catalogs written here, then each
// source's own catalog, whose candidates load the table's tree.
#include "menu_source/MenuCandidates.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/TableCatalog.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <map>

namespace quorelly {

namespace {

// Checks how menu tables are recognized, in two stages. The first gives MenuCandidate catalogs
// written by hand and compares the options it derives, with no database involved. The second
// creates real tables in each backend, reads the catalog through a Connection, and then loads a
// tree through each candidate found; all must equal the tree the built-in complex layout loads,
// because all the tables are filled from menu_tree.
CatalogColumn Int(const char* name, bool notNull = false, bool key = false) { return {name, true, false, notNull, key}; }
// The two flags after the name say whether the column may hold integers and whether it may hold
// text. A column of no type has both set, as in the cases below.
CatalogColumn Text(const char* name) { return {name, false, true, false, false}; }

TEST(MenuCandidate, TheRuleOnCatalogs)
{
    // A case gives a table as name parts, columns and self-references, then the options expected.
    // A self-reference decides the top level by whether the parent may be null: nav_items has a
    // nullable parent_id and gets null, tree has a NOT NULL up and gets zero. Where names alone
    // decide, it is zero even for a nullable parent.
    const struct {
        const char* why;
        CatalogTable table;
        const char* options; // null: not a menu
    } cases[] = {
        {"a self-reference with a nullable parent: NULL marks the top level",
         {"", "nav_items", {Int("id", true, true), Int("parent_id"), Text("code"), Text("title"), Int("position")},
          {{"parent_id", "id"}}},
         "--table nav_items --id id --parent parent_id --text title --order position --top-level null"},
        {"a self-reference whatever the names, to the primary key when it names no column",
         {"app", "tree", {Int("node", true, true), Int("up", true), Text("caption")}, {{"up", ""}}},
         "--table app.tree --id node --parent up --text caption --top-level zero"},
        {"names alone",
         {"", "Nav Items", {Int("Item Id"), Int("Parent Item"), Text("Label"), Int("sort_order")}, {}},
         "--table 'Nav Items' --id 'Item Id' --parent 'Parent Item' --text Label --order sort_order --top-level zero"},
        {"the built-in simple table",
         {"", "MENU", {Int("MENU_ID", true), Int("PARENT_MENU_ID", true), Text("NAME"), Int("SEQNO", true)}, {}},
         "--table MENU --id MENU_ID --parent PARENT_MENU_ID --text NAME --order SEQNO --top-level zero"},
        {"the built-in complex table",
         {"", "menu_tree", {Int("menu_id", true), Int("parent_id", true), Text("menu_caption")}, {}},
         "--table menu_tree --id menu_id --parent parent_id --text menu_caption --top-level zero"},
        {"columns of no type, which may hold integers or text",
         {"", "MENU", {{"MENU_ID", true, true}, {"PARENT_MENU_ID", true, true}, {"SEQNO", true, true},
                       {"NAME", true, true}}, {}},
         "--table MENU --id MENU_ID --parent PARENT_MENU_ID --text NAME --order SEQNO --top-level zero"},
        {"no parent column", {"", "notes", {Int("id"), Text("body"), Int("created")}, {}}, nullptr},
        {"ids of text where no integer columns do: they load where they read as numbers",
         {"", "codes", {Text("code_id"), Text("parent_code_id"), Text("title"), Int("position")}, {}},
         "--table codes --id code_id --parent parent_code_id --text title --order position --top-level zero [text ids]"},
        {"a parent of text beside an integer id",
         {"", "links", {Int("id"), Text("parent"), Text("title")}, {}},
         "--table links --id id --parent parent --text title --top-level zero [text ids]"},
        {"a self-reference between columns of text",
         {"", "tree", {{"key", false, true, true, true}, Text("up"), Text("caption")}, {{"up", "key"}}},
         "--table tree --id key --parent up --text caption --top-level null [text ids]"},
        {"integer ids before columns of text named alike",
         {"", "nav", {Text("code"), Int("id"), Text("parent_code"), Int("parent_id"), Text("title")}, {}},
         "--table nav --id id --parent parent_id --text title --top-level zero"},
        {"a parent of neither integers nor text",
         {"", "reals", {Int("id"), {"parent", false, false, false, false}, Text("t")}, {}},
         nullptr},
        {"a text column named like the parent's caption is no parent",
         {"", "cats", {Int("id"), Text("parent_name"), Text("title")}, {}},
         nullptr},
        {"no text column", {"", "edges", {Int("id"), Int("parent_id")}, {}}, nullptr},
        {"a name --table cannot carry", {"", "a.b", {Int("id"), Int("parent_id"), Text("t")}, {}}, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<UserLayoutNames> names = MenuCandidate(c.table);
        // The message after << is evaluated only when the expectation fails, which is when names
        // holds a value, so *names is valid there.
        if (!c.options)
            EXPECT_FALSE(names) << c.why << ": " << LayoutOptions(*names);
        else if (!names)
            ADD_FAILURE() << c.why << ": not found";
        else
            EXPECT_EQ(LayoutOptions(*names) + (TextIds(c.table, *names) ? " [text ids]" : ""), c.options) << c.why;
    }
}

// A schema of the test's own, dropped with the object.
struct PgSchema {
    std::string name;
    // An empty name means no schema was made, as for the backends other than PostgreSQL. IF EXISTS
    // covers a test that failed before creating it.
    ~PgSchema()
    {
        if (!name.empty())
            PgExec(PgTestServer::Shared().Admin().get(), "DROP SCHEMA IF EXISTS " + name + " CASCADE");
    }
};

class SourceCatalog : public testing::TestWithParam<Backend> {
protected:
    // Wraps a name in the backend's own quote character, so the name must not contain that
    // character. The apostrophe in Parent's Id is there to try the quoting of options and SQL.
    std::string Q(const std::string& name) const
    {
        const char quote = GetParam()->IdentifierQuote();
        return quote + name + quote;
    }
};

// The built-in tables, a table of one's own found by its self-reference,
// one found by its names (which need quoting), and one that is no menu: the
// candidates each load the tree the built-in layout loads.
TEST_P(SourceCatalog, FindsTheMenusAndTheirOptionsLoadThem)
{
    const std::vector<MenuRow> rows = BalancedRows(40, 3);
    TestDb db(rows, GetParam());
    db.Exec("CREATE TABLE nav_items (id integer PRIMARY KEY, parent_id integer, title varchar(40), position integer,"
            " FOREIGN KEY (parent_id) REFERENCES nav_items (id))");
    // Parent 0 is turned into NULL, since a 0 would refer to a row with id 0 under the foreign
    // key. The position is the id, so ordering by it keeps siblings in id order.
    db.Exec("INSERT INTO nav_items SELECT menu_id, CASE WHEN parent_id = 0 THEN NULL ELSE parent_id END, menu_caption,"
            " menu_id FROM menu_tree ORDER BY menu_id");
    // CREATE TABLE AS copies no keys or references, so this table can be recognized by its column
    // names alone.
    db.Exec("CREATE TABLE " + Q("Nav Items") + " AS SELECT menu_id AS " + Q("Item Id") + ", parent_id AS "
            + Q("Parent's Id") + ", menu_caption AS " + Q("Label") + " FROM menu_tree");
    // Has text and integers but no column for a parent, so it must stay out of the result.
    db.Exec("CREATE TABLE notes (body text, created integer)");
    // A schema the search path does not find is named with the table.
    PgSchema schema;
    // A reference, so it follows schema.name when that is set below; for other backends it stays
    // empty.
    const std::string& other = schema.name;
    if (GetParam() == PostgreSQLBackend()) {
        // Set before the schema is created, so the destructor drops it even if a later statement
        // fails.
        schema.name = db.Schema() + "_app";
        PgExec(PgTestServer::Shared().Admin().get(), "CREATE SCHEMA " + other + "; CREATE TABLE " + other
                   + ".tree (tree_id integer, parent_tree_id integer, caption text); INSERT INTO " + other
                   + ".tree SELECT menu_id, parent_id, menu_caption FROM " + db.Schema() + ".menu_tree");
    }

    LoadRunner builtIn(db.Path());
    const std::string expected = builtIn.Load(1, ComplexLayout);
    std::map<std::string, UserLayoutNames> found;
    {
        // The block closes this connection before the loads below open theirs.
        Connection connection(db.Path());
        // A dot in a candidate's name parts schema from table, since MenuCandidate refuses tables
        // with a dot in their own name. rfind from position 0 tests whether the name starts with
        // this test's schema.
        for (const UserLayoutNames& names : MenuCandidates(connection.Tables()))
            // Others' schemas on the shared server are no business of this test.
            if (names.table.find('.') == std::string::npos || names.table.rfind(other + ".", 0) == 0)
                found.emplace(names.table, names);
    }
    const bool folds = GetParam()->FoldsUnquotedNames(); // unquoted names in lower case
    // The unquoted MENU is listed as the backend stores it, menu where names are folded. An empty
    // order means no such column was found, and nav_items alone has a nullable self-reference,
    // hence Null.
    const std::map<std::string, UserLayoutNames> wanted = {
        {folds ? "menu" : "MENU",
         {folds ? "menu" : "MENU", folds ? "menu_id" : "MENU_ID", folds ? "parent_menu_id" : "PARENT_MENU_ID",
          folds ? "name" : "NAME", folds ? "seqno" : "SEQNO", TopLevel::Zero}},
        {"menu_tree", {"menu_tree", "menu_id", "parent_id", "menu_caption", "", TopLevel::Zero}},
        {"nav_items", {"nav_items", "id", "parent_id", "title", "position", TopLevel::Null}},
        {"Nav Items", {"Nav Items", "Item Id", "Parent's Id", "Label", "", TopLevel::Zero}},
    };
    std::map<std::string, UserLayoutNames> expectedFound = wanted;
    if (!other.empty())
        expectedFound.emplace(other + ".tree",
                              UserLayoutNames{other + ".tree", "tree_id", "parent_tree_id", "caption", "", TopLevel::Zero});
    std::string listed;
    for (const auto& [table, names] : found)
        listed += table + ": " + LayoutOptions(names) + "\n";
    // Equal sizes here and a match for each expected name below together mean that nothing is
    // missing and nothing extra was found. The list of what was found is printed on failure.
    ASSERT_EQ(found.size(), expectedFound.size()) << listed;
    for (const auto& [table, names] : expectedFound) {
        const auto it = found.find(table);
        // ASSERT leaves the test at once, so the end iterator is never dereferenced and found.at
        // below cannot throw.
        ASSERT_NE(it, found.end()) << table;
        EXPECT_EQ(LayoutOptions(it->second), LayoutOptions(names));
    }
    for (const auto& [table, names] : expectedFound) {
        LoadRunner run(db.Path());
        // Each table is loaded through the layout made from its found names, not the expected
        // ones, so this proves that the catalog's answer works in practice. The NULL top level of
        // nav_items must give the same tree as the zeros elsewhere.
        EXPECT_EQ(run.Load(3, run.connection.UserLayout(found.at(table))), expected) << table;
    }
}

// Runs the test once for each backend that AllBackends returns.
INSTANTIATE_TEST_SUITE_P(Sources, SourceCatalog, testing::ValuesIn(AllBackends()), BackendTestName());

} // namespace

} // namespace quorelly
