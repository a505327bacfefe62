#include "tree_store/IdScan.h"
#include "tree_store/TreeNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorelly {

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Every scan, on every length around its vector widths, from every start
// alignment, with the match at every position or nowhere. The other digests
// differ from the searched one in its lowest bit, its highest bit, its high
// byte alone or by one, and the match is followed by more of them: the first
// must win.
TEST(DigestScanTest, EveryScanFindsTheFirstEqualDigestWhereverItIs)
{
    for (const NamedDigestScan& kind : AvailableDigestScans()) {
        for (const uint16_t digest : {uint16_t{0}, uint16_t{0xFFFF}, uint16_t{0x8000}, uint16_t{0x7FFF}, uint16_t{0x1234}}) {
            const uint16_t others[] = {static_cast<uint16_t>(digest ^ 1u), static_cast<uint16_t>(digest ^ 0x8000u),
                                       static_cast<uint16_t>(digest ^ 0x0100u), static_cast<uint16_t>(digest + 1u)};
            for (size_t count = 0; count <= 140; ++count) {
                for (size_t offset = 0; offset < 4; ++offset) {
                    std::vector<uint16_t> storage(offset + count);
                    uint16_t* digests = storage.data() + offset;
                    for (size_t match = 0; match <= count; ++match) {
                        for (size_t i = 0; i < count; ++i)
                            digests[i] = i >= match && (i - match) % 5 == 0 ? digest : others[i % 4];
                        ASSERT_EQ(kind.scan(digests, count, digest), match)
                            << kind.name << ": digest " << digest << ", " << count << " digests from offset " << offset;
                    }
                }
            }
        }
    }
}

TEST(DigestScanTest, ThePlainScanIsAlwaysThereAndTheFastestIsChosen)
{
    const std::vector<NamedDigestScan>& scans = AvailableDigestScans();
    ASSERT_FALSE(scans.empty());
    EXPECT_EQ(scans.front().scan, &FirstEqualDigestPlain);
    EXPECT_EQ(FastestDigestScan(), scans.back().scan);
}

// How a random tree grows.
enum class Growth {
    RandomParents, // under any earlier node, or at the top
    BreadthFirst,  // a balanced tree level by level, as ascending ids place it
    PreOrder,      // always under the last node or one of its ancestors
    Chain,         // always under the last node: one level per node
};

enum class Ids {
    Unique,     // every node is the first match of its id: every position is searched for
    FewExtreme, // a handful of ids, the 32-bit extremes, 0 and negative ones among them
};

struct Layout {
    const char* name;
    uint32_t blockSize;
    Growth growth;
    Ids ids;
    int nodes;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

std::vector<TTreeNode*> Grow(TTreeNodes& store, const Layout& layout, std::mt19937& rng)
{
    const int32_t few[] = {kMin, kMax, 0, -1, -2, 1, 2, 3};
    auto pick = [&](int32_t unique) {
        return layout.ids == Ids::Unique ? unique : few[rng() % std::size(few)];
    };
    std::vector<TTreeNode*> made;
    std::vector<TTreeNode*> path; // PreOrder: the last node and its ancestors
    const size_t fanout = 2 + rng() % 9;
    for (int i = 0; i < layout.nodes; ++i) {
        // Unique ids are spread over the whole range, negative ones included.
        const int32_t id = pick(static_cast<int32_t>(static_cast<uint32_t>(i) * 2654435761u));
        TTreeNode* parent = nullptr;
        switch (layout.growth) {
        case Growth::RandomParents:
            parent = made.empty() || rng() % 20 == 0 ? nullptr : made[rng() % made.size()];
            break;
        case Growth::BreadthFirst:
            parent = made.size() < fanout ? nullptr : made[made.size() / fanout - 1];
            break;
        case Growth::PreOrder:
            path.resize(path.size() - std::min<size_t>(path.size(), rng() % 3));
            parent = path.empty() ? nullptr : path.back();
            break;
        case Growth::Chain:
            parent = made.empty() ? nullptr : made.back();
            break;
        }
        made.push_back(store.AddChildObject(parent, TMenuTreeItem{id, parent ? parent->Data().MenuID : 0, ""}));
        path.push_back(made.back());
    }
    return made;
}

// The pre-order successor from the links alone, climbing as far as it must:
// what the store's own successor has to agree with.
const TTreeNode* SuccessorByLinks(const TTreeNode* node)
{
    if (node->FirstChild())
        return node->FirstChild();
    for (; node; node = node->Parent())
        if (node->NextSibling())
            return node->NextSibling();
    return nullptr;
}

// The walk the store's search must agree with: node by node in pre-order.
const TTreeNode* WalkToFirst(const TTreeNodes& store, int32_t id, int64_t& visited)
{
    for (const TTreeNode* n = store.GetFirstNode(); n; n = SuccessorByLinks(n)) {
        ++visited;
        if (n->Data().MenuID == id)
            return n;
    }
    return nullptr;
}

class TreeSearchTest : public testing::TestWithParam<Layout> {};

TEST_P(TreeSearchTest, EveryScanFindsWhatTheWalkFindsAndCountsTheSameVisits)
{
    const Layout& layout = GetParam();
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        TTreeNodes store(TTreeNodes::kDefaultCapacity, layout.blockSize);
        // Half of the trees grow in a store emptied by Clear, whose blocks are reused.
        if (seed % 2 == 0) {
            Grow(store, layout, rng);
            store.Clear();
        }
        const std::vector<TTreeNode*> made = Grow(store, layout, rng);
        if (static_cast<uint32_t>(layout.nodes) > 2 * layout.blockSize) {
            ASSERT_GT(store.BlockCount(), 2u) << "the tree must span several blocks";
        }

        std::set<int32_t> queries{kMin, kMax, 0, -1, 12345};
        for (const TTreeNode* node : made)
            queries.insert(node->Data().MenuID);
        for (const int32_t id : queries) {
            int64_t walked = 0;
            const TTreeNode* expected = WalkToFirst(store, id, walked);
            for (const NamedDigestScan& kind : AvailableDigestScans()) {
                int64_t visited = 0;
                ASSERT_EQ(store.FindFirstWith(kind.scan, id, visited), expected)
                    << kind.name << ", seed " << seed << ", id " << id;
                ASSERT_EQ(visited, walked) << kind.name << ", seed " << seed << ", id " << id;
            }
            int64_t visited = 0;
            ASSERT_EQ(store.FindFirst(id, visited), expected);
            ASSERT_EQ(visited, walked);
        }
    }
}

TEST_P(TreeSearchTest, GetNextIsThePreOrderSuccessorOfEveryNode)
{
    const Layout& layout = GetParam();
    for (unsigned seed = 1; seed <= 2; ++seed) {
        std::mt19937 rng(seed);
        TTreeNodes store(TTreeNodes::kDefaultCapacity, layout.blockSize);
        if (seed % 2 == 0) {
            Grow(store, layout, rng);
            store.Clear();
        }
        const std::vector<TTreeNode*> made = Grow(store, layout, rng);
        for (const TTreeNode* node : made)
            ASSERT_EQ(node->GetNext(), SuccessorByLinks(node)) << "seed " << seed << ", node " << node->Number();
        uint32_t walked = 0;
        for (const TTreeNode* n = store.GetFirstNode(); n; n = n->GetNext())
            ++walked;
        EXPECT_EQ(walked, store.Count()) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    TreeNodesTest, TreeSearchTest,
    testing::Values(Layout{"TwoPerBlockRandom", 2, Growth::RandomParents, Ids::Unique, 300},
                    Layout{"ThreePerBlockBreadthFirst", 3, Growth::BreadthFirst, Ids::Unique, 300},
                    Layout{"FivePerBlockPreOrder", 5, Growth::PreOrder, Ids::Unique, 300},
                    Layout{"FivePerBlockFewIds", 5, Growth::RandomParents, Ids::FewExtreme, 300},
                    Layout{"OddBlockRandom", 37, Growth::RandomParents, Ids::Unique, 1500},
                    Layout{"OddBlockBreadthFirst", 37, Growth::BreadthFirst, Ids::Unique, 1500},
                    Layout{"VectorBlockPreOrder", 64, Growth::PreOrder, Ids::Unique, 1500},
                    Layout{"VectorBlockFewIds", 64, Growth::BreadthFirst, Ids::FewExtreme, 1500},
                    Layout{"FivePerBlockChain", 5, Growth::Chain, Ids::Unique, 300},
                    Layout{"DefaultBlockChain", TTreeNodes::kDefaultBlockSize, Growth::Chain, Ids::Unique, 5000},
                    Layout{"DefaultBlockRandom", TTreeNodes::kDefaultBlockSize, Growth::RandomParents, Ids::Unique,
                           5000},
                    Layout{"DefaultBlockFewIds", TTreeNodes::kDefaultBlockSize, Growth::BreadthFirst,
                           Ids::FewExtreme, 5000}),
    [](const testing::TestParamInfo<Layout>& p) { return std::string(p.param.name); });

// Ids whose digests are equal: the search must compare the ids themselves.
std::vector<int32_t> IdsSharingADigest(size_t wanted)
{
    std::vector<std::vector<int32_t>> byDigest(65536);
    for (int32_t id = -1;; --id) {
        std::vector<int32_t>& same = byDigest[IdDigest(id)];
        same.push_back(id);
        if (same.size() == wanted)
            return same;
    }
}

TEST(TreeSearchTest, NodesWhoseDigestMatchesButNotTheirIdAreVisitedAndPassed)
{
    const std::vector<int32_t> ids = IdsSharingADigest(3);
    for (const uint32_t blockSize : {2u, 37u, TTreeNodes::kDefaultBlockSize}) {
        TTreeNodes store(TTreeNodes::kDefaultCapacity, blockSize);
        TTreeNode* top = store.AddChildObject(nullptr, TMenuTreeItem{ids[0], 0, ""});
        for (int i = 0; i < 100; ++i)
            store.AddChildObject(i % 2 ? top : nullptr, TMenuTreeItem{ids[0], 0, ""});
        TTreeNode* wanted = store.AddChildObject(nullptr, TMenuTreeItem{ids[1], 0, ""});
        for (const NamedDigestScan& kind : AvailableDigestScans()) {
            int64_t visited = 0;
            EXPECT_EQ(store.FindFirstWith(kind.scan, ids[1], visited), wanted) << kind.name;
            EXPECT_EQ(visited, 102) << kind.name;
            visited = 0;
            EXPECT_EQ(store.FindFirstWith(kind.scan, ids[2], visited), nullptr) << kind.name;
            EXPECT_EQ(visited, 102) << kind.name;
        }
        // A child goes after the right one of the nodes that share the digest:
        // after the top node's 50 children, not after the first of them.
        TTreeNode* child = store.AddChildObject(top, TMenuTreeItem{5, 0, ""});
        int64_t visited = 0;
        EXPECT_EQ(store.FindFirst(5, visited), child);
        EXPECT_EQ(visited, 52);
    }
}

TEST(TreeSearchTest, AnEmptyStoreFindsNothingAndVisitsNothing)
{
    TTreeNodes store(TTreeNodes::kDefaultCapacity, 4);
    for (int round = 0; round < 2; ++round) {
        for (const NamedDigestScan& kind : AvailableDigestScans()) {
            int64_t visited = 0;
            EXPECT_EQ(store.FindFirstWith(kind.scan, 0, visited), nullptr) << kind.name;
            EXPECT_EQ(visited, 0) << kind.name;
        }
        for (int32_t id = 0; id < 20; ++id)
            store.AddChildObject(nullptr, TMenuTreeItem{id, 0, ""});
        store.Clear();
    }
}

// The ids take about 6 bytes a node only if the blocks stay full where the
// loads add nodes: in pre-order (method 1) and level by level (methods 2 to 4
// on ascending ids).
TEST(TreeSearchTest, AppendsAndLevelByLevelGrowthLeaveTheBlocksFull)
{
    constexpr uint32_t kBlock = 64;
    constexpr int kNodes = 20000;
    for (const Growth growth : {Growth::PreOrder, Growth::BreadthFirst}) {
        std::mt19937 rng(3);
        TTreeNodes store(TTreeNodes::kDefaultCapacity, kBlock);
        Grow(store, Layout{"", kBlock, growth, Ids::Unique, kNodes}, rng);
        EXPECT_LE(store.BlockCount(), kNodes / kBlock * 102 / 100 + 2) << static_cast<int>(growth);
    }
}

TEST(TreeSearchTest, ABlockHoldsAtLeastTwoIds)
{
    EXPECT_THROW(TTreeNodes(TTreeNodes::kDefaultCapacity, 1), std::invalid_argument);
}

} // namespace

} // namespace quorelly
