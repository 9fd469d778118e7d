#pragma once

#include <QKeyEvent>

/// True for the keys of Copy, Cut, Paste and Undo. The panes let these pass:
/// the commands are disabled in this read-only viewer, so their keys do nothing.
/// Returns true (and ignores the event) for such a key.
inline bool IgnoreEditCommandKey(QKeyEvent* event) {
    const bool edit = event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
                      event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Undo);
    if (edit) event->ignore();
    return edit;
}
