#pragma once

#include "tree_store/TreeNodes.h"

#include <QAbstractItemModel>

#include <unordered_map>
#include <vector>

namespace quorelly {

// A read-only Qt model over the tree store: one column, the node's text as a
// row shows it (DisplayText).
class MenuTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit MenuTreeModel(const TTreeNodes& nodes, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QModelIndex IndexOf(const TTreeNode* node) const;
    const TTreeNode* NodeOf(const QModelIndex& index) const;

    // The store's bulk and single changes, announced by its view.
    void BeginReset();
    void EndReset();
    void BeginInsert(const TTreeNode* parent, int row);
    void EndInsert();

private:
    const TTreeNode* ChildAt(const TTreeNode* parent, int row) const;

    const TTreeNodes& nodes_;
    // Views ask for the rows of one parent mostly in sequence; remembering the
    // last answer keeps that linear for nodes that only link to their next
    // sibling.
    mutable const TTreeNode* lastParent_ = nullptr;
    mutable const TTreeNode* lastChild_ = nullptr;
    // A row far from the last answer (a scroll into a long list) is looked up
    // in the parent's rows, listed by its first such question.
    mutable std::unordered_map<const TTreeNode*, std::vector<const TTreeNode*>> rowsOf_;
};

} // namespace quorelly
