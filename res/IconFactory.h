#pragma once
// Ornavue's pictures, drawn in code: the tree's status images, the window and
// document icons, and the toolbar buttons.

#include <QIcon>
#include <QPixmap>

class CIconFactory {
public:
    /// Tree images: 0 an application window, 1 a module, 2 a yellow warning
    /// triangle, 3 a red no-entry sign. Each is 16 by 16, drawn once and shared.
    static QIcon TreeImage(int index);
    /// 4: a module loaded only when first used (delay-load), with a clock;
    /// 5: an API set that Windows resolves (a dashed outline and an arrow).
    static constexpr int kTreeImageCount = 6;
    /// The tree image of index with a mark of a module shown again: a small
    /// blue disc with an arrow pointing up, at the bottom right (its imports
    /// are under another item).
    static QIcon RepeatedTreeImage(int index);
    /// The tree image of index with a mark of a module loaded for forwarded
    /// exports: a small green disc with an arrow pointing right, at the
    /// bottom right.
    static QIcon ForwardTreeImage(int index);
    /// The tree image of index with the mark of a .NET assembly that the
    /// importer references: a small violet square at the bottom right.
    static QIcon ManagedTreeImage(int index);
    /// The tree image of index with the mark of a DLL that the importer calls
    /// through P/Invoke: a small violet disc with a plug's pins.
    static QIcon PInvokeTreeImage(int index);
    /// The tree image of index with the clock of a delay-load module (for a
    /// delay-loaded module whose status is not "found").
    static QIcon DelayedTreeImage(int index);

    /// icon with the mark of a module that has something missing below it:
    /// a small red disc with a white bar, at the top right.
    static QIcon MissingBelowImage(const QIcon& icon);

    /// The application's icon (main window).
    static QIcon ApplicationIcon();
    /// The icon of a document window.
    static QIcon WindowIcon();
    /// The toolbar buttons, 16 by 15, in toolbar order: 0 New, 1 Open, 2 Save,
    /// 3 Cut, 4 Copy, 5 Paste, 6 Print, 7 About.
    static QIcon ToolbarImage(int index);
    static constexpr int kToolbarImageCount = 8;

    /// The application icon as a square picture of the given size, for files.
    static QPixmap ApplicationPixmap(int size);

private:
    static QIcon MakeTreeImage(int index);
};
