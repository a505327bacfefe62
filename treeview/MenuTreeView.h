#pragma once

#include "tree_store/TreeNodes.h"

#include <QBrush>
#include <QTreeView>

namespace quorelly {

class MenuTreeModel;

// The tree view of the window: owns its node store (Items) and follows its
// changes. An update bracket is one model reset; its end lays out and paints
// at once. It draws dotted lines from each node to its parent and siblings
// and a plus/minus button on each node with children, in any style.
class MenuTreeView : public QTreeView, private TreeObserver {
    Q_OBJECT
public:
    explicit MenuTreeView(QWidget* parent = nullptr);
    ~MenuTreeView() override;

    TTreeNodes& Items() { return nodes_; }
    MenuTreeModel& Model() { return *model_; }

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void changeEvent(QEvent* event) override;

private:
    void BeginBulkUpdate() override;
    void EndBulkUpdate() override;
    void BeginInsertNode(const TTreeNode* parent, int row) override;
    void EndInsertNode() override;
    void NodeExpanded(const TTreeNode& node, bool recursive) override;
    void NodeMadeVisible(const TTreeNode& node) override;

    void ExpandFromStore(const TTreeNode& top);
    void UpdateLineBrush();

    TTreeNodes nodes_;
    MenuTreeModel* model_;
    const TTreeNode* pendingVisible_ = nullptr;
    QBrush lineBrush_; // made once: painting a row allocates nothing
};

} // namespace quorelly
