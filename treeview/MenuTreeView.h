#pragma once

#include "TreeNodes.h"

#include <QTreeView>

namespace quorelly {

class MenuTreeModel;

// The tree view of the window: owns its node store (Items) and follows its
// changes. An update bracket is one model reset; its end lays out and paints
// at once.
class MenuTreeView : public QTreeView, private TreeObserver {
    Q_OBJECT
public:
    explicit MenuTreeView(QWidget* parent = nullptr);
    ~MenuTreeView() override;

    TTreeNodes& Items() { return nodes_; }
    MenuTreeModel& Model() { return *model_; }

private:
    void BeginBulkUpdate() override;
    void EndBulkUpdate() override;
    void BeginInsertNode(const TTreeNode* parent, int row) override;
    void EndInsertNode() override;
    void NodeExpanded(const TTreeNode& node, bool recursive) override;
    void NodeMadeVisible(const TTreeNode& node) override;

    void ExpandFromStore(const TTreeNode& top);

    TTreeNodes nodes_;
    MenuTreeModel* model_;
    const TTreeNode* pendingVisible_ = nullptr;
};

} // namespace quorelly
