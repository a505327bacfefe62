#include "MenuTreeView.h"

#include "MenuTreeModel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>

namespace quorelly {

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
    for (const TTreeNode* top = nodes_.GetFirstNode(); top; top = top->NextSibling())
        ExpandFromStore(*top);
    if (pendingVisible_) {
        scrollTo(model_->IndexOf(pendingVisible_));
        pendingVisible_ = nullptr;
    }
    // A load may go on blocking the event loop after this (one that clears
    // first), so lay out the rows, set the scroll bars and show or hide them
    // now rather than from the event loop, and paint them with the rows.
    executeDelayedItemsLayout();
    QEvent layoutRequest(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &layoutRequest);
    repaint();
}

void MenuTreeView::BeginInsertNode(const TTreeNode* parent, int row) { model_->BeginInsert(parent, row); }

void MenuTreeView::EndInsertNode() { model_->EndInsert(); }

// QTreeView lays out expanded rows with one native call per level, so an
// expanded chain thousands of levels deep would overflow the stack. Below this
// depth the view keeps nodes collapsed; the store still records them expanded.
constexpr int kMaxExpandedDepth = 2000;

// Tells the view about every expanded node in the subtree of top.
void MenuTreeView::ExpandFromStore(const TTreeNode& top)
{
    const TTreeNode* node = &top;
    int depth = top.Level();
    while (node) {
        const bool descend = node->FirstChild() && depth < kMaxExpandedDepth;
        if (descend) {
            if (node->Expanded())
                expand(model_->IndexOf(node));
            node = node->FirstChild();
            ++depth;
            continue;
        }
        while (node != &top && !node->NextSibling()) {
            node = node->Parent();
            --depth;
        }
        node = node == &top ? nullptr : node->NextSibling();
    }
}

void MenuTreeView::NodeExpanded(const TTreeNode& node, bool recursive)
{
    if (!recursive) {
        if (node.Level() < kMaxExpandedDepth)
            expand(model_->IndexOf(&node));
        return;
    }
    ExpandFromStore(node);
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

} // namespace quorelly
