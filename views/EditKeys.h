#pragma once

#include <QKeyEvent>

/// True for the keys of Copy, Cut, Paste and Undo. The panes let these pass:
/// the commands are disabled in this read-only viewer, so their keys do nothing.
inline bool IsEditCommandKey(const QKeyEvent* event) {
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
           event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Undo);
}
