#include "FunctionListView.h"

#include <QHeaderView>

#include "ColumnWidths.h"
#include "DependencyTreeView.h"
#include "EditKeys.h"
#include "ElidedToolTips.h"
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
    CElidedToolTips::Install(this);
}

CTarvexorDoc* CFunctionListView::GetDocument() const {
    return static_cast<CTarvexorDoc*>(GetDocumentBase());
}

void CFunctionListView::OnInitialUpdate() {
    CColumnWidths::Apply(horizontalHeader(), {50, 85, 70, 145, 80});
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
