#include "views/widgets/ElidedToolTips.h"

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
    const int needed = m_pView->fontMetrics().horizontalAdvance(text) + 2 * margin;
    // The model's own tooltip comes first; a cut-off text is added to it.
    QString tip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    if (!text.isEmpty() && needed > rect.width()) tip = tip.isEmpty() ? text : text + "\n" + tip;
    if (!tip.isEmpty())
        QToolTip::showText(help->globalPos(), tip, m_pView->viewport(), rect);
    else
        QToolTip::hideText();
    return true;
}
