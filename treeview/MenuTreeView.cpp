#include "treeview/MenuTreeView.h"

#include "treeview/MenuTreeModel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>

#include <algorithm>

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
    UpdateLineBrush();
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
    // scrollTo expands the collapsed ancestors itself.
    scrollTo(model_->IndexOf(&node));
}

void MenuTreeView::UpdateLineBrush()
{
    // Every other pixel, as a checkerboard: with the brush origin fixed to
    // the content, the dots of adjacent rows and of scrolled-in rows join up.
    lineBrush_ = QBrush(palette().color(QPalette::Dark), Qt::Dense4Pattern);
}

void MenuTreeView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        UpdateLineBrush();
    QTreeView::changeEvent(event);
}

// The branch area of one row holds one column per level, the node's own
// last. A column shows a line where the node of that level has a later
// sibling; the node's own column joins it to the line above and to its text
// and carries the button. The walk up the ancestors is the only work beyond
// a constant, and it ends where the columns leave the viewport's near side.
// Fusion, the style the program gets without a desktop theme, draws no
// branch lines at all, so the view draws them itself in every style.
void MenuTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    const TTreeNode* node = model_->NodeOf(index);
    const int indent = indentation();
    if (!node || indent <= 0)
        return;
    int column = rect.width() / indent - 1;
    if (column < 0)
        return;
    const bool rtl = isRightToLeft();
    const auto centre = [&](int c) {
        return rtl ? rect.right() - c * indent - indent / 2 : rect.left() + c * indent + indent / 2;
    };
    const int top = rect.top();
    const int bottom = rect.bottom();
    const int middle = top + rect.height() / 2;
    const QPoint origin = painter->brushOrigin();
    painter->setBrushOrigin(-horizontalOffset(), -verticalOffset());
    const auto vertical = [&](int x, int from, int to) { painter->fillRect(QRect(x, from, 1, to - from + 1), lineBrush_); };

    const int x = centre(column);
    if (node->Index() > 0 || node->Parent())
        vertical(x, top, middle);
    if (node->NextSibling())
        vertical(x, middle, bottom);
    const int textSide = rtl ? x - (indent - indent / 2) + 1 : x + (indent - indent / 2) - 1;
    painter->fillRect(QRect(QPoint(std::min(x, textSide), middle), QPoint(std::max(x, textSide), middle)), lineBrush_);

    const int left = viewport()->rect().left();
    const int right = viewport()->rect().right();
    for (const TTreeNode* a = node->Parent(); a && --column >= 0; a = a->Parent()) {
        const int ax = centre(column);
        if (rtl ? ax > right : ax < left)
            break;
        if (a->NextSibling())
            vertical(ax, top, bottom);
    }

    if (node->FirstChild()) {
        const QPalette& pal = palette();
        constexpr int half = 4;
        const QRect box(x - half, middle - half, 2 * half + 1, 2 * half + 1);
        painter->fillRect(box, pal.color(QPalette::Dark));
        painter->fillRect(box.adjusted(1, 1, -1, -1), pal.color(QPalette::Base));
        painter->fillRect(QRect(x - half + 2, middle, 2 * half - 3, 1), pal.color(QPalette::Text));
        if (!isExpanded(index))
            painter->fillRect(QRect(x, middle - half + 2, 1, 2 * half - 3), pal.color(QPalette::Text));
    }
    painter->setBrushOrigin(origin);
}

} // namespace quorelly
