// The profile as advise reads it from each source: NULL told from 0, ids as
// they are stored, order keys, every kind of row a load leaves out.
#include "cli/ProfileRead.h"

#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "tests/support/TestBackends.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorelly {

namespace {

using Ids = std::vector<std::string>;

class ProfileRead : public testing::TestWithParam<Backend> {
protected:
    static MenuProfile Read(const TestDb& db, const UserLayoutNames& names)
    {
        Connection connection(db.Path());
        const MenuLayout layout = connection.UserLayout(names);
        connection.Open();
        return ReadProfile(connection, layout);
    }
};

TEST_P(ProfileRead, CountsEachKindOfRowAsStored)
{
    TestDb db(std::string("CREATE TABLE nav (id integer, parent integer, title varchar(20), pos integer);"
                          // 1 and 2 share their order key at the top; 5's parent is NULL where 0 marks
                          // the top; 6's names no row, 7 hangs below it; 8 and 9 are a cycle; 10 is its
                          // own parent; 3 is held twice.
                          "INSERT INTO nav VALUES (1, 0, 'A', 1), (2, 0, 'B', 1), (3, 1, 'C', 1), (4, 3, 'D', 2),"
                          " (5, NULL, 'E', 1), (6, 99, 'F', 1), (7, 6, 'G', 1), (8, 9, 'H', 1), (9, 8, 'I', 1),"
                          " (10, 10, 'J', 1), (3, 2, 'K', 3);"),
              GetParam());
    const MenuProfile p = Read(db, {"nav", "id", "parent", "title", "pos", TopLevel::Zero});
    EXPECT_EQ(p.items, 11);
    EXPECT_EQ(p.topLevel, 2);
    EXPECT_EQ(p.zeroParents, 2);
    EXPECT_EQ(p.nullParents, 1);
    EXPECT_EQ(p.itemsAtDepth, (std::vector<int64_t>{2, 2, 1}));
    EXPECT_EQ(p.orphans.ids, (Ids{"5", "6"}));
    EXPECT_EQ(p.below.ids, (Ids{"7"}));
    EXPECT_EQ(p.inCycles.ids, (Ids{"8", "9"}));
    EXPECT_EQ(p.selfParents.ids, (Ids{"10"}));
    EXPECT_EQ(p.duplicateIds.ids, (Ids{"3"}));
    EXPECT_EQ(p.equalOrderKeys.ids, (Ids{"1", "2"}));
    EXPECT_EQ(p.nonIntegerIds.count, 0);

    // With NULL at the top, 5 is the top level and 1 and 2 are orphans.
    const MenuProfile n = Read(db, {"nav", "id", "parent", "title", "", TopLevel::Null});
    EXPECT_EQ(n.topLevel, 1);
    EXPECT_EQ(n.orphans.ids, (Ids{"1", "2", "6"}));
    EXPECT_FALSE(n.hasOrderColumn);
}

TEST_P(ProfileRead, TextIdsAndAnEmptyTable)
{
    TestDb db(std::string("CREATE TABLE tnav (id varchar(20), parent varchar(20), title varchar(20));"
                          "INSERT INTO tnav VALUES ('010', '0', 'A'), ('a', '10', 'B'), ('1.5', 'a', 'C'),"
                          " ('b', NULL, 'D');"
                          "CREATE TABLE empty_nav (id integer, parent integer, title varchar(20));"),
              GetParam());
    const MenuProfile p = Read(db, {"tnav", "id", "parent", "title", "", TopLevel::Zero});
    EXPECT_EQ(p.itemsAtDepth, (std::vector<int64_t>{1, 1, 1}));
    EXPECT_EQ(p.nonIntegerIds.ids, (Ids{"a", "1.5", "b"}));
    EXPECT_EQ(p.orphans.ids, (Ids{"b"}));

    const MenuProfile e = Read(db, {"empty_nav", "id", "parent", "title", "", TopLevel::Zero});
    EXPECT_EQ(e.items, 0);
    EXPECT_EQ(e.depthMax, 0);
    EXPECT_EQ(e.Unplaced(), 0);
}

TEST_P(ProfileRead, TheBuiltInLayouts)
{
    const TestDb db({{1, 0, "A"}, {2, 1, "B"}, {3, std::nullopt, "C"}, {4, 4, "D"}}, GetParam());
    for (const MenuType type : {MenuType::Simple, MenuType::Complex}) {
        Connection connection(db.Path());
        connection.Open();
        const MenuProfile p = ReadProfile(connection, LayoutOf(type));
        EXPECT_EQ(p.itemsAtDepth, (std::vector<int64_t>{1, 1}));
        EXPECT_EQ(p.nullParents, 1);
        EXPECT_EQ(p.orphans.ids, (Ids{"3"}));
        EXPECT_EQ(p.selfParents.ids, (Ids{"4"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ProfileRead, testing::ValuesIn(AllBackends()), BackendTestName());

} // namespace

} // namespace quorelly
