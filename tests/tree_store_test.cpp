#include "MenuTreeModel.h"
#include "MenuTreeView.h"
#include "TreeDump.h"
#include "TreeNodes.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace quorelly {

namespace {

TTreeNode* Add(TTreeNodes& nodes, TTreeNode* parent, int id, const char* text)
{
    return nodes.AddChildObject(parent, TMenuTreeItem{id, parent ? parent->Data().MenuID : 0, text});
}

// A: A1 (A1a, A1b), A2; B: B1; C
void Fill(TTreeNodes& nodes)
{
    TTreeNode* a = Add(nodes, nullptr, 1, "A");
    TTreeNode* b = Add(nodes, nullptr, 2, "B");
    TTreeNode* a1 = Add(nodes, a, 3, "A1");
    Add(nodes, b, 4, "B1");
    Add(nodes, a1, 5, "A1a");
    Add(nodes, a, 6, "A2");
    Add(nodes, a1, 7, "A1b");
    Add(nodes, nullptr, 8, "C");
}

TEST(TreeNodesTest, GetNextWalksInPreOrder)
{
    TTreeNodes nodes;
    Fill(nodes);
    std::vector<int> order;
    for (const TTreeNode* n = nodes.GetFirstNode(); n; n = n->GetNext())
        order.push_back(n->Data().MenuID);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 5, 7, 6, 2, 4, 8}));
    EXPECT_EQ(nodes.GetNodeFromIndex(3)->Data().MenuID, 7);
    EXPECT_EQ(nodes.GetNodeFromIndex(0)->Parent(), nullptr);
    EXPECT_EQ(nodes.GetNodeFromIndex(2)->Level(), 2);
    EXPECT_THROW(nodes.GetNodeFromIndex(8), std::runtime_error);
}

TEST(TreeNodesTest, EmptyTreeHasNoIndexZeroAndClearEmptiesTheTree)
{
    TTreeNodes nodes;
    try {
        nodes.GetNodeFromIndex(0);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid index");
    }
    Fill(nodes);
    nodes.Clear();
    EXPECT_EQ(nodes.GetFirstNode(), nullptr);
    EXPECT_EQ(nodes.Count(), 0u);
    EXPECT_EQ(nodes.TopLevelCount(), 0);
    Add(nodes, nullptr, 9, "again");
    EXPECT_EQ(DumpTree(nodes), "0\t9\t0\tagain\n");
}

TEST(TreeNodesTest, ExpandRecursiveStopsAtTheSubtreeAndMakeVisibleOpensAncestors)
{
    TTreeNodes nodes;
    Fill(nodes);
    nodes.Expand(nodes.GetFirstNode(), true);
    std::string expanded;
    for (const TTreeNode* n = nodes.GetFirstNode(); n; n = n->GetNext())
        expanded += n->Expanded() ? 'x' : '.';
    EXPECT_EQ(expanded, "xx......"); // A, A1; leaves and B stay as they were
    nodes.MakeVisible(nodes.GetNodeFromIndex(6)); // B1
    EXPECT_TRUE(nodes.GetNodeFromIndex(5)->Expanded());
}

// One search on a tree built step by step. A step adds a node under an
// earlier step's node (kTop: a top-level node) or, with kClear, empties the
// store; found names the step whose node the search must return.
struct FindCase {
    const char* name;
    struct Step {
        int parent;
        int32_t id;
    };
    std::vector<Step> steps;
    int32_t query;
    int found; // step index, or kNone
    int64_t visits;
};
void PrintTo(const FindCase& c, std::ostream* out) { *out << c.name; }

constexpr int kTop = -1;
constexpr int kClear = -2;
constexpr int kNone = -1;

class FindFirstTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindFirstTest, FindsTheFirstNodeInPreOrderAndCountsTheNodesCompared)
{
    const FindCase& c = GetParam();
    TTreeNodes nodes;
    std::vector<TTreeNode*> made;
    for (const FindCase::Step& step : c.steps) {
        if (step.parent == kClear) {
            nodes.Clear();
            made.push_back(nullptr);
            continue;
        }
        TTreeNode* parent = step.parent == kTop ? nullptr : made.at(static_cast<size_t>(step.parent));
        made.push_back(nodes.AddChildObject(parent, TMenuTreeItem{step.id, 0, "x"}));
    }
    int64_t visited = 1000; // the search adds to what was counted before
    TTreeNode* node = nodes.FindFirst(c.query, visited);
    EXPECT_EQ(node, c.found == kNone ? nullptr : made.at(static_cast<size_t>(c.found)));
    EXPECT_EQ(visited, 1000 + c.visits);
}

// The Fill tree in steps: pre-order 1, 3, 5, 7, 6, 2, 4, 8.
const std::vector<FindCase::Step> kFill{{kTop, 1}, {kTop, 2}, {0, 3}, {1, 4}, {2, 5}, {0, 6}, {2, 7}, {kTop, 8}};

std::vector<FindCase::Step> FillThen(std::vector<FindCase::Step> more)
{
    std::vector<FindCase::Step> steps = kFill;
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

INSTANTIATE_TEST_SUITE_P(
    TreeNodesTest, FindFirstTest,
    testing::Values(
        FindCase{"EmptyTree", {}, 1, kNone, 0},
        FindCase{"FirstNode", kFill, 1, 0, 1},
        // Added before 6 but deeper in A's subtree: found by pre-order, not by creation.
        FindCase{"GrandchildBeforeLaterChild", kFill, 7, 6, 4},
        FindCase{"LaterTopLevelNode", kFill, 2, 1, 6},
        FindCase{"LastNode", kFill, 8, 7, 8},
        FindCase{"MissingIdVisitsEveryNode", kFill, 99, kNone, 8},
        // A duplicate added under A lands before B: it is first in pre-order.
        FindCase{"DuplicateAddedLaterButEarlierInPreOrder", FillThen({{0, 2}}), 2, 8, 6},
        FindCase{"DuplicateAddedLaterAndLaterInPreOrder", FillThen({{7, 1}}), 1, 0, 1},
        FindCase{"DuplicateChildBeforeLaterSibling", {{kTop, 5}, {kTop, 5}, {1, 5}, {0, 5}}, 5, 0, 1},
        // A child goes right after its parent's subtree, before later nodes.
        FindCase{"ChildOfTheFirstLeafComesSecond", {{kTop, 1}, {kTop, 2}, {0, 3}}, 3, 2, 2},
        FindCase{"ChildOfALeafInTheMiddle", FillThen({{4, 42}}), 42, 8, 4},
        FindCase{"NewLastChildEndsItsParentsSubtree", FillThen({{0, 42}}), 42, 8, 6},
        FindCase{"ZeroId", {{kTop, 1}, {0, 0}, {kTop, 0}}, 0, 1, 2},
        FindCase{"NegativeId", {{kTop, 1}, {kTop, -7}, {0, -7}}, -7, 2, 2},
        FindCase{"SmallestId", {{kTop, 1}, {kTop, INT32_MIN}}, INT32_MIN, 1, 2},
        FindCase{"LargestId", {{kTop, INT32_MAX}, {0, 1}}, INT32_MAX, 0, 1},
        // Clear forgets the old nodes, the old pre-order with them.
        FindCase{"ClearedTreeFindsNothing", FillThen({{kClear, 0}}), 1, kNone, 0},
        FindCase{"ClearedThenRefilled", FillThen({{kClear, 0}, {kTop, 8}, {kTop, 1}}), 1, 10, 2},
        FindCase{"ClearedThenChildAdded", FillThen({{kClear, 0}, {kTop, 3}, {kTop, 4}, {9, 5}}), 4, 10, 3}),
    [](const testing::TestParamInfo<FindCase>& c) { return std::string(c.param.name); });

TEST(TreeNodesTest, DumpEscapesTextSoEachNodeIsOneLine)
{
    TTreeNodes nodes;
    nodes.AddChildObject(nullptr, TMenuTreeItem{-5, 0, "a\\b\tc\nd\re"});
    EXPECT_EQ(DumpTree(nodes), "0\t-5\t0\ta\\\\b\\tc\\nd\\re\n");
}

// Counts the view's notifications for the bracket rules.
struct Recorder : TreeObserver {
    std::string log;
    void BeginBulkUpdate() override { log += "B"; }
    void EndBulkUpdate() override { log += "E"; }
    void BeginInsertNode(const TTreeNode*, int row) override { log += "i" + std::to_string(row); }
    void EndInsertNode() override { log += "."; }
    void NodeExpanded(const TTreeNode&, bool) override { log += "x"; }
    void NodeMadeVisible(const TTreeNode&) override { log += "v"; }
};

TEST(TreeNodesTest, BracketsNestAndOnlyTheOutermostReachesTheView)
{
    TTreeNodes nodes;
    Recorder recorder;
    nodes.SetObserver(&recorder);
    Add(nodes, nullptr, 1, "outside"); // announced on its own
    nodes.BeginUpdate();
    nodes.BeginUpdate();
    nodes.Clear(); // nested: no reset of its own
    Add(nodes, nullptr, 2, "inside");
    nodes.Expand(nodes.GetFirstNode(), true);
    nodes.EndUpdate();
    EXPECT_EQ(nodes.UpdateCount(), 1);
    nodes.EndUpdate();
    nodes.EndUpdate(); // unbalanced end is ignored
    nodes.Clear();     // brackets itself
    EXPECT_EQ(recorder.log, "i0.BEBE");
    nodes.SetObserver(nullptr);
}

TEST(MenuTreeModelTest, ModelFollowsTheStoreThroughResetsAndInserts)
{
    MenuTreeView view;
    TTreeNodes& nodes = view.Items();
    QAbstractItemModelTester tester(&view.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&view.Model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&view.Model(), &QAbstractItemModel::rowsInserted);

    nodes.BeginUpdate();
    Fill(nodes);
    nodes.Expand(nodes.GetFirstNode(), true);
    nodes.EndUpdate();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);

    MenuTreeModel& model = view.Model();
    EXPECT_EQ(model.rowCount(), 3);
    const QModelIndex a = model.index(0, 0);
    const QModelIndex a1b = model.index(1, 0, model.index(0, 0, a));
    EXPECT_EQ(a1b.data().toString(), QStringLiteral("A1b"));
    EXPECT_EQ(model.parent(a1b).data().toString(), QStringLiteral("A1"));
    EXPECT_EQ(model.index(2, 0).data().toString(), QStringLiteral("C"));
    EXPECT_FALSE(model.index(3, 0).isValid());
    EXPECT_TRUE(view.isExpanded(a));
    EXPECT_TRUE(view.isExpanded(model.index(0, 0, a)));
    EXPECT_FALSE(view.isExpanded(model.index(1, 0)));
    // Internal ids are spread, not the dense node numbers.
    EXPECT_GT(model.index(1, 0).internalId(), 1000u);

    // Outside a bracket a node is an inserted row.
    Add(nodes, nodes.GetFirstNode()->NextSibling(), 10, "B2");
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(model.rowCount(model.index(1, 0)), 2);

    nodes.Clear();
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(MenuTreeViewTest, AVeryDeepExpandedChainDoesNotOverflowTheView)
{
    MenuTreeView view;
    view.resize(300, 300);
    view.show();
    TTreeNodes& nodes = view.Items();
    nodes.BeginUpdate();
    TTreeNode* parent = nullptr;
    for (int i = 1; i <= 100000; ++i)
        parent = Add(nodes, parent, i, "link");
    nodes.Expand(nodes.GetFirstNode(), true);
    nodes.EndUpdate(); // lays out and paints
    const QModelIndex first = view.Model().index(0, 0);
    EXPECT_TRUE(view.isExpanded(first));
    EXPECT_TRUE(nodes.NodeByNumber(99998)->Expanded());
    EXPECT_TRUE(view.visualRect(view.Model().index(0, 0, first)).isValid());
}

} // namespace

} // namespace quorelly
