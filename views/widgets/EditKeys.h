#pragma once

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QWidget>

/// True for the keys of Copy, Cut, Paste and Undo. The panes let these pass:
/// the commands are disabled in this read-only viewer, so their keys do nothing.
/// Returns true (and ignores the event) for such a key.
inline bool IgnoreEditCommandKey(QKeyEvent* event) {
    const bool edit = event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
                      event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Undo);
    if (edit) event->ignore();
    return edit;
}

/// True for the keys that open a context menu from the keyboard: the Menu
/// key and Shift+F10.
inline bool IsContextMenuKey(const QKeyEvent* event) {
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    return (event->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
           (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

/// For a key that opens a context menu from the keyboard: sends widget the
/// context menu event the key stands for (reason Keyboard) and returns true.
inline bool OpenContextMenuByKey(QWidget* widget, QKeyEvent* event) {
    if (!IsContextMenuKey(event)) return false;
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
    QCoreApplication::sendEvent(widget, &menu);
    event->accept();
    return true;
}
