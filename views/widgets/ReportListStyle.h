#pragma once

#include <QHeaderView>
#include <QTableView>

/// The look of a report list: grid lines, no row numbers, rows one line high
/// and of fixed height (so ten thousand rows appear without measuring each),
/// left-aligned column titles, nothing editable.
inline void ApplyReportListStyle(QTableView* view) {
    view->setShowGrid(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->horizontalHeader()->setHighlightSections(false);
}
