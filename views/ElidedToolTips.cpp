/*
 * Shows an item's full text as a tooltip when its cell is too narrow for it. The filter sits on
 * the viewport, where the view's tooltip events arrive, and is a child of the view, so it is
 * deleted with it.
 */
#include "ElidedToolTips.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

CElidedToolTips::CElidedToolTips(QAbstractItemView* view) : QObject(view), m_pView(view) {}

void CElidedToolTips::Install(QAbstractItemView* view) {
    view->viewport()->installEventFilter(new CElidedToolTips(view));
}

bool CElidedToolTips::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || watched != m_pView->viewport()) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = m_pView->indexAt(help->pos());
    const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
    const QRect rect = m_pView->visualRect(index);
    // The item's text is drawn inside a margin on each side of the cell.
    const int margin =
        m_pView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_pView) + 1;
    // With a margin of 3, a text 95 wide needs 101: a cell of 100 gets the tooltip, one of 101
    // does not.
    const int needed = m_pView->fontMetrics().horizontalAdvance(text) + 2 * margin;
    if (!text.isEmpty() && needed > rect.width())
        QToolTip::showText(help->globalPos(), text, m_pView->viewport(), rect);
    else
        QToolTip::hideText();
    return true;
}
