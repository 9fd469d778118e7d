#include "views/PaneSplitterWnd.h"

#include <QEvent>
#include <algorithm>
#include <numeric>

#include "views/document/TarvexorDoc.h"
#include "views/panes/DependencyTreeView.h"
#include "views/panes/ExportListView.h"
#include "views/panes/ImportListView.h"
#include "views/panes/ModuleListView.h"
#include "views/panes/ProperyView.h"

namespace {

// total divided by shares, the parts adding up to total exactly.
QList<int> Divide(int total, const std::vector<double>& shares) {
    QList<int> parts;
    double sum = 0;
    int given = 0;
    for (const double share : shares) {
        sum += share;
        const int upTo = static_cast<int>(total * std::min(1.0, sum) + 0.5);
        parts << std::max(0, upTo - given);
        given = std::max(given, upTo);
    }
    if (!parts.isEmpty()) parts.back() += std::max(0, total - given);
    return parts;
}

std::vector<double> Shares(const QList<int>& sizes) {
    const double sum = std::accumulate(sizes.begin(), sizes.end(), 0.0);
    std::vector<double> shares;
    if (sum <= 0) return shares;
    for (const int size : sizes) shares.push_back(size / sum);
    return shares;
}

}  // namespace

CPaneSplitterWnd::CPaneSplitterWnd(QWidget* parent) : QSplitter(Qt::Vertical, parent) {}

void CPaneSplitterWnd::CreatePanes(CTarvexorDoc& doc) {
    m_pNested = new QSplitter(Qt::Horizontal, this);
    m_pTreeColumn = new QSplitter(Qt::Vertical, m_pNested);
    m_pTreeColumn->setChildrenCollapsible(false);
    m_pTree = new CDependencyTreeView(m_pTreeColumn);
    m_pModuleList = new CModuleListView(m_pTreeColumn);
    m_pModuleList->hide();
    m_pModuleList->m_fnPlace = [this](ModuleListPlace place) {
        PlaceModuleList(place);
        if (m_fnModuleListPlaced) m_fnModuleListPlaced(place);
    };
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
    // A drag of a bar sets new ideal sizes, and new shares.
    connect(this, &QSplitter::splitterMoved, this, [this] {
        m_nTopIdeal = sizes().value(0);
        if (IsAcross()) m_nListIdeal = sizes().value(indexOf(m_pModuleList));
        if (m_bProportional) TakeRowShares();
    });
    connect(m_pNested, &QSplitter::splitterMoved, this, [this] {
        const QList<int> s = m_pNested->sizes();
        m_nTreeIdeal = s.value(0);
        m_nImportIdeal = s.value(1);
        if (m_bProportional) TakeColumnShares();
    });
    m_pNested->installEventFilter(this);
    RecalcLayout();
    RecalcNestedLayout();
}

void CPaneSplitterWnd::ShowModuleList(bool show) {
    if (!m_pModuleList || show == IsModuleListShown()) return;
    m_pModuleList->setVisible(show);
    if (m_ePlace == ModuleListPlace::Across) {
        // A row of its own: it takes part of the top row's height.
        if (show) {
            const int top = sizes().value(0);
            m_nTopIdeal = top - top * 4 / 10;
            m_nListIdeal = top * 4 / 10;
        } else {
            m_nTopIdeal += m_nListIdeal;
            m_nListIdeal = 0;
        }
        m_vecRowShares.clear();
        RecalcLayout();
        if (m_bProportional) TakeShares();
        return;
    }
    if (!show) return;
    // Half of the tree's column, and wider when beside it.
    const int extent = m_pTreeColumn->orientation() == Qt::Vertical ? m_pTreeColumn->height()
                                                                    : m_pTreeColumn->width();
    m_pTreeColumn->setSizes({extent / 2, extent - extent / 2});
    if (m_pTreeColumn->orientation() == Qt::Horizontal)
        m_nTreeIdeal = std::max(m_nTreeIdeal, 2 * m_sizeTree.width());
    m_vecColumnShares.clear();
    RecalcNestedLayout();
    if (m_bProportional) TakeShares();
}

bool CPaneSplitterWnd::IsModuleListShown() const {
    return m_pModuleList && !m_pModuleList->isHidden();
}

void CPaneSplitterWnd::PlaceModuleList(ModuleListPlace place) {
    if (!m_pTreeColumn) return;
    const bool shown = IsModuleListShown();
    if (place == ModuleListPlace::Across) {
        if (m_ePlace != ModuleListPlace::Across) {
            // Out of the tree's column, into a row between the top row and the property pane.
            if (shown) m_pModuleList->hide();
            m_ePlace = place;
            insertWidget(1, m_pModuleList);
            m_nTreeIdeal = m_sizeTree.width();
            m_vecColumnShares.clear();
            RecalcNestedLayout();
            if (shown) ShowModuleList(true);
        }
        return;
    }
    const bool beside = place == ModuleListPlace::BesideTree;
    if (m_ePlace == ModuleListPlace::Across) {
        if (shown) ShowModuleList(false);  // gives its row back to the top row
        m_pTreeColumn->insertWidget(1, m_pModuleList);
        m_pModuleList->setVisible(shown);
        m_vecRowShares.clear();
        RecalcLayout();
    }
    m_ePlace = place;
    m_pTreeColumn->setOrientation(beside ? Qt::Horizontal : Qt::Vertical);
    m_nTreeIdeal = beside ? std::max(m_nTreeIdeal, 2 * m_sizeTree.width()) : m_sizeTree.width();
    m_vecColumnShares.clear();
    RecalcNestedLayout();
    const int extent = beside ? m_pTreeColumn->width() : m_pTreeColumn->height();
    m_pTreeColumn->setSizes({extent / 2, extent - extent / 2});
    if (m_bProportional) TakeShares();
}

void CPaneSplitterWnd::SetProportional(bool on) {
    if (on == m_bProportional) return;
    m_bProportional = on;
    m_vecRowShares.clear();
    m_vecColumnShares.clear();
    if (on) {
        TakeShares();
        return;
    }
    // Off: the panes keep what they have now, as their ideal sizes.
    if (!m_pNested || !isVisible()) return;
    m_nTopIdeal = sizes().value(0);
    if (IsAcross()) m_nListIdeal = sizes().value(indexOf(m_pModuleList));
    m_nTreeIdeal = m_pNested->sizes().value(0);
    m_nImportIdeal = m_pNested->sizes().value(1);
}

void CPaneSplitterWnd::TakeShares() {
    TakeRowShares();
    TakeColumnShares();
}

void CPaneSplitterWnd::TakeRowShares() {
    // Before the window is first laid out the panes have no sizes of their
    // own yet: the shares are taken after the first layout.
    if (m_pNested && isVisible() && height() > 1) m_vecRowShares = Shares(sizes());
}

void CPaneSplitterWnd::TakeColumnShares() {
    if (m_pNested && m_pNested->isVisible() && m_pNested->width() > 1)
        m_vecColumnShares = Shares(m_pNested->sizes());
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
    const int rows = IsAcross() ? 3 : 2;
    const int total = std::max(0, height() - (rows - 1) * handleWidth());
    if (m_bProportional && m_vecRowShares.size() == static_cast<size_t>(count())) {
        setSizes(Divide(total, m_vecRowShares));
        return;
    }
    // The top row gets its ideal height when there is room; the rest, if any,
    // goes to the property pane, which therefore starts with no height.
    const int top = std::min(m_nTopIdeal, total);
    if (count() == 3) {
        const int list = IsAcross() ? std::min(m_nListIdeal, total - top) : 0;
        setSizes({top, list, total - top - list});
    } else {
        setSizes({top, total - top});
    }
    if (m_bProportional) TakeRowShares();
}

void CPaneSplitterWnd::RecalcNestedLayout() {
    if (!m_pNested) return;
    const int total = std::max(0, m_pNested->width() - 2 * m_pNested->handleWidth());
    if (m_bProportional && m_vecColumnShares.size() == 3) {
        m_pNested->setSizes(Divide(total, m_vecColumnShares));
        return;
    }
    const int tree = std::min(m_nTreeIdeal, total);
    const int import = std::min(m_nImportIdeal, total - tree);
    m_pNested->setSizes({tree, import, total - tree - import});
    if (m_bProportional) TakeColumnShares();
}
