// makedb into a table of the user's names, on every source it can write:
// the table loads with every method as the built-in tables of the same menu
// do, and replacing it is refused unless forced.
#include "cli/MakeDb.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

namespace quorelly {

namespace {

class MakeDbUserTable : public testing::TestWithParam<Backend> {
protected:
    TestDb db{std::string("SELECT 1"), GetParam()};

    // Where makedb writes and where the loads read: a server's schema, or
    // a file of its own for each table.
    std::string Target(const char* file) const
    {
        return IsServer(GetParam()) ? db.WriterPath() : (db.Dir() / file).string();
    }
    std::string Source(const char* file) const { return IsServer(GetParam()) ? db.Path() : Target(file); }

    static MakeDbOptions Options(std::string out, int items, std::optional<UserLayoutNames> layout)
    {
        MakeDbOptions options;
        options.out = std::move(out);
        options.items = items;
        options.shape.shape = Shape::Random;
        options.shape.shuffleIds = true;
        options.layout = std::move(layout);
        return options;
    }
};

TEST_P(MakeDbUserTable, LoadsAsTheBuiltInTablesWithEveryMethod)
{
    MakeDatabase(Options(Target("builtin.db"), 150, std::nullopt));
    const std::string expected = LoadRunner(Source("builtin.db")).Load(2, SimpleLayout);

    // Names that need quoting everywhere; a schema-qualified table.
    const std::string schema = IsServer(GetParam()) ? db.Schema() : "main";
    const struct {
        const char* file;
        UserLayoutNames names;
    } cases[] = {
        {"quoted.db", {"My \"Nav\" `Items`", "Item Id", "Up", "Label", "Pos", TopLevel::Null}},
        {"qualified.db", {schema + ".nav", "id", "parent_id", "title", "", TopLevel::Zero}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.table);
        EXPECT_NE(MakeDatabase(Options(Target(c.file), 150, c.names)).find(", in table " + c.names.table + "\n"),
                  std::string::npos);
        for (int method = 1; method <= 4; ++method) {
            LoadRunner run(Source(c.file));
            EXPECT_EQ(run.Load(method, run.connection.UserLayout(c.names)), expected) << "method " << method;
            EXPECT_EQ(run.count, "150 menu items added.");
        }
    }
}

TEST_P(MakeDbUserTable, AnExistingTableIsReplacedOnlyWhenForced)
{
    const UserLayoutNames names{"Nav Items", "id", "parent", "text", "", TopLevel::Null};
    MakeDatabase(Options(Target("nav.db"), 20, names));
    try {
        MakeDatabase(Options(Target("nav.db"), 30, names));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("--force replaces it"), std::string::npos) << e.what();
    }
    LoadRunner kept(Source("nav.db"));
    kept.Load(1, kept.connection.UserLayout(names));
    EXPECT_EQ(kept.count, "20 menu items added.");

    MakeDbOptions forced = Options(Target("nav.db"), 30, names);
    forced.force = true;
    MakeDatabase(forced);
    LoadRunner replaced(Source("nav.db"));
    replaced.Load(4, replaced.connection.UserLayout(names));
    EXPECT_EQ(replaced.count, "30 menu items added.");
}

INSTANTIATE_TEST_SUITE_P(Sources, MakeDbUserTable, testing::ValuesIn(AllBackends()), BackendTestName());

} // namespace

} // namespace quorelly
