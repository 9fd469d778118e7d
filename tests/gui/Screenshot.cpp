// Takes the screenshots of docs/window.md: the main window with
// the sample program open, its tree expanded and a supplier selected.
// Run it under an X server: scripts/screenshot.sh.

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitterHandle>
#include <QTreeWidget>
#include <QtTest>

#include "analysis/search/SearchFolders.h"
#include "app/MainFrame.h"
#include "app/TarvexorApp.h"
#include "folder/FolderDependencyDlg.h"
#include "host/ProcessEnvironment.h"
#include "views/ChildFrame.h"
#include "views/PaneSplitterWnd.h"
#include "views/document/CommandIds.h"
#include "views/panes/DependencyTreeView.h"

namespace {

void Settle(int ms = 300) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Save(QWidget* window, const QString& path) {
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
        0, window->x(), window->y(), window->frameGeometry().width(),
        window->frameGeometry().height());
    return shot.save(path);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The search options first, as the application takes them.
    std::vector<std::string> args(argv + 1, argv + argc);
    CSearchFolders::Options folders;
    std::string error;
    if (!CProcessEnvironment::TakeSearchArguments(args, folders, error) || args.size() < 2) {
        std::fprintf(stderr,
                     "usage: ornavue_screenshot [SEARCH-OPTION...] SAMPLE.EXE OUTPUT-FOLDER\n");
        return 2;
    }
    const QString sample = QString::fromStdString(args[0]);
    const QString out = QString::fromStdString(args[1]);
    CTarvexorApp app;
    app.SetSearchFolders(folders);
    if (!app.InitInstance(sample)) return 1;
    CMainFrame* main = app.MainWindow();
    main->resize(1240, 760);
    main->move(0, 0);
    Settle();

    CChildFrame* child = main->ActiveChild();
    child->showMaximized();
    Settle();
    CPaneSplitterWnd* split = child->Splitter();
    CDependencyTreeView* tree = split->TreeView();
    QTreeWidgetItem* top = tree->topLevelItem(0);
    top->setExpanded(true);
    for (int i = 0; i < top->childCount(); ++i)
        if (top->child(i)->text(0) == "BETA.DLL") tree->setCurrentItem(top->child(i));
    // Reveal the property pane by dragging the bar up from the bottom, as a user would.
    QSplitterHandle* bar = split->handle(1);
    const QPoint start = bar->rect().center();
    QTest::mousePress(bar, Qt::LeftButton, {}, start);
    QTest::mouseMove(bar, start - QPoint(0, 150));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, start - QPoint(0, 150));
    Settle();
    if (!Save(main, out + "/document-window.png")) return 1;
    std::printf("wrote %s/document-window.png\n", qPrintable(out));

    // The Folder Dependency dialog after a search of the sample's folder.
    main->Action(ID_FOLDER_DEPENDS)->trigger();
    Settle();
    auto* dialog = main->findChild<CFolderDependencyDlg*>();
    if (!dialog) return 1;
    dialog->move(420, 60);
    dialog->DllNameEdit()->setText("beta.dll");
    dialog->FolderEdit()->setText(QFileInfo(sample).absolutePath());
    dialog->FilterBox()->setCurrentIndex(2);  // "*.exe,*.dll,*.ocx"
    dialog->FindButton()->click();
    for (int i = 0; i < 100 && dialog->IsSearching(); ++i) Settle(50);
    Settle();
    if (!Save(dialog, out + "/folder-depends.png")) return 1;
    std::printf("wrote %s/folder-depends.png\n", qPrintable(out));
    return 0;
}
