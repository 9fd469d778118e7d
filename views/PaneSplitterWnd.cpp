#include "views/PaneSplitterWnd.h"

#include <QEvent>
#include <algorithm>

#include "views/document/TarvexorDoc.h"
#include "views/panes/DependencyTreeView.h"
#include "views/panes/ExportListView.h"
#include "views/panes/ImportListView.h"
#include "views/panes/ModuleListView.h"
#include "views/panes/ProperyView.h"

CPaneSplitterWnd::CPaneSplitterWnd(QWidget* parent) : QSplitter(Qt::Vertical, parent) {}

void CPaneSplitterWnd::CreatePanes(CTarvexorDoc& doc) {
    m_pNested = new QSplitter(Qt::Horizontal, this);
    m_pTreeColumn = new QSplitter(Qt::Vertical, m_pNested);
    m_pTreeColumn->setChildrenCollapsible(false);
    m_pTree = new CDependencyTreeView(m_pTreeColumn);
    m_pModuleList = new CModuleListView(m_pTreeColumn);
    m_pModuleList->hide();
    m_pModuleList->m_fnPlace = [this](bool beside) { PlaceModuleList(beside); };
    m_pImport = new CImportListView(m_pNested);
    m_pExport = new CExportListView(m_pNested);
    m_pProperty = new CProperyView(this);
    addWidget(m_pNested);
    addWidget(m_pProperty);
    for (CViewBase* view : std::initializer_list<CViewBase*>{m_pTree, m_pImport, m_pExport,
                                                             m_pProperty, m_pModuleList})
        doc.AddView(view);

    m_nTopIdeal = m_sizeTree.height();
    m_nTreeIdeal = m_sizeTree.width();
    m_nImportIdeal = m_sizeImport.width();
    // A drag of a bar sets new ideal sizes.
    connect(this, &QSplitter::splitterMoved, this, [this] { m_nTopIdeal = sizes().value(0); });
    connect(m_pNested, &QSplitter::splitterMoved, this, [this] {
        const QList<int> s = m_pNested->sizes();
        m_nTreeIdeal = s.value(0);
        m_nImportIdeal = s.value(1);
    });
    m_pNested->installEventFilter(this);
    RecalcLayout();
    RecalcNestedLayout();
}

void CPaneSplitterWnd::ShowModuleList(bool show) {
    if (!m_pModuleList || show == IsModuleListShown()) return;
    m_pModuleList->setVisible(show);
    if (!show) return;
    // Half of the tree's column, and wider when beside it.
    const int extent = m_pTreeColumn->orientation() == Qt::Vertical ? m_pTreeColumn->height()
                                                                    : m_pTreeColumn->width();
    m_pTreeColumn->setSizes({extent / 2, extent - extent / 2});
    if (m_pTreeColumn->orientation() == Qt::Horizontal)
        m_nTreeIdeal = std::max(m_nTreeIdeal, 2 * m_sizeTree.width());
    RecalcNestedLayout();
}

bool CPaneSplitterWnd::IsModuleListShown() const {
    return m_pModuleList && !m_pModuleList->isHidden();
}

void CPaneSplitterWnd::PlaceModuleList(bool beside) {
    if (!m_pTreeColumn) return;
    m_pTreeColumn->setOrientation(beside ? Qt::Horizontal : Qt::Vertical);
    m_nTreeIdeal = beside ? std::max(m_nTreeIdeal, 2 * m_sizeTree.width()) : m_sizeTree.width();
    RecalcNestedLayout();
    const int extent = beside ? m_pTreeColumn->width() : m_pTreeColumn->height();
    m_pTreeColumn->setSizes({extent / 2, extent - extent / 2});
}

void CPaneSplitterWnd::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    RecalcLayout();
}

bool CPaneSplitterWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pNested && event->type() == QEvent::Resize) RecalcNestedLayout();
    return QSplitter::eventFilter(watched, event);
}

void CPaneSplitterWnd::RecalcLayout() {
    if (!m_pNested) return;
    // The top row gets its ideal height when there is room; the rest, if any,
    // goes to the property pane, which therefore starts with no height.
    const int total = std::max(0, height() - handleWidth());
    const int top = std::min(m_nTopIdeal, total);
    setSizes({top, total - top});
}

void CPaneSplitterWnd::RecalcNestedLayout() {
    if (!m_pNested) return;
    const int total = std::max(0, m_pNested->width() - 2 * m_pNested->handleWidth());
    const int tree = std::min(m_nTreeIdeal, total);
    const int import = std::min(m_nImportIdeal, total - tree);
    m_pNested->setSizes({tree, import, total - tree - import});
}
