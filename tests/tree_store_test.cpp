#include "tree_store/TreeDump.h"
#include "tree_store/TreeNodes.h"
#include "treeview/MenuTreeModel.h"
#include "treeview/MenuTreeView.h"

#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QTest>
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

// Every text of one or two bytes, and of three bytes that start like a
// three- or four-byte sequence: the escaped text is valid UTF-8, holds no
// control character or line separator, and decodes as the window decodes the
// text wherever it needed no escape.
TEST(TreeNodesTest, EscapedTextIsAlwaysOneLineOfValidUtf8)
{
    const auto isLineBreakOrControl = [](char32_t c) {
        return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
    };
    const auto check = [&](const std::string& text) {
        const std::string escaped = EscapeText(text);
        if (!QByteArrayView(escaped).isValidUtf8())
            return "not valid UTF-8: " + escaped;
        const QString decoded = QString::fromUtf8(escaped);
        for (const char32_t c : decoded.toUcs4())
            if (isLineBreakOrControl(c))
                return "code point " + std::to_string(static_cast<uint32_t>(c));
        if (escaped.find('\\') == std::string::npos && decoded != QString::fromUtf8(text))
            return std::string("decodes otherwise than the text");
        return std::string();
    };
    for (int n = 0; n < (1 << 16); ++n) {
        const char bytes[2] = {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
        ASSERT_EQ(check(std::string(bytes, 1)), "") << n;
        ASSERT_EQ(check(std::string(bytes, 2)), "") << n;
    }
    for (int lead = 0xE0; lead <= 0xF4; ++lead)
        for (int n = 0; n < (1 << 16); ++n) {
            const char bytes[3] = {static_cast<char>(lead), static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
            ASSERT_EQ(check(std::string(bytes, 3)), "") << lead << " " << n;
        }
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

// Views ask for rows out of order too (a scroll into a long list, a jump
// back): every row must come back right, before and after an insert.
TEST(MenuTreeModelTest, RowsAskedOutOfOrderAreTheRightNodes)
{
    MenuTreeView view;
    TTreeNodes& nodes = view.Items();
    nodes.BeginUpdate();
    TTreeNode* list = Add(nodes, nullptr, 1, "list");
    Add(nodes, nullptr, 2, "after");
    for (int i = 0; i < 1000; ++i)
        Add(nodes, list, 100 + i, "row");
    nodes.EndUpdate();
    MenuTreeModel& model = view.Model();
    const QModelIndex parent = model.index(0, 0);
    const auto idAt = [&](int row) { return model.NodeOf(model.index(row, 0, parent))->Data().MenuID; };
    const int rows[] = {999, 500, 3, 998, 40, 41, 75, 74, 0, 700, 1, 2};
    for (const int row : rows)
        EXPECT_EQ(idAt(row), 100 + row) << row;
    EXPECT_EQ(model.NodeOf(model.index(1, 0))->Data().MenuID, 2);
    Add(nodes, list, 5000, "appended");
    EXPECT_EQ(idAt(1000), 5000);
    for (const int row : rows)
        EXPECT_EQ(idAt(row), 100 + row) << row;
}

// A load that clears first leaves the emptied tree on screen while it runs:
// the previous tree's scroll bars must be gone from it.
TEST(MenuTreeViewTest, ClearingBeforeTheBracketDropsTheScrollBars)
{
    MenuTreeView view;
    view.resize(200, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TTreeNodes& nodes = view.Items();
    nodes.BeginUpdate();
    for (int i = 1; i <= 500; ++i)
        Add(nodes, nullptr, i, "a long enough text to need a horizontal scroll bar in a narrow view");
    nodes.EndUpdate();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.verticalScrollBar()->isVisible());
    ASSERT_TRUE(view.horizontalScrollBar()->isVisible());
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();

    // The load's order, with no event handled in between.
    nodes.Clear();
    nodes.BeginUpdate();
    EXPECT_FALSE(view.verticalScrollBar()->isVisible());
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    Add(nodes, nullptr, 1, "new");
    nodes.EndUpdate();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.verticalScrollBar()->isVisible());
    EXPECT_EQ(view.Model().rowCount(), 1);
}

// A million nodes: a chain 40 levels deep, every chain node followed by a
// sibling leaf, and under the last one a flat list of the rest. Deep in the
// list every ancestor column carries a line, the row's own column its
// branch; between the columns nothing is drawn.
TEST(MenuTreeViewTest, BranchLinesJoinEveryLevelOfAMillionNodeTree)
{
    constexpr int kDepth = 40;
    constexpr int kNodes = 1000000;
    MenuTreeView view;
    view.resize(301, 309);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TTreeNodes& nodes = view.Items();
    nodes.BeginUpdate();
    TTreeNode* parent = nullptr;
    int id = 0;
    for (int level = 0; level < kDepth; ++level) {
        TTreeNode* link = Add(nodes, parent, ++id, "link");
        Add(nodes, parent, ++id, "tail");
        parent = link;
    }
    while (id < kNodes)
        Add(nodes, parent, ++id, "leaf");
    ASSERT_EQ(nodes.Count(), static_cast<uint32_t>(kNodes));
    nodes.Expand(nodes.GetFirstNode(), true);
    nodes.EndUpdate();

    // Half way down the list, without scrolling sideways.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    const QImage image = view.viewport()->grab().toImage();
    const QRgb base = view.palette().color(QPalette::Base).rgb();
    const int indent = view.indentation();
    const auto inkIn = [&](int x) {
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            ink += image.pixel(x, y) != base;
        return ink;
    };
    for (int column = 0; column * indent < image.width(); ++column) {
        const int centre = column * indent + indent / 2;
        // Dotted: about every other pixel down the whole height.
        EXPECT_GE(inkIn(centre), image.height() / 2 - 2) << "column " << column;
        EXPECT_EQ(inkIn(centre + 3), 0) << "beside column " << column;
    }

    // At the top: the chain's buttons show open, and a node's line ends at
    // its last child.
    view.verticalScrollBar()->setValue(0);
    const QImage top = view.viewport()->grab().toImage();
    const QRect first = view.visualRect(view.Model().index(0, 0));
    const int middle = first.top() + first.height() / 2;
    const int x = indent / 2;
    EXPECT_NE(top.pixel(x, middle), base);      // the button's minus
    EXPECT_EQ(top.pixel(x, middle - 2), base);  // and no plus: open
    EXPECT_EQ(top.pixel(x, first.top()), base); // nothing above the first node
    view.collapse(view.Model().index(0, 0));
    EXPECT_NE(view.viewport()->grab().toImage().pixel(x, middle - 2), base); // a plus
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

TEST(MenuTreeViewTest, MakeVisibleOpensTheCollapsedAncestorsInTheView)
{
    MenuTreeView view;
    view.resize(300, 300);
    view.show();
    TTreeNodes& nodes = view.Items();
    TTreeNode* a = Add(nodes, nullptr, 1, "A");
    TTreeNode* b = Add(nodes, a, 2, "B");
    TTreeNode* c = Add(nodes, b, 3, "C");
    nodes.MakeVisible(c);
    const QModelIndex aIndex = view.Model().index(0, 0);
    EXPECT_TRUE(view.isExpanded(aIndex));
    EXPECT_TRUE(view.isExpanded(view.Model().index(0, 0, aIndex)));
    EXPECT_TRUE(view.visualRect(view.Model().index(0, 0, view.Model().index(0, 0, aIndex))).isValid());
}

} // namespace quorelly
