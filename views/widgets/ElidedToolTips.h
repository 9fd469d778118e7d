#pragma once

#include <QObject>

class QAbstractItemView;

/// Shows the whole text of a cell that its column cuts off as the cell's
/// tooltip, with the model's own tooltip for the cell; a cell that shows its
/// whole text and has no tooltip of its own gets none.
class CElidedToolTips : public QObject {
    Q_OBJECT
public:
    /// Watches view's viewport; the object belongs to view.
    static void Install(QAbstractItemView* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CElidedToolTips(QAbstractItemView* view);
    QAbstractItemView* m_pView;
};
