/*
 * Lists the modules of the document's whole graph and lets the user jump from a row to the same
 * module in the tree. The table reads the proxy, which filters and sorts the model, so the row
 * numbers here are proxy rows. The list is filled on the graph hint, when ShowGraph hands the
 * graph to the model and counts the missing modules; a document reset takes it away again. Double
 * click, Enter and the menu all end in RevealRow, which leaves the module in the document and
 * notifies the views.
 */
#include "views/panes/ModuleListView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "views/document/TarvexorDoc.h"
#include "views/models/SortCycle.h"
#include "views/widgets/ColumnWidths.h"
#include "views/widgets/EditKeys.h"
#include "views/widgets/ElidedToolTips.h"
#include "views/widgets/ReportListStyle.h"

CModuleListView::CModuleListView(QWidget* parent) : QWidget(parent) {
    m_proxy.setSourceModel(&m_model);
    m_pTable = new QTableView;
    m_pTable->setModel(&m_proxy);
    ApplyReportListStyle(m_pTable);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pTable->setIconSize(QSize(16, 16));
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    m_pTable->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses on the table go to eventFilter first; without this Enter would not reveal a row.
    m_pTable->installEventFilter(this);
    CElidedToolTips::Install(m_pTable);
    m_pSort = new CSortCycle(m_pTable->horizontalHeader(), [this](int column, Qt::SortOrder order) {
        m_proxy.sort(column, order);
    });
    m_pOnlyMissing = new QCheckBox("Only &missing");
    m_pState = new QLabel;
    // The column keeps the tree's width: the counts give way when it is narrow.
    m_pState->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pState->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(4, 2, 4, 2);
    top->addWidget(m_pOnlyMissing);
    top->addSpacing(8);
    top->addWidget(m_pState, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addWidget(m_pTable, 1);
    connect(m_pOnlyMissing, &QCheckBox::toggled, this,
            [this](bool only) { m_proxy.SetOnlyMissing(only); });
    connect(m_pTable, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { RevealRow(index.row()); });
    connect(m_pTable, &QWidget::customContextMenuRequested, this, &CModuleListView::ContextMenu);
    setFocusProxy(m_pTable);
    ShowSecurityColumns(false);
}

void CModuleListView::ShowSecurityColumns(bool show) {
    m_bSecurityColumns = show;
    for (int c = CModuleListModel::kFirstSecurityColumn; c < CModuleListModel::kAllColumns; ++c)
        m_pTable->setColumnHidden(c, !show);
}

CTarvexorDoc* CModuleListView::GetDocument() const {
    return static_cast<CTarvexorDoc*>(GetDocumentBase());
}

void CModuleListView::OnInitialUpdate() {
    CColumnWidths::Apply(m_pTable->horizontalHeader(), {150, 260, 110, 60, 65, 200});
    m_pState->setText("Reading the whole graph...");
}

void CModuleListView::OnUpdate(CViewBase*, uint32_t hint) {
    if (hint == HINT_GRAPH_READY) ShowGraph();
    if (hint == HINT_DOCUMENT_RESET) {
        // The model was given the address of the document's graph, so it is taken away when the
        // document resets.
        m_model.SetGraph(nullptr);
        m_pState->setText("Reading the whole graph...");
    }
}

void CModuleListView::ShowGraph() {
    CTarvexorDoc* doc = GetDocument();
    if (!doc->GraphReady()) return;
    m_model.SetGraph(&doc->Graph());
    ShowSecurityColumns(m_bSecurityColumns);
    // A new graph starts in its own order: the header's click cycle is reset, and column -1 makes
    // the proxy follow the model's order.
    m_pSort->Reset();
    m_proxy.sort(-1);
    size_t missing = 0;
    for (size_t m = 0; m < doc->Graph().Modules().size(); ++m) {
        const ModuleStatus status = doc->Graph().Status(m);
        // The comparison adds 1 or 0. With 40 modules, two not loadable and one lacking a
        // function, the label reads "40 modules, 3 missing"; the "Only missing" filter does not
        // change these counts.
        missing += status == kStatusNotLoadable || status == kStatusFunctionMissing;
    }
    m_pState->setText(
        QString("%1 modules, %2 missing").arg(doc->Graph().Modules().size()).arg(missing));
    m_pState->setToolTip(m_pState->text());
}

void CModuleListView::RevealRow(int row) {
    const QModelIndex index = m_proxy.index(row, 0);
    // Row -1, from an invalid current index, ends here.
    if (!index.isValid()) return;
    CTarvexorDoc* doc = GetDocument();
    // The role gives the module's index in the graph, not its row: row 0 of a sorted list may be
    // module 17. It is stored before the hint goes out, because the hint itself does not say which
    // module is meant.
    doc->m_nRevealModule =
        static_cast<int>(index.data(CModuleListModel::kModuleRole).toULongLong());
    doc->UpdateAllViews(this, HINT_REVEAL_MODULE);
}

QString CModuleListView::SelectedRowsText() const {
    QList<int> rows;
    for (const QModelIndex& index : m_pTable->selectionModel()->selectedRows()) rows << index.row();
    if (rows.isEmpty()) return {};
    // The order of selection can differ from the order on screen, so the rows are sorted; the
    // cells then come from the proxy and match the filtered list.
    std::sort(rows.begin(), rows.end());
    QStringList lines, cells;
    for (int c = 0; c < CModuleListModel::kColumnCount; ++c)
        cells << m_proxy.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    lines << cells.join('\t');
    for (int r : rows) {
        cells.clear();
        for (int c = 0; c < CModuleListModel::kColumnCount; ++c)
            cells << m_proxy.index(r, c).data().toString();
        lines << cells.join('\t');
    }
    return lines.join('\n') + '\n';
}

void CModuleListView::ContextMenu(const QPoint& at) {
    QMenu menu(this);
    const QModelIndex current = m_pTable->currentIndex();
    QAction* go =
        menu.addAction("Select in Tree", this, [this, current] { RevealRow(current.row()); });
    go->setEnabled(current.isValid());
    const QString text = SelectedRowsText();
    QAction* copy =
        menu.addAction("Copy", this, [text] { QApplication::clipboard()->setText(text); });
    copy->setEnabled(!text.isEmpty());
    // Connected to triggered, which setChecked does not emit, so setting the check mark below does
    // not call ShowSecurityColumns.
    QAction* security =
        menu.addAction("Show Security Columns", this, [this](bool on) { ShowSecurityColumns(on); });
    security->setCheckable(true);
    security->setChecked(m_bSecurityColumns);
    // The placement actions all call m_fnPlace, so they are offered only once it has been set.
    if (m_fnPlace) {
        menu.addSeparator();
        menu.addAction("Show Beside the Tree", this, [this] { m_fnPlace(Place::BesideTree); });
        menu.addAction("Show Below the Tree", this, [this] { m_fnPlace(Place::BelowTree); });
        menu.addAction("Show Across the Whole Width", this, [this] { m_fnPlace(Place::Across); });
    }
    // The point is in viewport coordinates, whether it comes from the table's signal or from
    // eventFilter.
    menu.exec(m_pTable->viewport()->mapToGlobal(at));
}

bool CModuleListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pTable && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (IgnoreEditCommandKey(key)) return true;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // With no current row the key is not consumed and goes on to the table.
            if (m_pTable->currentIndex().isValid()) {
                RevealRow(m_pTable->currentIndex().row());
                return true;
            }
        }
        if (IsContextMenuKey(key)) {
            const QRect cell = m_pTable->visualRect(m_pTable->currentIndex());
            ContextMenu(cell.isValid() ? cell.center() : m_pTable->viewport()->rect().center());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
