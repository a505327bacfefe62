#include "treeview/MenuTreeView.h"

#include "treeview/MenuTreeModel.h"

#include <QHeaderView>

MenuTreeView::MenuTreeView(QWidget* parent) : QTreeView(parent), model_(new MenuTreeModel(nodes_, this))
{
    setModel(model_);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setRootIsDecorated(true);
    setIndentation(19);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The selection is not shown while the view has no focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Inactive, QPalette::Base));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Inactive, QPalette::Text));
    setPalette(pal);
    nodes_.SetObserver(this);
}

MenuTreeView::~MenuTreeView() { nodes_.SetObserver(nullptr); }

void MenuTreeView::BeginBulkUpdate()
{
    pendingVisible_ = nullptr;
    model_->BeginReset();
}

void MenuTreeView::EndBulkUpdate()
{
    model_->EndReset();
    ExpandFromStore(nodes_.GetFirstNode(), nullptr);
    if (pendingVisible_) {
        scrollTo(model_->IndexOf(pendingVisible_));
        pendingVisible_ = nullptr;
    }
    viewport()->repaint();
}

void MenuTreeView::BeginInsertNode(const TTreeNode* parent, int row) { model_->BeginInsert(parent, row); }

void MenuTreeView::EndInsertNode() { model_->EndInsert(); }

// Tells the view about every expanded node from first up to stop.
void MenuTreeView::ExpandFromStore(const TTreeNode* first, const TTreeNode* stop)
{
    for (const TTreeNode* node = first; node != stop; node = node->GetNext())
        if (node->Expanded() && node->FirstChild())
            expand(model_->IndexOf(node));
}

void MenuTreeView::NodeExpanded(const TTreeNode& node, bool recursive)
{
    if (!recursive) {
        expand(model_->IndexOf(&node));
        return;
    }
    const TTreeNode* end = &node;
    while (end && !end->NextSibling())
        end = end->Parent();
    ExpandFromStore(&node, end ? end->NextSibling() : nullptr);
}

void MenuTreeView::NodeMadeVisible(const TTreeNode& node)
{
    if (nodes_.UpdateCount() > 0) {
        pendingVisible_ = &node;
        return;
    }
    for (const TTreeNode* p = node.Parent(); p; p = p->Parent())
        expand(model_->IndexOf(p));
    scrollTo(model_->IndexOf(&node));
}
