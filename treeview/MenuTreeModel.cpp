/*
 * Serves the store's nodes to Qt views without copying them: an index carries a row and a
 * scrambled node number, and unscrambling that number leads back to the node. Finding a child by
 * row leans on remembered answers, because siblings link only forward. Store changes must fall
 * between a begin and an end call, which tell Qt and drop remembered answers.
 */
#include "treeview/MenuTreeModel.h"

#include "treeview/DisplayText.h"

namespace quorelly {

namespace {

// Views keep expanded indexes in hash tables that barely mix an index's
// internal id; dense node numbers collide there, spread ones do not. The
// constant is odd, so the mapping is a bijection and its inverse recovers the
// node number.
constexpr quintptr kSpread = 0x9E3779B97F4A7C15ull;
// An odd a is its own inverse modulo 8, so x starts with 3 correct bits; five steps make that 6,
// 12, 24, 48 and 96, enough for 64.
constexpr quintptr Inverse(quintptr a)
{
    quintptr x = a; // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 6; ++i)
        x *= 2 - a * x;
    return x;
}
constexpr quintptr kUnspread = Inverse(kSpread);
static_assert(kSpread * kUnspread == 1);

} // namespace

MenuTreeModel::MenuTreeModel(const TTreeNodes& nodes, QObject* parent) : QAbstractItemModel(parent), nodes_(nodes) {}

QModelIndex MenuTreeModel::IndexOf(const TTreeNode* node) const
{
    if (!node)
        return {};
    return createIndex(node->Index(), 0, static_cast<quintptr>(node->Number()) * kSpread);
}

const TTreeNode* MenuTreeModel::NodeOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    // The number is not range-checked, so the index must come from this model and its node must
    // still be in the store.
    return nodes_.NodeByNumber(static_cast<uint32_t>(index.internalId() * kUnspread));
}

const TTreeNode* MenuTreeModel::ChildAt(const TTreeNode* parent, int row) const
{
    const TTreeNode* first = parent ? parent->FirstChild() : nodes_.GetFirstNode();
    const int count = parent ? parent->Count() : nodes_.TopLevelCount();
    if (row < 0 || row >= count)
        return nullptr;
    if (row == count - 1)
        return parent ? parent->LastChild() : nodes_.GetLastTopLevelNode();
    constexpr int kWalk = 32;
    const TTreeNode* node = first;
    // The walk only goes forward, so the remembered child must not lie past the row. With it at
    // 10, row 40 takes 30 steps; row 50 is 40 away and comes from the list.
    if (lastChild_ && lastParent_ == parent && lastChild_->Index() <= row && row - lastChild_->Index() <= kWalk)
        node = lastChild_;
    if (row - node->Index() > kWalk) {
        std::vector<const TTreeNode*>& rows = rowsOf_[parent];
        // Comparing sizes is enough because the store only appends children, and a reset drops the
        // lists.
        if (rows.size() != static_cast<size_t>(count)) { // new, or children added since
            rows.clear();
            rows.reserve(static_cast<size_t>(count));
            for (const TTreeNode* n = first; n; n = n->NextSibling())
                rows.push_back(n);
        }
        node = rows[static_cast<size_t>(row)];
    }
    while (node->Index() < row)
        node = node->NextSibling();
    lastParent_ = parent;
    lastChild_ = node;
    return node;
}

QModelIndex MenuTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || (parent.isValid() && parent.column() != 0))
        return {};
    return IndexOf(ChildAt(NodeOf(parent), row));
}

QModelIndex MenuTreeModel::parent(const QModelIndex& child) const
{
    const TTreeNode* node = NodeOf(child);
    // A top-level node has no Parent(), which gives the invalid index, Qt's form of the root.
    return node ? IndexOf(node->Parent()) : QModelIndex();
}

int MenuTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    const TTreeNode* node = NodeOf(parent);
    return node ? node->Count() : nodes_.TopLevelCount();
}

int MenuTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool MenuTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return false;
    const TTreeNode* node = NodeOf(parent);
    return node ? node->FirstChild() != nullptr : nodes_.GetFirstNode() != nullptr;
}

QVariant MenuTreeModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    const TTreeNode* node = NodeOf(index);
    return node ? QVariant(DisplayText(node->Text())) : QVariant();
}

Qt::ItemFlags MenuTreeModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void MenuTreeModel::BeginReset()
{
    beginResetModel();
    // Clear empties nodes in place and later loads reuse them, so remembered pointers must not
    // outlive the reset.
    lastParent_ = lastChild_ = nullptr;
    rowsOf_.clear();
}

void MenuTreeModel::EndReset()
{
    rowsOf_.clear();
    endResetModel();
}

void MenuTreeModel::BeginInsert(const TTreeNode* parent, int row)
{
    // Runs before the store links the node, so row still equals the parent's child count.
    beginInsertRows(IndexOf(parent), row, row);
    lastParent_ = lastChild_ = nullptr;
    rowsOf_.erase(parent);
}

void MenuTreeModel::EndInsert() { endInsertRows(); }

} // namespace quorelly
