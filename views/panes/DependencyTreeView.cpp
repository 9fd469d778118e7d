#include "views/panes/DependencyTreeView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

#include "analysis/pe/FunctionInfo.h"
#include "analysis/text/NameText.h"
#include "res/IconFactory.h"
#include "views/document/TarvexorDoc.h"
#include "views/widgets/EditKeys.h"

namespace {

const char* const kSeeAbove = "(see above)";
const char* const kSeeBelow = "(see below)";

// A module that is not there or lacks a function: the faults a reveal goes
// to. API sets and framework assemblies are resolved elsewhere, not missing.
bool IsFault(const QTreeWidgetItem* item) {
    const int image = item->data(0, CDependencyTreeView::kImageRole).toInt();
    return image == kStatusFunctionMissing || image == kStatusNotLoadable;
}

// Labels can be edited, but nothing takes the edit: the item keeps its name.
class DiscardEditDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
};

}  // namespace

CDependencyTreeView::CDependencyTreeView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Labels are edited as the platform's tree starts it (F2, or a click on the
    // item already selected), and by nothing else: the view's own triggers
    // would start on a click that leads to a menu key or a letter.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new DiscardEditDelegate(this));
    m_pEditTimer = new QTimer(this);
    m_pEditTimer->setSingleShot(true);
    connect(m_pEditTimer, &QTimer::timeout, this, [this] {
        const QModelIndex index = m_editIndex;
        if (index.isValid() && index == currentIndex() && selectionModel()->isSelected(index))
            edit(index);
    });
    setIconSize(QSize(16, 16));
    // Names are not cut short: the pane scrolls sideways to a deep one.
    setTextElideMode(Qt::ElideNone);
    header()->setStretchLastSection(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pFitColumn = new QTimer(this);
    m_pFitColumn->setSingleShot(true);
    m_pFitColumn->setInterval(0);
    connect(m_pFitColumn, &QTimer::timeout, this, &CDependencyTreeView::FitColumn);
    connect(this, &QTreeWidget::itemExpanded, m_pFitColumn, qOverload<>(&QTimer::start));
    connect(this, &QTreeWidget::itemCollapsed, m_pFitColumn, qOverload<>(&QTimer::start));
    connect(model(), &QAbstractItemModel::rowsInserted, m_pFitColumn, qOverload<>(&QTimer::start));
    connect(this, &QTreeWidget::itemSelectionChanged, this, &CDependencyTreeView::OnSelChanged);
    // A module shown again leads to the item that shows its imports.
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { GoToExpanded(item); });
}

CTarvexorDoc* CDependencyTreeView::GetDocument() const {
    return static_cast<CTarvexorDoc*>(GetDocumentBase());
}

void CDependencyTreeView::OnInitialUpdate() {
    CTarvexorDoc* doc = GetDocument();
    if (m_pGraphPoll) {
        m_pGraphPoll->stop();
        m_pGraphPoll->deleteLater();
        m_pGraphPoll = nullptr;
    }
    m_strSelectedModule.clear();
    m_bRevealMissingPending = false;
    // The one graph of the document: its first level before the window
    // shows, the rest read on its own thread meanwhile.
    DependencyTree tree;
    if (!doc->m_strFilePath.empty()) tree = doc->TakeFirstLevel();
    FillTree(tree.GetRoot());
    tree.Free();
    // A file that gave no module says why, where the user looks at it.
    if (!doc->m_strOpenError.empty() && topLevelItemCount() > 0)
        topLevelItem(0)->setToolTip(0, QString::fromStdString(doc->m_strOpenError));
    // Even then the graph is awaited: the module list shows its one module.
    if (doc->m_strFilePath.empty()) return;
    m_pGraphPoll = new QTimer(this);
    m_pGraphPoll->setInterval(20);
    connect(m_pGraphPoll, &QTimer::timeout, this, [this] {
        if (!GetDocument()->GraphReady()) return;
        m_pGraphPoll->stop();
        OnGraphReady();
    });
    m_pGraphPoll->start();
}

void CDependencyTreeView::OnUpdate(CViewBase*, uint32_t hint) {
    if (hint != HINT_REVEAL_MODULE || GetDocument()->m_nRevealModule < 0) return;
    CGraphSearch::Hit hit;
    hit.m_nModule = static_cast<size_t>(GetDocument()->m_nRevealModule);
    if (hit.m_nModule < GetDocument()->Graph().Modules().size()) Reveal(hit);
}

std::vector<QByteArray> CDependencyTreeView::KeysOf(const QTreeWidgetItem* item) const {
    std::vector<QByteArray> keys;
    for (; item; item = item->parent()) keys.push_back(item->data(0, kKeyRole).toByteArray());
    return {keys.rbegin(), keys.rend()};
}

CDependencyTreeView::State CDependencyTreeView::SaveState() const {
    State state;
    if (topLevelItemCount() == 0) return state;
    std::vector<QTreeWidgetItem*> todo{topLevelItem(0)};
    while (!todo.empty()) {
        QTreeWidgetItem* item = todo.back();
        todo.pop_back();
        if (item->data(0, kShownRole).toBool()) state.m_vecShown.push_back(KeysOf(item));
        if (item->childCount() > 0 && !item->isExpanded())
            state.m_vecCollapsed.push_back(KeysOf(item));
        for (int i = item->childCount() - 1; i >= 0; --i) todo.push_back(item->child(i));
    }
    if (const QTreeWidgetItem* current = currentItem()) state.m_vecSelected = KeysOf(current);
    return state;
}

QTreeWidgetItem* CDependencyTreeView::ItemAt(const std::vector<QByteArray>& keys, bool show) {
    if (topLevelItemCount() == 0 || keys.empty()) return nullptr;
    QTreeWidgetItem* item = topLevelItem(0);
    if (item->data(0, kKeyRole).toByteArray() != keys[0]) return nullptr;
    for (size_t k = 1; k < keys.size() && item; ++k) {
        if (show && item != topLevelItem(0)) AddImports(item);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i)
            if (item->child(i)->data(0, kKeyRole).toByteArray() == keys[k]) next = item->child(i);
        item = next;
    }
    return item;
}

void CDependencyTreeView::RestoreState(const State& state) {
    // The first level is there now; what lies deeper comes with the graph.
    if (QTreeWidgetItem* selected = ItemAt(state.m_vecSelected, false)) setCurrentItem(selected);
    m_pendingState = state;
    if (GetDocument()->GraphReady()) OnGraphReady();
}

void CDependencyTreeView::ApplyState(const State& state) {
    // Delay-load and .NET items come from the graph: back first, as they were.
    if (GetDocument()->m_bShowDelayLoad) SetShowDelayLoad(true);
    if (GetDocument()->m_bShowDotNet) SetShowDotNet(true);
    for (const std::vector<QByteArray>& keys : state.m_vecShown)
        if (QTreeWidgetItem* item = ItemAt(keys, true)) AddImports(item);
    UpdateRepeatedWords();
    for (const std::vector<QByteArray>& keys : state.m_vecCollapsed)
        if (QTreeWidgetItem* item = ItemAt(keys, false)) item->setExpanded(false);
    if (QTreeWidgetItem* selected = ItemAt(state.m_vecSelected, false)) {
        setCurrentItem(selected);
        scrollTo(indexFromItem(selected));
    }
}

void CDependencyTreeView::OnGraphReady() {
    if (m_pGraphPoll) m_pGraphPoll->stop();
    if (topLevelItemCount() == 0) return;
    if (m_pendingState) {
        const State state = std::move(*m_pendingState);
        m_pendingState.reset();
        ApplyState(state);
    }
    MarkAllMissingBelow();
    GetDocument()->UpdateAllViews(this, HINT_GRAPH_READY);
    if (m_bRevealMissingPending) {
        m_bRevealMissingPending = false;
        // Unless the user has chosen an item meanwhile.
        if (selectedItems().isEmpty())
            if (QTreeWidgetItem* item = FirstMissingItem(topLevelItem(0), true))
                SelectRevealed(item);
    }
}

void CDependencyTreeView::RevealFirstMissing() {
    m_bRevealMissingPending = false;
    if (topLevelItemCount() == 0) return;
    if (QTreeWidgetItem* item = FirstMissingItem(topLevelItem(0), false)) {
        SelectRevealed(item);
        return;
    }
    // Deeper faults are known once the whole graph is in.
    if (!GetDocument()->GraphReady() || (m_pGraphPoll && m_pGraphPoll->isActive())) {
        m_bRevealMissingPending = m_pGraphPoll != nullptr;
        return;
    }
    if (QTreeWidgetItem* item = FirstMissingItem(topLevelItem(0), true)) SelectRevealed(item);
}

QTreeWidgetItem* CDependencyTreeView::FirstMissingItem(QTreeWidgetItem* top, bool open) {
    // Each module's imports are added once at most: a graph with many paths
    // (or a cycle) to a module with something missing below it is walked as
    // far as its modules go, no further.
    std::vector<bool> opened;
    if (open) opened.assign(GetDocument()->Graph().Modules().size(), false);
    std::vector<QTreeWidgetItem*> todo{top};
    bool added = false;
    QTreeWidgetItem* found = nullptr;
    while (!todo.empty()) {
        QTreeWidgetItem* item = todo.back();
        todo.pop_back();
        if (IsFault(item)) {
            found = item;
            break;
        }
        if (open && item->childCount() == 0 && item->data(0, kMissingBelowRole).isValid()) {
            const std::optional<size_t> m = GraphModuleOf(item);
            if (m && *m < opened.size() && !opened[*m]) {
                opened[*m] = true;
                AddImports(item);
                added = true;
            }
        }
        for (int i = item->childCount() - 1; i >= 0; --i) todo.push_back(item->child(i));
    }
    if (added) UpdateRepeatedWords();
    return found;
}

void CDependencyTreeView::SelectRevealed(QTreeWidgetItem* item) {
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
    setCurrentItem(item);
    scrollTo(indexFromItem(item));
}

bool CDependencyTreeView::Reveal(const CGraphSearch::Hit& hit) {
    if (topLevelItemCount() == 0) return false;
    CTarvexorDoc* doc = GetDocument();
    const CModuleGraph& graph = doc->Graph();
    using Kind = CGraphSearch::Hit::Kind;
    const bool import = hit.m_eKind == Kind::Import;
    std::vector<size_t> chain =
        graph.ChainTo(import ? graph.Edges().at(hit.m_nEdge).m_nImporter : hit.m_nModule);
    if (import) chain.push_back(hit.m_nModule);
    // Only the edge of an import hit is known: the other steps take the
    // first item of the module, a load-time one before a delay-load one.
    auto childFor = [&](QTreeWidgetItem* item, size_t module, bool last) -> QTreeWidgetItem* {
        QTreeWidgetItem* delayed = nullptr;
        for (int i = 0; i < item->childCount(); ++i) {
            QTreeWidgetItem* child = item->child(i);
            if (GraphModuleOf(child) != module) continue;
            if (last && import) {
                const CModuleGraph::Edge& edge = graph.Edges()[hit.m_nEdge];
                const QVariant e = child->data(0, kEdgeRole);
                const bool delay = edge.m_eKind == CModuleGraph::EdgeKind::DelayLoad;
                if (e.isValid() ? static_cast<size_t>(e.toInt()) != hit.m_nEdge
                                : child->data(0, kDelayRole).toBool() != delay)
                    continue;
                return child;
            }
            if (!child->data(0, kDelayRole).toBool()) return child;
            if (!delayed) delayed = child;
        }
        return delayed;
    };
    QTreeWidgetItem* item = topLevelItem(0);
    bool reached = true;
    for (size_t k = 1; k < chain.size(); ++k) {
        if (item != topLevelItem(0)) AddImports(item);
        const bool last = k + 1 == chain.size();
        QTreeWidgetItem* child = childFor(item, chain[k], last);
        if (!child && !doc->m_bShowDelayLoad) {
            // The way passes a delay-load import: the tree shows them from now on.
            SetShowDelayLoad(true);
            child = childFor(item, chain[k], last);
        }
        if (!child && !doc->m_bShowDotNet) {
            // Or a .NET reference.
            SetShowDotNet(true);
            child = childFor(item, chain[k], last);
        }
        if (!child) {
            reached = false;
            break;
        }
        item = child;
    }
    UpdateRepeatedWords();
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
    setCurrentItem(item);
    scrollTo(indexFromItem(item));
    doc->m_nFoundImportRow = import && reached ? static_cast<int>(hit.m_nRow) : -1;
    const std::optional<size_t> exportRow = CGraphSearch::ExportRowOf(graph, hit);
    doc->m_nFoundExportRow = exportRow && reached ? static_cast<int>(*exportRow) : -1;
    doc->UpdateAllViews(this, HINT_ROW_FOUND);
    return reached;
}

void CDependencyTreeView::MarkMissingBelow(QTreeWidgetItem* item) {
    if (!GetDocument()->GraphReady()) return;
    const std::optional<size_t> m = GraphModuleOf(item);
    const size_t count = m ? GetDocument()->MissingBelow().Of(*m).m_nLoad : 0;
    // The picture without the mark is kept, for when the mark goes.
    const QVariant plain = item->data(0, kPlainIconRole);
    if (count == 0) {
        if (plain.isValid()) item->setIcon(0, plain.value<QIcon>());
        item->setData(0, kPlainIconRole, QVariant());
        item->setData(0, kMissingBelowRole, QVariant());
        return;
    }
    if (!plain.isValid()) item->setData(0, kPlainIconRole, item->icon(0));
    item->setData(0, kMissingBelowRole, static_cast<int>(count));
    item->setIcon(0, CIconFactory::MissingBelowImage(item->data(0, kPlainIconRole).value<QIcon>()));
}

void CDependencyTreeView::MarkAllMissingBelow() {
    if (!GetDocument()->GraphReady() || topLevelItemCount() == 0) return;
    std::vector<QTreeWidgetItem*> todo{topLevelItem(0)};
    while (!todo.empty()) {
        QTreeWidgetItem* item = todo.back();
        todo.pop_back();
        MarkMissingBelow(item);
        for (int i = 0; i < item->childCount(); ++i) todo.push_back(item->child(i));
    }
}

bool CDependencyTreeView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QTreeWidgetItem* item = itemAt(help->pos());
        if (item && item->data(0, kMissingBelowRole).isValid()) {
            const std::optional<size_t> m = GraphModuleOf(item);
            const std::string line = m ? GetDocument()->MissingBelow().Describe(*m) : std::string();
            const QString tip = item->toolTip(0);
            const QString below = QString::fromStdString(CNameText::Escaped(line));
            QToolTip::showText(help->globalPos(), tip.isEmpty() ? below : tip + "\n" + below,
                               viewport(), visualItemRect(item));
            return true;
        }
    }
    return QTreeWidget::viewportEvent(event);
}

void CDependencyTreeView::FillTree(const DependencyNode* root) {
    clear();
    m_bAnyRepeated = false;
    if (!root) return;
    for (const auto& child : root->m_apChildren) {
        QTreeWidgetItem* item = InsertItem(child->m_strName, 0, nullptr);
        InsertChildren(*child, item);
    }
    FitColumn();
}

void CDependencyTreeView::InsertChildren(const DependencyNode& node, QTreeWidgetItem* parent) {
    CTarvexorDoc* doc = GetDocument();
    for (const auto& child : node.m_apChildren) {
        const ModuleInfo* info = doc->Find(child->m_strName);
        const ModuleStatus status = FirstLevelStatus(info);
        QTreeWidgetItem* item = InsertItem(
            child->m_strName, status == kStatusApiSet ? 5 : static_cast<int>(status), parent);
        // A module that is not loadable says why; one found, where.
        const std::string tip = info ? CTarvexorDoc::ToolTipOf(*info) : std::string();
        if (!tip.empty()) item->setToolTip(0, QString::fromStdString(CNameText::Escaped(tip)));
        InsertChildren(*child, item);
    }
}

QTreeWidgetItem* CDependencyTreeView::InsertItem(const std::string& name, int image,
                                                 QTreeWidgetItem* parent) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    // The label shows control characters and bytes that are not UTF-8 as
    // \xHH; the key keeps the bytes as the document knows them.
    item->setText(0, QString::fromStdString(CNameText::Escaped(name)));
    item->setData(0, kKeyRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    item->setIcon(0, CIconFactory::TreeImage(image));
    item->setData(0, kImageRole, image);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

void CDependencyTreeView::OnSelChanged() {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) return;
    m_strSelectedModule = selected.front()->data(0, kKeyRole).toByteArray().toStdString();
    // A module shown from the whole graph: the panes show its parent's edge.
    const QVariant edge = selected.front()->data(0, kEdgeRole);
    GetDocument()->m_nSelectedEdge = edge.isValid() ? edge.toInt() : -1;
    GetDocument()->UpdateAllViews(this, HINT_MODULE_SELECTED);
}

void CDependencyTreeView::mousePressEvent(QMouseEvent* event) {
    m_pEditTimer->stop();
    // A click on the label of the item that is selected already may edit it.
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressIndex = event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier &&
                           index.isValid() && index == currentIndex() &&
                           selectionModel()->isSelected(index) &&
                           visualRect(index).contains(event->position().toPoint())
                       ? QPersistentModelIndex(index)
                       : QPersistentModelIndex();
    QTreeWidget::mousePressEvent(event);
}

void CDependencyTreeView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool edit = m_pressIndex.isValid() && index == m_pressIndex &&
                      event->button() == Qt::LeftButton &&
                      visualRect(index).contains(event->position().toPoint());
    m_pressIndex = QPersistentModelIndex();
    QTreeWidget::mouseReleaseEvent(event);
    if (!edit) return;
    // Not yet: a second click within the interval makes a double click.
    m_editIndex = index;
    m_pEditTimer->start(QApplication::doubleClickInterval());
}

void CDependencyTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    m_pEditTimer->stop();
    m_pressIndex = QPersistentModelIndex();
    QTreeWidget::mouseDoubleClickEvent(event);
}

void CDependencyTreeView::focusOutEvent(QFocusEvent* event) {
    m_pEditTimer->stop();
    QTreeWidget::focusOutEvent(event);
}

void CDependencyTreeView::keyPressEvent(QKeyEvent* event) {
    // Whatever key comes after a click, the click edits nothing.
    m_pEditTimer->stop();
    if (event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier) {
        if (currentItem() && state() != EditingState) editItem(currentItem());
        event->accept();
        return;
    }
    if (IgnoreEditCommandKey(event)) return;
    if (OpenContextMenuByKey(this, event)) return;
    if (event->key() == Qt::Key_Asterisk) {
        // Expands what is under the current item, item by item, without the
        // view's own recursion (the tree is at most kMaxTreeDepth deep).
        if (QTreeWidgetItem* current = currentItem()) {
            std::vector<QTreeWidgetItem*> todo{current};
            while (!todo.empty()) {
                QTreeWidgetItem* item = todo.back();
                todo.pop_back();
                if (item->childCount() == 0) continue;
                item->setExpanded(true);
                for (int i = 0; i < item->childCount(); ++i) todo.push_back(item->child(i));
            }
        }
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CDependencyTreeView::FitColumn() {
    setColumnWidth(0, std::max(viewport()->width(), sizeHintForColumn(0)));
}

void CDependencyTreeView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // The column first takes the width of what shows, so that the scroll bar
    // reaches a deep item just added.
    if (m_pFitColumn->isActive()) {
        m_pFitColumn->stop();
        FitColumn();
    }
    updateGeometries();
    QScrollBar* bar = horizontalScrollBar();
    const int before = bar->value();
    QTreeWidget::scrollTo(index, hint);
    if (!index.isValid()) return;
    // The view scrolls sideways only to the column's start; an item lies
    // further right by its depth. It comes into view with its button, and
    // the view moves no more than it needs to.
    bar->setValue(before);
    const QRect rect = visualRect(index);
    const int width = viewport()->width();
    const int start = rect.left() - indentation();
    const int end = rect.left() + std::min(sizeHintForIndex(index).width(), width - indentation());
    if (start < 0)
        bar->setValue(bar->value() + start);
    else if (end > width)
        bar->setValue(bar->value() + end - width);
}

void CDependencyTreeView::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    m_pFitColumn->start();
}

int CDependencyTreeView::Depth(const QTreeWidgetItem* item) {
    int depth = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent()) ++depth;
    return depth;
}

void CDependencyTreeView::drawBranches(QPainter* painter, const QRect& rect,
                                       const QModelIndex& index) const {
    const int indent = indentation();
    int level = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) ++level;
    auto hasNextSibling = [](const QModelIndex& i) { return i.sibling(i.row() + 1, 0).isValid(); };
    const bool children = model()->hasChildren(index);
    const bool expanded = isExpanded(index);

    // The cell next to the item holds its button; each cell to the left of
    // it belongs to an ancestor, whose line runs on when it has a sibling below.
    const QRect own(rect.right() + 1 - indent, rect.top(), indent, rect.height());
    const int midY = own.center().y();
    const int midX = own.center().x();
    const int gap = children ? 5 : 0;  // room for the button

    painter->save();
    QPen pen(palette().color(QPalette::Mid), 1, Qt::DotLine);
    painter->setPen(pen);
    painter->drawLine(midX + gap, midY, own.right(), midY);
    if (index.row() > 0 || level > 0 || hasNextSibling(index))
        painter->drawLine(midX, own.top(), midX, midY - gap);
    if (hasNextSibling(index)) painter->drawLine(midX, midY + gap, midX, own.bottom());
    int x = midX - indent;
    for (QModelIndex a = index.parent(); a.isValid() && x > rect.left(); a = a.parent()) {
        if (hasNextSibling(a)) painter->drawLine(x, rect.top(), x, rect.bottom());
        x -= indent;
    }
    painter->restore();

    if (children) {
        // Only the button: the style draws no lines of its own over these.
        QStyleOption opt;
        opt.initFrom(this);
        opt.rect = own;
        opt.state = QStyle::State_Children | (expanded ? QStyle::State_Open : QStyle::State_None);
        if (isEnabled()) opt.state |= QStyle::State_Enabled;
        style()->drawPrimitive(QStyle::PE_IndicatorBranch, &opt, painter, this);
    }
}

std::optional<size_t> CDependencyTreeView::GraphModuleOf(QTreeWidgetItem* item) {
    const QVariant m = item->data(0, kGraphModuleRole);
    if (m.isValid()) return static_cast<size_t>(m.toULongLong());
    return GetDocument()->Graph().Find(item->data(0, kKeyRole).toByteArray().toStdString());
}

std::string CDependencyTreeView::PathOf(QTreeWidgetItem* item) {
    const std::optional<size_t> m = GraphModuleOf(item);
    return m ? GetDocument()->Graph().Modules()[*m].m_info.m_strPath : std::string();
}

CDependencyTreeView::Items CDependencyTreeView::ItemsOf(CModuleGraph::EdgeKind kind) {
    switch (kind) {
        case CModuleGraph::EdgeKind::DelayLoad:
            return Items::DelayLoad;
        case CModuleGraph::EdgeKind::Managed:
        case CModuleGraph::EdgeKind::PInvoke:
            return Items::DotNet;
        default:
            return Items::LoadTime;
    }
}

void CDependencyTreeView::AddEdgeItems(QTreeWidgetItem* item, size_t m, Items items) {
    const CModuleGraph& graph = GetDocument()->Graph();
    const bool delay = items == Items::DelayLoad;
    for (size_t e : graph.Modules()[m].m_vecEdges) {
        const CModuleGraph::Edge& edge = graph.Edges()[e];
        if (ItemsOf(edge.m_eKind) != items) continue;
        const CModuleGraph::Module& supplier = graph.Modules()[edge.m_nSupplier];
        const ModuleStatus status = graph.EdgeStatus(e);
        // A delay-loaded module that is there has a picture of its own.
        const int image = status == kStatusApiSet           ? 5
                          : delay && status == kStatusFound ? 4
                                                            : static_cast<int>(status);
        QTreeWidgetItem* child = InsertItem(supplier.m_strKey, image, item);
        child->setData(0, kEdgeRole, static_cast<int>(e));
        child->setData(0, kGraphModuleRole, static_cast<qulonglong>(edge.m_nSupplier));
        QString tip =
            QString::fromStdString(CNameText::Escaped(CTarvexorDoc::ToolTipOf(supplier.m_info)));
        if (edge.m_eKind == CModuleGraph::EdgeKind::Forward) {
            // Not a second import of the module: a picture of its own.
            child->setIcon(0, CIconFactory::ForwardTreeImage(image));
            child->setData(0, kForwardRole, true);
            tip = tip.isEmpty() ? QString("Loaded for a forwarded export")
                                : "Loaded for a forwarded export; " + tip;
        }
        if (edge.m_eKind == CModuleGraph::EdgeKind::Managed) {
            child->setIcon(0, CIconFactory::ManagedTreeImage(image));
            const ClrInfo::AssemblyName* ref = graph.AssemblyOf(e);
            const QString line = "Referenced .NET assembly" +
                                 (ref ? " " + QString::fromStdString(CNameText::Escaped(
                                                  ref->m_strName + " " + ref->m_strVersion))
                                      : QString());
            tip = tip.isEmpty() ? line : line + "; " + tip;
        } else if (edge.m_eKind == CModuleGraph::EdgeKind::PInvoke) {
            child->setIcon(0, CIconFactory::PInvokeTreeImage(image));
            tip = tip.isEmpty() ? QString("Called through P/Invoke")
                                : "Called through P/Invoke; " + tip;
        }
        if (items == Items::DotNet) child->setData(0, kDotNetRole, true);
        if (delay) {
            child->setData(0, kDelayRole, true);
            // A delay-loaded module that lacks a function keeps its clock.
            if (image == kStatusFunctionMissing)
                child->setIcon(0, CIconFactory::DelayedTreeImage(image));
            tip = tip.isEmpty() ? QString("Delay-load import") : "Delay-load import: " + tip;
        }
        if (!tip.isEmpty()) child->setToolTip(0, tip);
        MarkMissingBelow(child);
    }
}

void CDependencyTreeView::ShowImports(QTreeWidgetItem* item) {
    AddImports(item);
    // Another place of the module may lie above or below this one now.
    UpdateRepeatedWords();
}

void CDependencyTreeView::AddImports(QTreeWidgetItem* item) {
    if (!item || item->childCount() > 0 || item->data(0, kShownRole).toBool()) return;
    const std::optional<size_t> m = GraphModuleOf(item);
    if (!m) return;
    if (Depth(item) >= kMaxTreeDepth) {
        // A view of items nested without end is laid out by recursion: the
        // tree stops here, and says so.
        if (!item->data(0, kTooDeepRole).toBool() &&
            !GetDocument()->Graph().Modules()[*m].m_vecEdges.empty()) {
            item->setData(0, kTooDeepRole, true);
            const QString tip = item->toolTip(0);
            const QString line = QString(
                                     "Its imports are not shown: the tree goes %1 levels deep "
                                     "(ornavue-cli --list lists every module)")
                                     .arg(kMaxTreeDepth);
            item->setToolTip(0, tip.isEmpty() ? line : tip + "; " + line);
        }
        return;
    }
    item->setData(0, kShownRole, true);
    AddEdgeItems(item, *m, Items::LoadTime);
    if (GetDocument()->m_bShowDelayLoad) AddEdgeItems(item, *m, Items::DelayLoad);
    if (GetDocument()->m_bShowDotNet) AddEdgeItems(item, *m, Items::DotNet);
    item->setExpanded(true);
}

void CDependencyTreeView::SetShowDelayLoad(bool show) {
    CTarvexorDoc* doc = GetDocument();
    if (doc->m_bShowDelayLoad != show && doc->m_fnShowDelayLoadChanged)
        doc->m_fnShowDelayLoadChanged(show);
    doc->m_bShowDelayLoad = show;
    ReplaceItems(Items::DelayLoad, kDelayRole, show);
    // What is missing below counts the delay-load imports while they show.
    MarkAllMissingBelow();
}

void CDependencyTreeView::SetShowDotNet(bool show) {
    CTarvexorDoc* doc = GetDocument();
    if (doc->m_bShowDotNet != show && doc->m_fnShowDotNetChanged) doc->m_fnShowDotNetChanged(show);
    doc->m_bShowDotNet = show;
    ReplaceItems(Items::DotNet, kDotNetRole, show);
    MarkAllMissingBelow();
}

void CDependencyTreeView::ReplaceItems(Items items, int role, bool show) {
    if (topLevelItemCount() == 0) return;
    // Every item whose imports are shown: its items of the kind go, and come
    // back after the others when asked for.
    std::vector<QTreeWidgetItem*> todo{topLevelItem(0)};
    while (!todo.empty()) {
        QTreeWidgetItem* item = todo.back();
        todo.pop_back();
        for (int i = item->childCount() - 1; i >= 0; --i)
            if (item->child(i)->data(0, role).toBool()) delete item->child(i);
        const bool shown = item == topLevelItem(0) || item->data(0, kShownRole).toBool();
        if (show && shown)
            if (const std::optional<size_t> m = GraphModuleOf(item)) AddEdgeItems(item, *m, items);
        for (int i = 0; i < item->childCount(); ++i) todo.push_back(item->child(i));
    }
    UpdateRepeatedWords();
}

void CDependencyTreeView::ShowAllImports(QTreeWidgetItem* item) {
    if (!item) return;
    // Each module's imports are shown once in the subtree, at its shallowest
    // place (breadth first, the first of equal depth in tree order), as
    // ornavue-cli --recursive shows them: a module that comes again stays
    // closed and is marked, so a graph with many paths cannot multiply the
    // tree.
    std::vector<QTreeWidgetItem*> expandedAt(GetDocument()->Graph().Modules().size(), nullptr);
    std::vector<QTreeWidgetItem*> queue{item};
    for (size_t q = 0; q < queue.size(); ++q) {
        QTreeWidgetItem* current = queue[q];
        const std::optional<size_t> m = GraphModuleOf(current);
        if (!m || *m >= expandedAt.size()) continue;
        if (expandedAt[*m] && expandedAt[*m] != current) {
            // Marked only when there is something to see there.
            if (!GetDocument()->Graph().Modules()[*m].m_vecEdges.empty()) MarkRepeated(current);
            continue;
        }
        expandedAt[*m] = current;
        AddImports(current);
        for (int i = 0; i < current->childCount(); ++i) queue.push_back(current->child(i));
    }
    item->setExpanded(true);
    UpdateRepeatedWords();
    FitColumn();
}

void CDependencyTreeView::MarkRepeated(QTreeWidgetItem* item) {
    if (item->data(0, kRepeatedRole).toBool()) return;
    item->setData(0, kRepeatedRole, true);
    m_bAnyRepeated = true;
    item->setData(0, kPlainIconRole, QVariant());
    item->setIcon(0, CIconFactory::RepeatedTreeImage(item->data(0, kImageRole).toInt()));
    if (item->data(0, kMissingBelowRole).isValid()) MarkMissingBelow(item);
    // The word is set by UpdateRepeatedWords, once the tree is complete.
    const QString tip = item->toolTip(0);
    item->setToolTip(0, tip.isEmpty() ? QString(kSeeAbove) : tip + " " + kSeeAbove);
}

std::unordered_map<size_t, QTreeWidgetItem*> CDependencyTreeView::ExpandedItems() {
    std::unordered_map<size_t, QTreeWidgetItem*> expanded;
    if (topLevelItemCount() == 0) return expanded;
    // The first item in breadth-first order that shows each module's imports.
    std::vector<QTreeWidgetItem*> queue{topLevelItem(0)};
    for (size_t q = 0; q < queue.size(); ++q) {
        QTreeWidgetItem* current = queue[q];
        if (!current->data(0, kRepeatedRole).toBool() && current->childCount() > 0)
            if (const std::optional<size_t> m = GraphModuleOf(current))
                expanded.emplace(*m, current);
        for (int i = 0; i < current->childCount(); ++i) queue.push_back(current->child(i));
    }
    return expanded;
}

bool CDependencyTreeView::ComesBefore(const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    // The rows from the top down: the tree's order is theirs, an item before
    // what lies under it.
    const auto rows = [](const QTreeWidgetItem* item) {
        std::vector<int> out;
        for (; item->parent(); item = item->parent())
            out.push_back(item->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(item)));
        return std::vector<int>(out.rbegin(), out.rend());
    };
    const std::vector<int> ra = rows(a), rb = rows(b);
    return std::lexicographical_compare(ra.begin(), ra.end(), rb.begin(), rb.end());
}

void CDependencyTreeView::UpdateRepeatedWords() {
    if (!m_bAnyRepeated || topLevelItemCount() == 0) return;
    const std::unordered_map<size_t, QTreeWidgetItem*> expanded = ExpandedItems();
    std::vector<QTreeWidgetItem*> todo{topLevelItem(0)};
    while (!todo.empty()) {
        QTreeWidgetItem* item = todo.back();
        todo.pop_back();
        for (int i = 0; i < item->childCount(); ++i) todo.push_back(item->child(i));
        if (!item->data(0, kRepeatedRole).toBool()) continue;
        const std::optional<size_t> m = GraphModuleOf(item);
        const auto at = m ? expanded.find(*m) : expanded.end();
        // Where a double click goes: above or below this item.
        const bool below = at != expanded.end() && ComesBefore(item, at->second);
        QString tip = item->toolTip(0);
        const qsizetype word = std::max(tip.lastIndexOf(kSeeAbove), tip.lastIndexOf(kSeeBelow));
        if (word < 0) continue;
        tip.replace(word, QString(kSeeAbove).size(), below ? kSeeBelow : kSeeAbove);
        item->setToolTip(0, tip);
    }
}

void CDependencyTreeView::GoToExpanded(QTreeWidgetItem* item) {
    if (!item || !item->data(0, kRepeatedRole).toBool() || topLevelItemCount() == 0) return;
    const std::optional<size_t> m = GraphModuleOf(item);
    if (!m) return;
    const std::unordered_map<size_t, QTreeWidgetItem*> expanded = ExpandedItems();
    const auto at = expanded.find(*m);
    if (at == expanded.end()) return;
    setCurrentItem(at->second);
    scrollTo(indexFromItem(at->second));
}

QMenu* CDependencyTreeView::ContextMenuFor(QTreeWidgetItem* item) {
    auto* menu = new QMenu(this);
    QAction* show = menu->addAction("Show Imports", this, [this, item] { ShowImports(item); });
    menu->addAction("Show All Imports", this, [this, item] { ShowAllImports(item); });
    menu->addSeparator();
    const std::string path = PathOf(item);
    QAction* open = menu->addAction("Open Module", this, [this, path] {
        if (GetDocument()->m_fnOpenFile) GetDocument()->m_fnOpenFile(path);
    });
    open->setEnabled(!path.empty() && GetDocument()->m_fnOpenFile != nullptr);
    menu->addSeparator();
    menu->addAction("Copy Name", this,
                    [item] { QApplication::clipboard()->setText(item->text(0)); });
    QAction* copyPath = menu->addAction("Copy Path", this, [path] {
        QApplication::clipboard()->setText(QString::fromStdString(path));
    });
    copyPath->setEnabled(!path.empty());
    show->setEnabled(item->childCount() == 0 && !item->data(0, kShownRole).toBool());
    menu->addSeparator();
    QAction* delay = menu->addAction("Show Delay-Load Imports");
    delay->setCheckable(true);
    delay->setChecked(GetDocument()->m_bShowDelayLoad);
    connect(delay, &QAction::toggled, this, [this](bool on) { SetShowDelayLoad(on); });
    QAction* dotNet = menu->addAction("Show .NET References");
    dotNet->setCheckable(true);
    dotNet->setChecked(GetDocument()->m_bShowDotNet);
    connect(dotNet, &QAction::toggled, this, [this](bool on) { SetShowDotNet(on); });
    return menu;
}

void CDependencyTreeView::contextMenuEvent(QContextMenuEvent* event) {
    m_pEditTimer->stop();
    // From the keyboard (the Menu key, Shift+F10): the current item's menu, at it.
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
    QTreeWidgetItem* item = keyboard ? currentItem() : itemAt(event->pos());
    if (!item) return;
    const QPoint at =
        keyboard ? viewport()->mapToGlobal(visualItemRect(item).center()) : event->globalPos();
    QMenu* menu = ContextMenuFor(item);
    menu->exec(at);
    delete menu;
}
