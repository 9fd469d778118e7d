/*
 * Fills a table with the functions of the module selected in the tree and keeps it in step with
 * the document's hints. A module hint clears the model and asks the derived pane's Lookup for new
 * rows; a found-row hint asks its FoundRow which of those rows to select, so the rows must be in
 * place first. The model keeps lookup order apart from the order on screen, which is why a found
 * row goes through ShownRow and a copied one through SourceRow.
 */
#include "views/panes/FunctionListView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <algorithm>

#include "analysis/text/NameText.h"
#include "views/document/TarvexorDoc.h"
#include "views/models/SortCycle.h"
#include "views/panes/DependencyTreeView.h"
#include "views/widgets/ColumnWidths.h"
#include "views/widgets/EditKeys.h"
#include "views/widgets/ElidedToolTips.h"
#include "views/widgets/ReportListStyle.h"

CFunctionListView::CFunctionListView(const QString& ordinalTitle, const QString& nameTitle,
                                     bool colorMissing, QWidget* parent)
    : QTableView(parent),
      m_model({"Count", ordinalTitle, "Hint", nameTitle, "Entry Point"}, colorMissing),
      m_bColorMissing(colorMissing) {
    setModel(&m_model);
    ApplyReportListStyle(this);
    // A click on a title sorts by it; the third click, the file's order again.
    m_pSort = new CSortCycle(horizontalHeader(), [this](int column, Qt::SortOrder order) {
        m_model.SortRows(column, order);
    });
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) {
                QMenu* menu = HeaderMenu();
                menu->exec(horizontalHeader()->mapToGlobal(at));
                // exec returns only when the menu has closed, so the chosen action has run before
                // the menu is deleted.
                delete menu;
            });
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    CElidedToolTips::Install(this);
}

CTarvexorDoc* CFunctionListView::GetDocument() const {
    return static_cast<CTarvexorDoc*>(GetDocumentBase());
}

void CFunctionListView::OnInitialUpdate() {
    CColumnWidths::Apply(horizontalHeader(), {50, 85, 70, 145, 80});
}

void CFunctionListView::OnUpdate(CViewBase* sender, uint32_t hint) {
    if (hint == HINT_ROW_FOUND) {
        // The found row selected and shown; the focus stays where it is.
        clearSelection();
        const int found = FoundRow();
        // FoundRow counts in lookup order and the table in shown order: found row 0 may stand at
        // row 12 after a sort. With -1 the earlier selection is still cleared and nothing replaces
        // it.
        const int row = found < 0 ? -1 : m_model.ShownRow(static_cast<size_t>(found));
        if (row < 0 || row >= m_model.rowCount()) return;
        const QModelIndex index = m_model.index(row, 0);
        selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index, QAbstractItemView::PositionAtCenter);
        return;
    }
    if (hint == HINT_DOCUMENT_RESET) m_model.Clear();
    if (hint != HINT_MODULE_SELECTED) return;
    // Cleared before the sender and the lookup are checked, so a module the document does not know
    // leaves an empty pane and not the last module's rows.
    m_model.Clear();
    auto* tree = dynamic_cast<CDependencyTreeView*>(sender);
    if (!tree) return;
    FunctionInfoArray rows;
    if (Lookup(tree->GetSelectedModule(), rows)) m_model.SetRows(std::move(rows));
}

QString CFunctionListView::SelectedRowsText() const {
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows << index.row();
    if (rows.isEmpty()) return {};
    // selectedRows does not promise an order from the top down: rows selected as 5, then 2 are
    // copied as 2, 5.
    std::sort(rows.begin(), rows.end());
    QStringList lines, cells;
    const int columns = m_model.columnCount();
    for (int c = 0; c < columns; ++c)
        cells << m_model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    // Imports by ordinal resolve to a name the columns do not show: a
    // column of its own, when any row copied has one.
    bool resolved = false;
    // Skipped while the extra column is shown, since its text is then already among the cells and
    // would be copied twice.
    if (!m_model.IsExtraShown(CFunctionTableModel::kResolvedName))
        for (int r : rows)
            resolved = resolved || !m_model.Rows()[m_model.SourceRow(r)].m_strResolvedName.empty();
    if (resolved) cells << "Resolved Name";
    lines << cells.join('\t');
    for (int r : rows) {
        cells.clear();
        for (int c = 0; c < columns; ++c) cells << m_model.index(r, c).data().toString();
        // Added to every line under the same flag as the title, so a row without a resolved name
        // keeps the column count.
        if (resolved)
            cells << QString::fromStdString(
                CNameText::Escaped(m_model.Rows()[m_model.SourceRow(r)].m_strResolvedName));
        lines << cells.join('\t');
    }
    return lines.join('\n') + '\n';
}

QMenu* CFunctionListView::HeaderMenu() {
    auto* menu = new QMenu(this);
    for (int e = 0; e < CFunctionTableModel::kExtraCount; ++e) {
        const auto extra = static_cast<CFunctionTableModel::Extra>(e);
        QAction* column = menu->addAction(CFunctionTableModel::ExtraTitle(extra));
        column->setCheckable(true);
        // Set before toggled is connected, so opening the menu with a column already shown does
        // not add it again.
        column->setChecked(m_model.IsExtraShown(extra));
        connect(column, &QAction::toggled, this, [this, extra](bool on) {
            m_model.SetExtraShown(extra, on);
            // The added column as wide as the name column is at first.
            if (on) setColumnWidth(m_model.columnCount() - 1, CColumnWidths::Scaled(this, 145));
        });
    }
    menu->addSeparator();
    if (m_bColorMissing) {
        QAction* first = menu->addAction("Missing First");
        first->setCheckable(true);
        first->setChecked(m_model.MissingFirst());
        connect(first, &QAction::toggled, this, [this](bool on) { m_model.SetMissingFirst(on); });
    }
    menu->addAction("File Order", this, [this] {
        // Both steps are needed: Reset for the header's click cycle, column -1 for the model's
        // rows.
        m_pSort->Reset();
        m_model.SortRows(-1, Qt::AscendingOrder);
    });
    return menu;
}

void CFunctionListView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // The text is taken before the menu opens; with no row selected it is empty and Copy is
    // disabled.
    const QString text = SelectedRowsText();
    QAction* copy =
        menu.addAction("Copy", this, [text] { QApplication::clipboard()->setText(text); });
    copy->setEnabled(!text.isEmpty());
    // From the keyboard: at the current row, or the pane's middle.
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect cell = visualRect(currentIndex());
        at = viewport()->mapToGlobal(cell.isValid() ? cell.center() : viewport()->rect().center());
    }
    menu.exec(at);
}

void CFunctionListView::keyPressEvent(QKeyEvent* event) {
    if (IgnoreEditCommandKey(event)) return;
    if (OpenContextMenuByKey(this, event)) return;
    QTableView::keyPressEvent(event);
}
