#include "FunctionListView.h"

#include <QHeaderView>

#include "DependencyTreeView.h"
#include "EditKeys.h"
#include "ReportListStyle.h"
#include "TarvexorDoc.h"

CFunctionListView::CFunctionListView(const QString& ordinalTitle, const QString& nameTitle,
                                     bool colorMissing, QWidget* parent)
    : QTableView(parent),
      m_model({"Count", ordinalTitle, "Hint", nameTitle, "Entry Point"}, colorMissing) {
    setModel(&m_model);
    ApplyReportListStyle(this);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

CTarvexorDoc* CFunctionListView::GetDocument() const {
    return static_cast<CTarvexorDoc*>(GetDocumentBase());
}

void CFunctionListView::OnInitialUpdate() {
    const int widths[CFunctionTableModel::kColumnCount] = {50, 85, 70, 145, 80};
    for (int c = 0; c < CFunctionTableModel::kColumnCount; ++c) setColumnWidth(c, widths[c]);
}

void CFunctionListView::OnUpdate(CViewBase* sender, uint32_t hint) {
    if (hint != HINT_MODULE_SELECTED) return;
    m_model.Clear();
    auto* tree = dynamic_cast<CDependencyTreeView*>(sender);
    if (!tree) return;
    FunctionInfoArray rows;
    if (Lookup(tree->GetSelectedModule(), rows)) m_model.SetRows(std::move(rows));
}

void CFunctionListView::keyPressEvent(QKeyEvent* event) {
    if (!IgnoreEditCommandKey(event)) QTableView::keyPressEvent(event);
}
