#pragma once

#include <QObject>
#include <functional>

class QHeaderView;

/// Sorting by a list's column titles: the first click on a title sorts by its
/// column ascending, the second descending, the third restores the list's
/// own order (which it starts in); a click on another title starts again.
class CSortCycle : public QObject {
    Q_OBJECT
public:
    /// sort(column, order) sorts; sort(-1, ...) restores the list's order.
    CSortCycle(QHeaderView* header, std::function<void(int column, Qt::SortOrder order)> sort);
    /// Back to the list's own order, with no sort mark shown.
    void Reset();

private:
    void OnClicked(int column);

    QHeaderView* m_pHeader;
    std::function<void(int, Qt::SortOrder)> m_fnSort;
    int m_nColumn = -1;
    int m_nClicks = 0;
};
