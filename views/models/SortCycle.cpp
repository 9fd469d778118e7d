/*
 * Turns clicks on a header's sections into calls of one sort callback, keeping the last column and
 * its click count between clicks.
 */
#include "views/models/SortCycle.h"

#include <QHeaderView>

CSortCycle::CSortCycle(QHeaderView* header, std::function<void(int, Qt::SortOrder)> sort)
    : QObject(header), m_pHeader(header), m_fnSort(std::move(sort)) {
    // Without this the header emits no sectionClicked.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, &CSortCycle::OnClicked);
}

// Leaves the rows alone: m_fnSort is not called here.
void CSortCycle::Reset() {
    m_nColumn = -1;
    m_nClicks = 0;
    m_pHeader->setSortIndicatorShown(false);
}

void CSortCycle::OnClicked(int column) {
    m_nClicks = column == m_nColumn ? m_nClicks + 1 : 1;
    m_nColumn = column;
    if (m_nClicks >= 3) {
        // Clears the count too, so a fourth click on the column sorts ascending again.
        Reset();
        m_fnSort(-1, Qt::AscendingOrder);
        return;
    }
    const Qt::SortOrder order = m_nClicks == 1 ? Qt::AscendingOrder : Qt::DescendingOrder;
    m_pHeader->setSortIndicatorShown(true);
    m_pHeader->setSortIndicator(column, order);
    m_fnSort(column, order);
}
