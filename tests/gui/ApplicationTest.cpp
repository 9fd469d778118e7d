// The application shell as a user meets it: start-up, the menus and what they
// enable, the commands, recent files, dropped files and moving between panes.

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QToolBar>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "app/InstallerDlg.h"
#include "app/MainFrame.h"
#include "app/TarvexorApp.h"
#include "app/dialogs/AboutDlg.h"
#include "app/dialogs/ExportDlg.h"
#include "app/dialogs/FindDlg.h"
#include "app/dialogs/SearchFoldersDlg.h"
#include "app/dialogs/TrustRootsDlg.h"
#include "batch/BatchRunner.h"
#include "folder/FolderDependencyDlg.h"
#include "host/ProcessEnvironment.h"
#include "index/ArchiveIndex.h"
#include "index/system/SystemMaker.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SignedFixture.h"
#include "tests/support/TempDir.h"
#include "views/ChildFrame.h"
#include "views/PaneSplitterWnd.h"
#include "views/document/CommandIds.h"
#include "views/panes/DependencyTreeView.h"
#include "views/panes/ExportListView.h"
#include "views/panes/ImportListView.h"
#include "views/panes/ModuleListView.h"
#include "views/panes/ProperyView.h"

using namespace testpe;

namespace {

const QString kFixtures = ORNAVUE_FIXTURE_DIR;

struct Message {
    QWidget* m_pParent;
    QString m_strText;
};

// The visible items of a menu: their texts, "-" for a separator, "(off)" behind disabled ones.
QStringList Items(QMenu* menu) {
    emit menu->aboutToShow();
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (!a->isVisible()) continue;
        out << (a->isSeparator() ? QString("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
    }
    return out;
}

// "app.exe:a.dll,b.dll a.dll:gone.dll b.dll!:" as modules in dir, each
// importing F from those after its colon and exporting F ("!": exporting
// nothing); a name never written is not found.
void WriteGraph(const CTempDir& dir, const QString& graph) {
    for (const QString& module : graph.split(' ', Qt::SkipEmptyParts)) {
        QString name = module.section(':', 0, 0);
        const bool none = name.endsWith('!');
        if (none) name.chop(1);
        std::vector<std::string> imports;
        for (const QString& import : module.section(':', 1).split(',', Qt::SkipEmptyParts))
            imports.push_back(import.toStdString());
        std::vector<std::string> exports;
        if (!none) exports.push_back("F");
        WriteFile(dir / name.toStdString(),
                  CPeBuilder::Module(name.toStdString(), imports, exports));
    }
}

// The tree as it stands: one line per item, indented by depth, "+" on an
// expanded one, "*" on the selected one.
QStringList Shown(const QTreeWidget* tree) {
    QStringList out;
    std::vector<std::pair<QTreeWidgetItem*, int>> todo;
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
        todo.push_back({tree->topLevelItem(i), 0});
    while (!todo.empty()) {
        auto [item, depth] = todo.back();
        todo.pop_back();
        out << QString(depth * 2, ' ') + item->text(0) + (item->isExpanded() ? "+" : "") +
                   (item->isSelected() ? "*" : "");
        for (int i = item->childCount() - 1; i >= 0; --i)
            todo.push_back({item->child(i), depth + 1});
    }
    return out;
}

// The names of an item and its parents, from the top: "APP.EXE/A.DLL".
QString PathTo(const QTreeWidgetItem* item) {
    QStringList names;
    for (; item; item = item->parent()) names.prepend(item->text(0));
    return names.join('/');
}

}  // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CTempDir> m_settingsDir;
    std::unique_ptr<CScopedEnv> m_path;
    std::unique_ptr<CTarvexorApp> m_app;
    QList<Message> m_messages;

    CTarvexorApp& NewApp() {
        m_app = std::make_unique<CTarvexorApp>();
        m_messages.clear();
        m_app->m_fnMessageBox = [this](QWidget* parent, const QString& text, QMessageBox::Icon) {
            m_messages << Message{parent, text};
        };
        m_app->m_fnAskFileName = [](QWidget*) { return QString(); };
        return *m_app;
    }
    CMainFrame* Main() const { return m_app->MainWindow(); }
    QList<QMenu*> Menus() const {
        QList<QMenu*> out;
        for (QAction* a : Main()->menuBar()->actions()) out << a->menu();
        return out;
    }
    QStringList MenuTitles() const {
        QStringList out;
        for (QAction* a : Main()->menuBar()->actions()) out << a->text();
        return out;
    }
    void Trigger(int id) { Main()->Action(id)->trigger(); }
    int Windows() const { return static_cast<int>(Main()->MdiArea()->subWindowList().size()); }

private slots:
    void initTestCase() {
        m_settingsDir = std::make_unique<CTempDir>();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(m_settingsDir->Path()));
        m_path = std::make_unique<CScopedEnv>("Path", std::nullopt);
    }
    void init() { QSettings(CTarvexorApp::kOrganization, CTarvexorApp::kApplicationName).clear(); }
    void cleanup() { m_app.reset(); }

    // Advanced Operation > Trust Roots...: a file that gives no roots is
    // refused, the one chosen is kept in the settings, and Verify Signature
    // checks each signature of the selected module against it.
    void trustRootsAreKeptAndVerifySignatureChecksEachSignatureAgainstThem() {
        CTempDir dir;
        const CSignedFixture pki(dir.Path());
        QVERIFY(pki.Ready());
        const std::string plain = dir / "plain.dll", file = dir / "nested.dll";
        QVERIFY(pki.Sign((kFixtures + "versioned.dll").toStdString(), plain, "sha1",
                         CSignedFixture::Stamp::None));
        QVERIFY(pki.Sign(plain, file, "sha256", CSignedFixture::Stamp::ByTheRoot, true));
        QVERIFY(NewApp().InitInstance(QString::fromStdString(file)));
        QString refused;
        m_app->m_fnRunTrustRootsDlg = [&](CTrustRootsDlg& dialog) {
            dialog.m_fnRefuse = [&](QWidget*, const QString& why) { refused = why; };
            dialog.FileEdit()->setText(QString::fromStdString(dir / "none.pem"));
            dialog.accept();
            if (dialog.result() == QDialog::Accepted) return false;
            dialog.FileEdit()->setText(QString::fromStdString(pki.Root()));
            dialog.accept();
            return dialog.result() == QDialog::Accepted;
        };
        Trigger(ID_TRUST_ROOTS);
        QVERIFY2(refused.contains("cannot be read"), qPrintable(refused));
        QCOMPARE(CTarvexorApp::TrustFile(), pki.Root());

        CDependencyTreeView* tree = Main()->ActiveChild()->Splitter()->TreeView();
        tree->setCurrentItem(tree->topLevelItem(0));
        CProperyView* properties = Main()->ActiveChild()->Splitter()->PropertyView();
        const auto rowOf = [&](const QString& name) {
            for (int r = 0; r < properties->rowCount(); ++r)
                if (properties->item(r, 0)->text() == name) return r;
            return -1;
        };
        QTRY_VERIFY(properties->SignatureRow() >= 0);
        const int first = properties->SignatureRow(), second = rowOf("Signature 2 Verdict");
        QVERIFY(second > first);
        QCOMPARE(properties->item(rowOf("Signature 2"), 1)->text(),
                 QString("nested in signature 1"));
        QCOMPARE(properties->item(rowOf("Signature 2 Counter-Signed By"), 1)->text(),
                 QString("O=Ornavue,CN=Ornavue Test TSA (an RFC 3161 timestamp)"));
        properties->VerifySignature();
        QTRY_VERIFY(properties->item(second, 1)->text().contains("digest matches"));
        QCOMPARE(properties->item(first, 1)->text(),
                 QString("signed by O=Ornavue,CN=Ornavue Past Signer; digest matches; not trusted: "
                         "certificate has expired (depth 0: O=Ornavue,CN=Ornavue Past Signer)"));
        QVERIFY2(properties->item(second, 1)->text().endsWith(
                     "digest matches; trusted at the timestamp May  1 12:00:00 2024 GMT: it and "
                     "its chain verify against the given roots"),
                 qPrintable(properties->item(second, 1)->text()));
        // None chosen: the setting goes, and only the digest is checked.
        m_app->m_fnRunTrustRootsDlg = [&](CTrustRootsDlg& dialog) {
            dialog.FileEdit()->clear();
            dialog.accept();
            return dialog.result() == QDialog::Accepted;
        };
        Trigger(ID_TRUST_ROOTS);
        QCOMPARE(CTarvexorApp::TrustFile(), std::string());
        properties->VerifySignature();
        QTRY_COMPARE(properties->item(first, 1)->text(),
                     QString("signed by O=Ornavue,CN=Ornavue Past Signer; digest matches"));
    }

    void startsWithAnEmptyMainWindow() {
        QVERIFY(NewApp().InitInstance(QString()));
        QVERIFY(Main()->isVisible());
        QCOMPARE(Windows(), 0);
        QCOMPARE(Main()->windowTitle(), QString("Ornavue"));
        QVERIFY(!Main()->windowIcon().isNull());
        QCOMPARE(MenuTitles(), QStringList({"&File", "&Edit", "Advanced Operation", "&Help"}));
        const QList<QMenu*> menus = Menus();
        QCOMPARE(Items(menus[0]),
                 QStringList({"&Open...\tCtrl+O", "Open &Installer...", "-", "P&rint Setup...", "-",
                              "Recent File (off)", "-", "E&xit"}));
        QCOMPARE(Items(menus[1]), QStringList({"&Undo\tCtrl+Z (off)", "-", "Cu&t\tCtrl+X (off)",
                                               "&Copy\tCtrl+C (off)", "&Paste\tCtrl+V (off)"}));
        QCOMPARE(Items(menus[2]), QStringList({"Folder Depends", "Folder Stability", "-",
                                               "&Search Folders...", "&Trust Roots..."}));
        QCOMPARE(Items(menus[3]), QStringList({"&About Ornavue..."}));
        QCOMPARE(Main()->MessagePane()->text(), QString("Ready"));
        QVERIFY(m_messages.isEmpty());
    }

    // File > Open Installer...: a ZIP of the sample modules listed as its
    // modules with their statuses (the tree's folders searched, a module
    // whose supplier is left out missing it); a double click opens the
    // module in a document window; the private folder goes once the list
    // and its documents are closed; a file that is no installer is told in a
    // message and the application goes on.
    void openInstallerListsItsModulesAndOpensThem() {
        CTempDir dir;
        const std::string zip = dir / "setup.zip", whole = dir / "whole.zip";
        // setup.zip leaves beta.dll out; both hold a file that is no module.
        const std::string script =
            "import sys, zipfile\n"
            "f, note = sys.argv[1], sys.argv[4]\n"
            "def pack(out, names):\n"
            "    with zipfile.ZipFile(out, 'w') as z:\n"
            "        for inner, outer in names: z.write(outer, inner)\n"
            "pack(sys.argv[2], [('bin/app.exe', f + 'app.exe'), ('lib/alpha.dll', f + "
            "'alpha.dll'),\n"
            "                   ('readme.txt', note)])\n"
            "pack(sys.argv[3], [('bin/app.exe', f + 'app.exe'), ('lib/alpha.dll', f + "
            "'alpha.dll'),\n"
            "                   ('lib/beta.dll', f + 'beta.dll'), ('readme.txt', note)])\n";
        WriteFile(dir / "readme.txt", {'h', 'i'});
        WriteFile(dir / "pack.py", std::vector<uint8_t>(script.begin(), script.end()));
        QCOMPARE(std::system(("python3 '" + (dir / "pack.py") + "' '" + kFixtures.toStdString() +
                              "' '" + zip + "' '" + whole + "' '" + (dir / "readme.txt") + "'")
                                 .c_str()),
                 0);

        QVERIFY(NewApp().InitInstance(QString()));
        QString asked = QString::fromStdString(whole);
        m_app->m_fnAskFileName = [&asked](QWidget*) { return asked; };
        Trigger(ID_FILE_OPEN_INSTALLER);
        CInstallerDlg* list = Main()->findChild<CInstallerDlg*>();
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(list->Results()->topLevelItemCount() > 0, 20000);
        QVERIFY(list->isVisible());
        const auto rows = [](const CInstallerDlg* dlg) {
            QStringList out;
            for (int i = 0; i < dlg->Results()->topLevelItemCount(); ++i)
                out << dlg->Results()->topLevelItem(i)->text(0) + " | " +
                           dlg->Results()->topLevelItem(i)->text(1);
            return out;
        };
        // Statuses as --unpack gives them: alpha.dll found in the tree's lib/
        // (Windows' own DLLs are not on this machine's "Path").
        const QString system = "KERNEL32.DLL (not found), MSVCRT.DLL (not found)";
        QCOMPARE(
            rows(list),
            QStringList({"whole.zip:bin/app.exe | missing BETA.DLL (a function missing), " + system,
                         "whole.zip:lib/alpha.dll | missing " + system,
                         "whole.zip:lib/beta.dll | missing " + system}));
        const std::string folder = list->FolderPath();
        QVERIFY(!folder.empty() && std::filesystem::is_directory(folder));

        // A double click: the module in a document window, its suppliers
        // found in the tree's other folder.
        QVERIFY(QTest::qWaitForWindowExposed(list));
        QTreeWidgetItem* first = list->Results()->topLevelItem(0);
        const QRect place = list->Results()->visualItemRect(first);
        QWidget* rowsPort = list->Results()->viewport();
        QTest::mousePress(rowsPort, Qt::LeftButton, {}, place.center());
        QTest::mouseRelease(rowsPort, Qt::LeftButton, {}, place.center());
        QTest::mouseDClick(rowsPort, Qt::LeftButton, {}, place.center());
        QTest::mouseRelease(rowsPort, Qt::LeftButton, {}, place.center());
        QCOMPARE(m_messages.size(), 0);
        QCOMPARE(Windows(), 1);
        QCOMPARE(Main()->windowTitle(), QString("Ornavue - app.exe"));
        QTreeWidget* tree = Main()->ActiveChild()->Splitter()->TreeView();
        QCOMPARE(tree->topLevelItem(0)->text(0), QString("APP.EXE"));
        // Not a file to open again: it is kept out of the recent files.
        QVERIFY(!Items(Menus()[0]).join('\n').contains("app.exe"));

        // The folder stays while a document of it is open, and goes with the last.
        list->close();
        QTRY_VERIFY(!Main()->findChild<CInstallerDlg*>());
        QVERIFY(std::filesystem::is_directory(folder));
        Main()->MdiArea()->closeAllSubWindows();
        QTRY_COMPARE(Windows(), 0);
        QTRY_VERIFY(!std::filesystem::exists(folder));

        // A supplier left out of the installer: its module says so.
        asked = QString::fromStdString(zip);
        Trigger(ID_FILE_OPEN_INSTALLER);
        list = Main()->findChild<CInstallerDlg*>();
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(list->Results()->topLevelItemCount() > 0, 20000);
        QCOMPARE(rows(list),
                 QStringList({"setup.zip:bin/app.exe | missing BETA.DLL (not found), " + system,
                              "setup.zip:lib/alpha.dll | missing " + system}));
        list->close();
        QVERIFY(m_messages.isEmpty());

        // No installer: a message, no list, and the application goes on.
        asked = kFixtures + "app.exe";
        Trigger(ID_FILE_OPEN_INSTALLER);
        QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, 20000);
        QVERIFY(m_messages[0].m_strText.contains("app.exe\" as an installer: not an installer"));
        QTRY_VERIFY(!Main()->findChild<CInstallerDlg*>());
        QVERIFY(Main()->isVisible());
    }

    void startsWithAFileInItsDocumentWindow() {
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        QCOMPARE(Windows(), 1);
        QCOMPARE(Main()->windowTitle(), QString("Ornavue - app.exe"));
        QCOMPARE(Main()->ActiveChild()->Splitter()->TreeView()->topLevelItem(0)->text(0),
                 QString("APP.EXE"));
        const QList<QMenu*> menus = Menus();
        // The document's menus: the items of each as before, the added ones
        // between them (Export, Find), then View and Window.
        QCOMPARE(MenuTitles(), QStringList({"&File", "&Edit", "&View", "&Window",
                                            "Advanced Operation", "&Help"}));
        QCOMPARE(Items(menus[0]),
                 QStringList({"&Open...\tCtrl+O", "Open &Installer...", "&Close", "-",
                              "&Print...\tCtrl+P (off)", "Print Pre&view (off)", "P&rint Setup...",
                              "-", "Export &Report...", "Export &Graph...", "-",
                              "&1 " + kFixtures + "app.exe", "-", "E&xit"}));
        QCOMPARE(Items(menus[1]),
                 QStringList({"&Undo\tCtrl+Z (off)", "-", "Cu&t\tCtrl+X (off)",
                              "&Copy\tCtrl+C (off)", "&Paste\tCtrl+V (off)", "-",
                              "&Find...\tCtrl+F", "Find &Next\tF3", "Find Pre&vious\tShift+F3"}));
        QCOMPARE(Items(menus[2]), QStringList({"&Module List", "&Proportional Panes"}));
        QCOMPARE(Items(menus[4]), QStringList({"Folder Stability", "Folder Depends", "-",
                                               "&Search Folders...", "&Trust Roots..."}));
    }

    void aFileThatCannotBeOpenedEndsTheStart() {
        QVERIFY(!NewApp().InitInstance("/nonexistent/app.exe"));
        QCOMPARE(Main(), nullptr);
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(
            m_messages[0].m_strText,
            QString("Cannot open the file \"/nonexistent/app.exe\": No such file or directory."));
    }

    void enablesWhatSomeTargetHandles_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("withoutDocument");
        QTest::addColumn<bool>("withDocument");
        QTest::newRow("New") << ID_FILE_NEW << true << true;
        QTest::newRow("Open") << ID_FILE_OPEN << true << true;
        QTest::newRow("Close") << ID_FILE_CLOSE << false << true;
        QTest::newRow("Save") << ID_FILE_SAVE << false << false;
        QTest::newRow("Print Setup") << ID_FILE_PRINT_SETUP << true << true;
        QTest::newRow("Print") << ID_FILE_PRINT << false << false;
        QTest::newRow("Print Preview") << ID_FILE_PRINT_PREVIEW << false << false;
        QTest::newRow("Undo") << ID_EDIT_UNDO << false << false;
        QTest::newRow("Cut") << ID_EDIT_CUT << false << false;
        QTest::newRow("Copy") << ID_EDIT_COPY << false << false;
        QTest::newRow("Paste") << ID_EDIT_PASTE << false << false;
        QTest::newRow("Folder Depends") << ID_FOLDER_DEPENDS << true << true;
        QTest::newRow("Folder Stability") << ID_FOLDER_STABILITY << true << true;
        QTest::newRow("About") << ID_APP_ABOUT << true << true;
        QTest::newRow("Exit") << ID_APP_EXIT << true << true;
        QTest::newRow("Next Pane") << ID_NEXT_PANE << false << true;
    }
    void enablesWhatSomeTargetHandles() {
        QFETCH(int, id);
        QFETCH(bool, withoutDocument);
        QFETCH(bool, withDocument);
        QVERIFY(NewApp().InitInstance(QString()));
        Main()->UpdateCommandUI();
        QCOMPARE(Main()->Action(id)->isEnabled(), withoutDocument);
        QVERIFY(m_app->OpenDocumentFile(kFixtures + "app.exe"));
        QCOMPARE(Main()->Action(id)->isEnabled(), withDocument);
    }

    void folderStabilityAnswersByWhoHandlesIt() {
        QVERIFY(NewApp().InitInstance(QString()));
        Trigger(ID_FOLDER_STABILITY);
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].m_strText, QString("Available by V1.0"));
        QCOMPARE(m_messages[0].m_pParent, Main());
        QVERIFY(m_app->OpenDocumentFile(kFixtures + "app.exe"));
        Trigger(ID_FOLDER_STABILITY);
        QCOMPARE(m_messages.size(), 2);
        QCOMPARE(m_messages[1].m_strText, QString("asd"));
    }

    void disabledCommandsAndTheirKeysDoNothing() {
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        CChildFrame* child = Main()->ActiveChild();
        CDependencyTreeView* tree = child->Splitter()->TreeView();
        tree->setCurrentItem(tree->topLevelItem(0));
        tree->setFocus();
        QApplication::clipboard()->setText("sentinel");
        for (auto key :
             {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo})
            QTest::keySequence(tree, QKeySequence(key));
        QTest::keySequence(tree, QKeySequence(Qt::CTRL | Qt::Key_S));
        QTest::keySequence(tree, QKeySequence(Qt::CTRL | Qt::Key_P));
        QCOMPARE(QApplication::clipboard()->text(), QString("sentinel"));
        QCOMPARE(tree->topLevelItem(0)->text(0), QString("APP.EXE"));
        QVERIFY(m_messages.isEmpty());
        Trigger(ID_FILE_NEW);  // enabled, but makes nothing
        QCOMPARE(Windows(), 1);
        QVERIFY(m_messages.isEmpty());
    }

    void closeClosesTheActiveDocument() {
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        Trigger(ID_FILE_CLOSE);
        QTRY_COMPARE(Windows(), 0);
        QTRY_COMPARE(Main()->windowTitle(), QString("Ornavue"));
        QCOMPARE(MenuTitles().size(), 4);
        QCOMPARE(Items(Menus()[2]), QStringList({"Folder Depends", "Folder Stability", "-",
                                                 "&Search Folders...", "&Trust Roots..."}));
    }

    void aFileOpenedTwiceHasOneWindow() {
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        QVERIFY(m_app->OpenDocumentFile(kFixtures + "alpha.dll"));
        QCOMPARE(Windows(), 2);
        CChildFrame* again = m_app->OpenDocumentFile(kFixtures + "../fixtures/app.exe");
        QCOMPARE(Windows(), 2);
        QCOMPARE(Main()->ActiveChild(), again);
        QCOMPARE(again->windowTitle(), QString("app.exe"));
    }

    void aFileReachedThroughALinkHasOneWindow() {
        CTempDir dir;
        std::filesystem::create_symlink((kFixtures + "app.exe").toStdString(), dir / "link.exe");
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        CChildFrame* first = Main()->ActiveChild();
        QVERIFY(m_app->OpenDocumentFile(kFixtures + "alpha.dll"));
        QCOMPARE(m_app->OpenDocumentFile(QString::fromStdString(dir / "link.exe")), first);
        QCOMPARE(Windows(), 2);
        QCOMPARE(Main()->ActiveChild(), first);
    }

    // The main window's title names the active document once: "Ornavue -
    // NAME", and "Ornavue - [NAME]" while that window is maximised.
    void theTitleNamesTheDocumentOnceWhenMaximised() {
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        CChildFrame* child = Main()->ActiveChild();
        QCOMPARE(Main()->windowTitle(), QString("Ornavue - app.exe"));
        child->showMaximized();
        QTRY_COMPARE(Main()->windowTitle(), QString("Ornavue - [app.exe]"));
        QVERIFY(m_app->OpenDocumentFile(kFixtures + "alpha.dll"));
        QTRY_COMPARE(Main()->windowTitle(), QString("Ornavue - [alpha.dll]"));
        Main()->ActiveChild()->showNormal();
        QTRY_COMPARE(Main()->windowTitle(), QString("Ornavue - alpha.dll"));
        Main()->MdiArea()->setActiveSubWindow(child);
        child->showNormal();
        QTRY_COMPARE(Main()->windowTitle(), QString("Ornavue - app.exe"));
    }

    // A file that gave no module says why in the status bar while its
    // window is active; another window shows "Ready".
    void theStatusBarSaysWhyAFileGaveNoModule() {
        CTempDir dir;
        WriteFile(dir / "notes.dll", {'h', 'i'});
        QVERIFY(NewApp().InitInstance(QString::fromStdString(dir / "notes.dll")));
        CChildFrame* notes = Main()->ActiveChild();
        QCOMPARE(Main()->MessagePane()->text(),
                 QString("notes.dll: not a PE image (file too small for a DOS header)"));
        QVERIFY(m_app->OpenDocumentFile(kFixtures + "app.exe"));
        QCOMPARE(Main()->MessagePane()->text(), QString("Ready"));
        Main()->MdiArea()->setActiveSubWindow(notes);
        QCOMPARE(Main()->MessagePane()->text(),
                 QString("notes.dll: not a PE image (file too small for a DOS header)"));
        notes->close();
        QTRY_COMPARE(Main()->MessagePane()->text(), QString("Ready"));
    }

    // Each new document window lies inside the visible document area, so
    // that its bottom edge can be reached, even when the area is small.
    void newDocumentWindowsStayInsideTheArea() {
        CTempDir dir;
        QVERIFY(NewApp().InitInstance(QString()));
        Main()->resize(800, 560);
        QTest::qWait(20);
        for (int i = 0; i < 8; ++i) {
            const std::string name = "m" + std::to_string(i) + ".dll";
            std::filesystem::copy_file((kFixtures + "beta.dll").toStdString(), dir / name);
            QVERIFY(m_app->OpenDocumentFile(QString::fromStdString(dir / name)));
        }
        const QRect area = Main()->MdiArea()->viewport()->rect();
        QSet<QPoint> corners;
        for (QMdiSubWindow* w : Main()->MdiArea()->subWindowList()) {
            QVERIFY2(area.contains(w->geometry()), qPrintable(QString("%1,%2 %3x%4")
                                                                  .arg(w->x())
                                                                  .arg(w->y())
                                                                  .arg(w->width())
                                                                  .arg(w->height())));
            corners.insert(w->pos());
        }
        QVERIFY(corners.size() > 1);  // not all at one spot
    }

    // The MDI keys: Ctrl+F6 and Ctrl+Tab go to the next document window,
    // Ctrl+Shift+F6 and Ctrl+Shift+Tab to the previous one, Ctrl+F4 closes it.
    void theMdiKeysMoveBetweenAndCloseDocumentWindows() {
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        QVERIFY(m_app->OpenDocumentFile(kFixtures + "alpha.dll"));
        QVERIFY(m_app->OpenDocumentFile(kFixtures + "beta.dll"));
        Main()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Main()));
        auto active = [&] { return Main()->ActiveChild()->windowTitle(); };
        auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Main();
            QTest::keyClick(target, key, mods);
        };
        const QString start = active();
        QCOMPARE(start, QString("beta.dll"));
        press(Qt::Key_F6, Qt::ControlModifier);
        const QString next = active();
        QVERIFY(next != start);
        press(Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(active(), start);
        press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(active(), next);
        press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(active(), start);
        press(Qt::Key_F4, Qt::ControlModifier);
        QTRY_COMPARE(Windows(), 2);
        // The menus are as they were.
        QCOMPARE(Items(Menus()[4]), QStringList({"Folder Stability", "Folder Depends", "-",
                                                 "&Search Folders...", "&Trust Roots..."}));
    }

    // Ctrl+F finds a module four levels down, and a function, in the whole
    // graph: the tree reveals and selects it, the panes select its rows; F3
    // and Shift+F3 go on through the places, round the ends.
    void findRevealsModulesAndFunctionsAnywhereInTheGraph() {
        CTempDir dir;
        const auto module = [&](const std::string& name, const std::vector<std::string>& imports,
                                const std::vector<std::string>& exports) {
            WriteFile(dir / name, CPeBuilder::Module(name, imports, exports));
        };
        module("app.exe", {"a.dll"}, {});
        module("a.dll", {"b.dll"}, {"F"});
        module("b.dll", {"c.dll"}, {"F"});
        WriteFile(dir / "c.dll",
                  CPeBuilder()
                      .AddImport({"zlib1.dll", {{"F", 0, 0}}, false})
                      .AddImport({"d.dll", {{"Widget", 0, 0}, {"Gadget", 0, 0}}, false})
                      .SetExports({"c.dll", 1, {{0x1000, {}}}, {{"F", 0}}})
                      .Build());
        WriteFile(dir / "d.dll", CPeBuilder::SimpleDll("d.dll", {"Gadget", "Widget"}));
        QVERIFY(NewApp().InitInstance(QString::fromStdString(dir / "app.exe")));
        CChildFrame* child = Main()->ActiveChild();
        CDependencyTreeView* tree = child->Splitter()->TreeView();
        Main()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Main()));
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_F, Qt::ControlModifier);
        CFindDlg* find = Main()->FindDialog();
        QVERIFY(find && find->isVisible());
        QTRY_VERIFY(find->TextEdit()->hasFocus());
        QTest::keyClicks(find->TextEdit(), "Zlib1.DLL");
        QTest::keyClick(find->TextEdit(), Qt::Key_Return);
        QCOMPARE(find->Status(), QString("1 of 1"));
        QTreeWidgetItem* zlib = tree->currentItem();
        QVERIFY(zlib);
        QCOMPARE(zlib->text(0), QString("ZLIB1.DLL"));
        QCOMPARE(CDependencyTreeView::Depth(zlib), 4);
        QVERIFY(zlib->parent()->isExpanded());

        // A function: the edge whose row it is, the row in each pane.
        find->TextEdit()->setText("gadget");
        QTest::keyClick(find->TextEdit(), Qt::Key_Return);
        QCOMPARE(tree->currentItem()->text(0), QString("D.DLL"));
        QCOMPARE(tree->currentItem()->parent()->text(0), QString("C.DLL"));
        auto selectedName = [](QTableView* pane) {
            const QModelIndexList rows = pane->selectionModel()->selectedRows(3);
            return rows.size() == 1 ? rows[0].data().toString()
                                    : QString("<%1 rows>").arg(rows.size());
        };
        QCOMPARE(selectedName(child->Splitter()->ImportView()), QString("Gadget"));
        QCOMPARE(selectedName(child->Splitter()->ExportView()), QString("Gadget"));

        // In part: ".DLL" is in every module's name but the program's.
        find->SubstringBox()->setChecked(true);
        find->TextEdit()->setText(".dll");
        QTest::keyClick(find->TextEdit(), Qt::Key_Return);
        QCOMPARE(find->Status(), QString("1 of 5"));
        QCOMPARE(tree->currentItem()->text(0), QString("A.DLL"));
        QTest::keyClick(find->TextEdit(), Qt::Key_F3);  // in the dialog as in the window
        QCOMPARE(find->Status(), QString("2 of 5"));
        Main()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Main()));
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_F3);
        QCOMPARE(Main()->MessagePane()->text(), QString("3 of 5"));
        QCOMPARE(tree->currentItem()->text(0), QString("C.DLL"));
        for (int i = 0; i < 3; ++i) QTest::keyClick(tree, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(Main()->MessagePane()->text(),
                 QString("5 of 5; passed the start, went on from the end"));

        find->TextEdit()->setText("nothing");
        QTest::keyClick(find->TextEdit(), Qt::Key_Return);
        QCOMPARE(find->Status(), QString("Cannot find \"nothing\"."));
        find->close();
    }

    // File > Export Report... writes the bytes ornavue-cli writes for the same
    // file and options, in each format and form; Export Graph... draws it.
    void exportWritesWhatTheCommandLineWrites_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("contents");
        QTest::addColumn<bool>("delay");
        QTest::addColumn<QString>("args");
        QTest::newRow("text") << 0 << 0 << false << "";
        QTest::newRow("json") << 1 << 0 << false << "--json";
        QTest::newRow("tree") << 0 << 1 << false << "--recursive";
        QTest::newRow("tree json delay") << 1 << 1 << true << "--recursive --json --delay";
        QTest::newRow("list") << 0 << 2 << false << "--list";
        QTest::newRow("missing json") << 1 << 3 << false << "--missing --json";
    }
    void exportWritesWhatTheCommandLineWrites() {
        QFETCH(int, format);
        QFETCH(int, contents);
        QFETCH(bool, delay);
        QFETCH(QString, args);
        CTempDir dir;
        const QString program = kFixtures + "app.exe";
        QVERIFY(NewApp().InitInstance(program));
        m_app->m_fnRunExportDlg = [&](CExportDlg& dialog) {
            dialog.FormatGroup()->button(format)->setChecked(true);
            dialog.ContentsGroup()->button(contents)->setChecked(true);
            dialog.DelayBox()->setChecked(delay);
            return true;
        };
        const QString target = QString::fromStdString(dir / "report");
        QString suggested;
        m_app->m_fnAskSaveFileName = [&](QWidget*, const QString& name, const QString&) {
            suggested = name;
            return target;
        };
        QVERIFY(Main()->Action(ID_FILE_EXPORT_REPORT)->isEnabled());
        Trigger(ID_FILE_EXPORT_REPORT);
        QCOMPARE(QFileInfo(suggested).fileName(), QString(format == 1 ? "app.json" : "app.txt"));
        const std::string cli = std::string(ORNAVUE_CLI) + " --color never " + args.toStdString() +
                                " '" + program.toStdString() + "' > '" + (dir / "cli") + "'";
        std::string command = cli;
        if (format == 1 || contents != 0)  // --color goes with the one-level text only
            command.replace(command.find(" --color never"), 14, "");
        QVERIFY(std::system(command.c_str()) >= 0);
        const std::vector<uint8_t> ours = ReadFile(dir / "report");
        QVERIFY(!ours.empty());
        QVERIFY(ours == ReadFile(dir / "cli"));
    }

    void exportGraphDrawsAPicture() {
        CTempDir dir;
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        int format = 0;
        m_app->m_fnRunExportDlg = [&](CExportDlg& dialog) {
            dialog.FormatGroup()->button(format)->setChecked(true);
            return true;
        };
        QString target;
        m_app->m_fnAskSaveFileName = [&](QWidget*, const QString&, const QString&) {
            return target;
        };
        for (format = 0; format < 3; ++format) {
            target = QString::fromStdString(dir / ("graph" + std::to_string(format)));
            Trigger(ID_FILE_EXPORT_GRAPH);
            const std::vector<uint8_t> bytes = ReadFile(target.toStdString());
            const std::string head(bytes.begin(),
                                   bytes.begin() + std::min<size_t>(bytes.size(), 1000));
            if (format == 0) QVERIFY(head.starts_with("digraph dependencies {"));
            if (format == 1) QVERIFY(head.find("<svg") != std::string::npos);
            if (format == 2) QVERIFY(head.starts_with("\x89PNG"));
        }
        QVERIFY(m_messages.isEmpty());
        // A folder that cannot be written says so, and nothing else changes.
        target = "/nonexistent/graph.dot";
        format = 0;
        Trigger(ID_FILE_EXPORT_GRAPH);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(
            m_messages[0].m_strText.startsWith("Cannot write the file \"/nonexistent/graph.dot\""));
        QCOMPARE(Windows(), 1);
    }

    // Advanced Operation > Search Folders...: the folders set are searched at
    // once by every open document, which keeps its expanded items and
    // selection; they are kept for the next start, where a command line's
    // folders override them.
    void searchFoldersAreSetKeptAndApplied() {
        CTempDir dir, extra, other;
        WriteFile(dir / "app.exe", CPeBuilder::Module("app.exe", {"mid.dll", "lib.dll"}, {}));
        WriteFile(dir / "mid.dll", CPeBuilder::Module("mid.dll", {"lib.dll"}, {"F"}));
        WriteFile(extra / "lib.dll", CPeBuilder::Module("lib.dll", {}, {"F"}));
        const QString program = QString::fromStdString(dir / "app.exe");
        QVERIFY(NewApp().InitInstance(program));
        CDependencyTreeView* tree = Main()->ActiveChild()->Splitter()->TreeView();
        auto child = [](QTreeWidgetItem* item, const QString& name) -> QTreeWidgetItem* {
            for (int i = 0; item && i < item->childCount(); ++i)
                if (item->child(i)->text(0) == name) return item->child(i);
            return nullptr;
        };
        QTreeWidgetItem* mid = child(tree->topLevelItem(0), "MID.DLL");
        QVERIFY(mid);
        tree->ShowImports(mid);
        QTreeWidgetItem* lib = child(mid, "LIB.DLL");
        QVERIFY(lib);
        QCOMPARE(lib->data(0, CDependencyTreeView::kImageRole).toInt(), 3);
        tree->setCurrentItem(lib);

        QVERIFY(Main()->Action(ID_SEARCH_FOLDERS)->isEnabled());
        m_app->m_fnRunSearchFoldersDlg = [&](CSearchFoldersDlg& dialog) {
            dialog.AddFolder(QString::fromStdString(other.Path()));
            dialog.AddFolder(QString::fromStdString(extra.Path()));
            dialog.MoveSelected(-1);  // extra first
            return true;
        };
        Trigger(ID_SEARCH_FOLDERS);
        QCOMPARE(m_app->SearchFolders().m_vecSearch,
                 (std::vector<std::string>{extra.Path(), other.Path()}));
        // Found now, where it was shown, still selected.
        QTRY_VERIFY(tree->currentItem() && tree->currentItem()->parent() &&
                    tree->currentItem()->parent()->text(0) == "MID.DLL");
        QCOMPARE(tree->currentItem()->text(0), QString("LIB.DLL"));
        QCOMPARE(tree->currentItem()->data(0, CDependencyTreeView::kImageRole).toInt(), 1);
        QCOMPARE(child(tree->topLevelItem(0), "LIB.DLL")
                     ->data(0, CDependencyTreeView::kImageRole)
                     .toInt(),
                 1);
        QVERIFY(Main()->ActiveChild()->Splitter()->ImportView()->model()->rowCount() > 0);

        // Kept for the next start...
        QVERIFY(NewApp().InitInstance(program));
        QCOMPARE(m_app->SearchFolders().m_vecSearch,
                 (std::vector<std::string>{extra.Path(), other.Path()}));
        QCOMPARE(child(Main()->ActiveChild()->Splitter()->TreeView()->topLevelItem(0), "LIB.DLL")
                     ->data(0, CDependencyTreeView::kImageRole)
                     .toInt(),
                 1);
        // ... unless the command line names folders of its own.
        NewApp();
        CSearchFolders::Options given;
        given.m_vecSearch = {other.Path()};
        m_app->SetSearchFolders(given);
        QVERIFY(m_app->InitInstance(program));
        QCOMPARE(child(Main()->ActiveChild()->Splitter()->TreeView()->topLevelItem(0), "LIB.DLL")
                     ->data(0, CDependencyTreeView::kImageRole)
                     .toInt(),
                 3);
    }

    void theSearchFoldersDialogShowsAndReturnsItsChoices() {
        CSearchFolders::Options current;
        current.m_vecSearch = {"/a", "/b"};
        current.m_optWine = "/prefix";
        current.m_optMingw = "x86_64-w64-mingw32-gcc-posix";
        current.m_strHome = "/home/u";
        CSearchFoldersDlg dialog(current, "/bin:/usr/bin");
        QCOMPARE(dialog.WineFolderEdit()->text(), QString("/prefix"));
        QCOMPARE(dialog.MingwEdit()->text(), QString("x86_64-w64-mingw32"));
        QCOMPARE(dialog.MingwVariantBox()->currentText(), QString("posix"));
        QVERIFY(dialog.findChildren<QLabel*>().size() > 0);
        bool pathShown = false;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            pathShown = pathShown || label->text() == "Path: /bin:/usr/bin";
        QVERIFY(pathShown);
        QCOMPARE(dialog.Options().m_vecSearch, current.m_vecSearch);
        QCOMPARE(*dialog.Options().m_optMingw, *current.m_optMingw);
        dialog.FolderList()->setCurrentRow(0);
        dialog.RemoveSelected();
        dialog.WineGroup()->button(1)->setChecked(true);   // the default prefix
        dialog.MingwGroup()->button(0)->setChecked(true);  // none
        const CSearchFolders::Options chosen = dialog.Options();
        QCOMPARE(chosen.m_vecSearch, std::vector<std::string>{"/b"});
        QVERIFY(chosen.m_optWine && chosen.m_optWine->empty());
        QVERIFY(!chosen.m_optMingw);
        QCOMPARE(chosen.m_strHome, std::string("/home/u"));
    }

    // Search Folders shows the choices in force, the command line's too, and
    // offers each of the command line's; OK unchanged keeps just that, in
    // this run and in the settings for the next.
    void searchFoldersKeepWhatTheyShow_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("wine");
        QTest::addColumn<QString>("mingw");
        QTest::newRow("Wine's modules")
            << QStringList{"--wine-modules"} << "Wine's own &modules only, without a prefix"
            << "N&one";
        QTest::newRow("default prefix, architecture's toolchain")
            << QStringList{"--wine", "--mingw"} << "The d&efault prefix ($WINEPREFIX, else ~/.wine)"
            << "The toolchain of the module's &architecture";
        QTest::newRow("a prefix, a driver")
            << QStringList{"--wine=/p", "--mingw=x86_64-w64-mingw32-gcc-posix"} << "This &prefix:"
            << "This &triplet or sysroot:";
        QTest::newRow("a sysroot") << QStringList{"--mingw=/sys/root"} << "&None"
                                   << "This &triplet or sysroot:";
        QTest::newRow("nothing") << QStringList{"--search=/s"} << "&None"
                                 << "N&one";
    }
    void searchFoldersKeepWhatTheyShow() {
        QFETCH(QStringList, args);
        QFETCH(QString, wine);
        QFETCH(QString, mingw);
        std::vector<std::string> argv;
        for (const QString& a : args) argv.push_back(a.toStdString());
        CSearchFolders::Options given;
        std::string error;
        QVERIFY(CProcessEnvironment::TakeSearchArguments(argv, given, error));
        CTarvexorApp& app = NewApp();
        app.SetSearchFolders(given);
        QVERIFY(app.InitInstance(QString()));
        QString shownWine, shownMingw;
        m_app->m_fnRunSearchFoldersDlg = [&](CSearchFoldersDlg& dialog) {
            shownWine = dialog.WineGroup()->checkedButton()->text();
            shownMingw = dialog.MingwGroup()->checkedButton()->text();
            return true;
        };
        Trigger(ID_SEARCH_FOLDERS);
        QCOMPARE(shownWine, wine);
        QCOMPARE(shownMingw, mingw);
        const auto same = [&](const CSearchFolders::Options& kept) {
            QCOMPARE(kept.m_optWine, given.m_optWine);
            QCOMPARE(kept.m_bWineModulesOnly, given.m_bWineModulesOnly);
            QCOMPARE(kept.m_optMingw, given.m_optMingw);
            QCOMPARE(kept.m_vecSearch, given.m_vecSearch);
        };
        same(m_app->SearchFolders());
        QVERIFY(NewApp().InitInstance(QString()));  // from the settings alone
        same(m_app->SearchFolders());
    }

    // A choice that names nothing is not taken: the dialog says so and stays
    // open; a thread model is kept only with a triplet.
    void searchFoldersRefuseAChoiceThatNamesNothing() {
        CSearchFolders::Options current;
        current.m_optMingw = std::string();
        CSearchFoldersDlg dialog(current, QString());
        QStringList refused;
        dialog.m_fnRefuse = [&](QWidget*, const QString& why) { refused << why; };
        dialog.show();
        QCOMPARE(dialog.MingwVariantBox()->currentIndex(), 0);
        dialog.MingwVariantBox()->setCurrentIndex(1);
        emit dialog.MingwVariantBox()->activated(1);  // posix, as a user picks it
        QCOMPARE(dialog.MingwGroup()->checkedId(), 2);
        dialog.accept();
        QCOMPARE(refused.size(), 1);
        QVERIFY(dialog.isVisible());
        dialog.MingwEdit()->setText("i686-w64-mingw32");
        QCOMPARE(*dialog.Options().m_optMingw, std::string("i686-w64-mingw32-gcc-posix"));
        dialog.MingwGroup()->button(1)->setChecked(true);
        QCOMPARE(dialog.MingwVariantBox()->currentIndex(), 0);  // no thread model shown unkept
        QCOMPARE(*dialog.Options().m_optMingw, std::string());
        dialog.WineGroup()->button(2)->setChecked(true);
        dialog.accept();
        QCOMPARE(refused.size(), 2);
        dialog.WineFolderEdit()->setText("/p");
        dialog.accept();
        QCOMPARE(refused.size(), 2);
        QVERIFY(!dialog.isVisible());
    }

    // A system profile in the search folders: its modules found there, the
    // choice kept for the next start; Wine and a profile exclude each other,
    // and a file that is no profile is said, the dialog left open.
    void aSystemProfileStandsInForWineSystemFolders() {
        CTempDir dir;
        std::filesystem::create_directories(dir / "Windows/System32");
        WriteFile(dir / "Windows/System32/kernel32.dll",
                  CPeBuilder::SimpleDll("kernel32.dll", {"F"}));
        std::filesystem::create_directories(dir / "app");
        const std::string program = dir / "app/app.exe";
        WriteFile(program, CPeBuilder().AddImport({"kernel32.dll", {{"F", 0, 0}}, false}).Build());
        {
            std::string error;
            auto index = CArchiveIndex::Open(dir / "p.db", error);
            QVERIFY(index);
            const std::string why =
                CSystemMaker::Make(*index, dir / "Windows", "/", CBatchRunner::StoreInto(*index, 1))
                    .m_strError;
            QVERIFY2(why.empty(), why.c_str());
        }
        QVERIFY(NewApp().InitInstance(QString::fromStdString(program)));
        // The tree's icon of KERNEL32.DLL: 3 not found, 1 found.
        const auto kernel32Image = [this] {
            return Main()
                ->ActiveChild()
                ->Splitter()
                ->TreeView()
                ->topLevelItem(0)
                ->child(0)
                ->data(0, CDependencyTreeView::kImageRole)
                .toInt();
        };
        QCOMPARE(kernel32Image(), 3);

        QString refused;
        m_app->m_fnRunSearchFoldersDlg = [&](CSearchFoldersDlg& dialog) {
            dialog.m_fnRefuse = [&](QWidget*, const QString& why) { refused = why; };
            dialog.WineGroup()->button(1)->setChecked(true);
            // Typed in: the profile is chosen (and Wine gives way).
            QTest::keyClicks(dialog.SystemFileEdit(), QString::fromStdString(program));
            if (dialog.SystemGroup()->checkedId() != 2) return false;
            if (dialog.WineGroup()->checkedId() != 0) return false;
            dialog.accept();
            if (dialog.result() == QDialog::Accepted || !refused.contains("not an index"))
                return false;
            dialog.SystemFileEdit()->setText(QString::fromStdString(dir / "p.db"));
            dialog.accept();
            return dialog.result() == QDialog::Accepted;
        };
        Trigger(ID_SEARCH_FOLDERS);
        QVERIFY2(refused.contains("not an index"), qPrintable(refused));
        QCOMPARE(m_app->SearchFolders().m_strSystemFile, dir / "p.db");
        QVERIFY(!m_app->SearchFolders().m_optWine);
        QTRY_COMPARE(kernel32Image(), 1);
        // Kept for the next start, and read again then.
        QVERIFY(NewApp().InitInstance(QString::fromStdString(program)));
        QCOMPARE(m_app->SearchFolders().m_strSystemFile, dir / "p.db");
        QCOMPARE(kernel32Image(), 1);
        // Choosing Wine in the dialog takes the profile away.
        m_app->m_fnRunSearchFoldersDlg = [&](CSearchFoldersDlg& dialog) {
            if (dialog.SystemGroup()->checkedId() != 2) return false;
            dialog.WineGroup()->button(1)->setChecked(true);
            return dialog.SystemGroup()->checkedId() == 0;
        };
        Trigger(ID_SEARCH_FOLDERS);
        QVERIFY(m_app->SearchFolders().m_strSystemFile.empty());
        QVERIFY(!m_app->SearchFolders().m_pSystem);
    }

    // A message of a few letters ("Available by V1.0") still gets a box wide
    // enough for its caption and the title bar's buttons.
    void aShortMessageGetsABoxWideEnoughForItsCaption() {
        std::unique_ptr<QMessageBox> box =
            CTarvexorApp::MakeMessageBox(nullptr, "asd", QMessageBox::NoIcon);
        box->show();
        const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
        QVERIFY2(box->width() >= title.horizontalAdvance("Ornavue") + 120,
                 qPrintable(QString::number(box->width())));
        box->close();
    }

    // Showing delay-load imports is kept in the settings for the next windows.
    void theDelayLoadChoiceIsKept() {
        CTempDir dir;
        for (const char* name : {"one.exe", "two.exe"})
            WriteFile(dir / name, CPeBuilder()
                                      .AddImport({"a.dll", {{"F", 0, 0}}, false})
                                      .AddDelayImport({"late.dll", {{"G", 0, 0}}, false})
                                      .Build());
        QVERIFY(NewApp().InitInstance(QString::fromStdString(dir / "one.exe")));
        CDependencyTreeView* tree = Main()->ActiveChild()->Splitter()->TreeView();
        QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
        tree->SetShowDelayLoad(true);
        QCOMPARE(tree->topLevelItem(0)->childCount(), 2);
        QVERIFY(QSettings(CTarvexorApp::kOrganization, CTarvexorApp::kApplicationName)
                    .value("Tree/ShowDelayLoadImports")
                    .toBool());
        QVERIFY(m_app->OpenDocumentFile(QString::fromStdString(dir / "two.exe")));
        QCOMPARE(Main()->ActiveChild()->Splitter()->TreeView()->topLevelItem(0)->childCount(), 2);
    }

    // The sample with Wine's own modules as its Windows system (as run.sh
    // opens it): the system DLLs found, one fault (BETA.DLL lacks BetaGone),
    // and the status bar says which system was searched.
    void theSampleOnWinesModulesShowsItsOneFault() {
        if (QStandardPaths::findExecutable("wine").isEmpty()) QSKIP("Wine is not installed");
        CTempDir home;
        CScopedEnv homeVar("HOME", home.Path());
        CScopedEnv prefix("WINEPREFIX", std::nullopt);
        CSearchFolders::Options folders;
        std::vector<std::string> args{"--wine-modules"};
        std::string error;
        QVERIFY(CProcessEnvironment::TakeSearchArguments(args, folders, error));
        NewApp().SetSearchFolders(folders);
        QVERIFY(m_app->InitInstance(kFixtures + "app.exe"));
        CDependencyTreeView* tree = Main()->ActiveChild()->Splitter()->TreeView();
        QTreeWidgetItem* top = tree->topLevelItem(0);
        QStringList statuses;
        for (int i = 0; i < top->childCount(); ++i)
            statuses << top->child(i)->text(0) + " " +
                            QString::number(
                                top->child(i)->data(0, CDependencyTreeView::kImageRole).toInt());
        statuses.sort();  // in whatever order an earlier test left the tree sorted
        QCOMPARE(statuses,
                 QStringList({"ALPHA.DLL 1", "BETA.DLL 2", "KERNEL32.DLL 1", "MSVCRT.DLL 1"}));
        QVERIFY2(
            Main()->MessagePane()->text().startsWith(
                "Windows system searched: the installed Wine's own modules (no Wine prefix): /"),
            qPrintable(Main()->MessagePane()->text()));
        QVERIFY(m_messages.isEmpty());
    }

    // --reveal-missing: the first module in tree order that is not found or
    // lacks a function is selected, its parents expanded, its rows in the
    // panes; deeper than the first level once the graph is in. Without a
    // fault the tree opens as it always does.
    void revealMissingSelectsTheFirstFault_data() {
        QTest::addColumn<QString>("graph");
        QTest::addColumn<QString>("selected");  // empty: none
        QTest::newRow("not found, first level") << "app.exe:a.dll,gone.dll,b.dll a.dll: b.dll!:"
                                                << "APP.EXE/GONE.DLL";
        QTest::newRow("function missing, first level")
            << "app.exe:a.dll,b.dll,gone.dll a.dll: b.dll!:"
            << "APP.EXE/B.DLL";
        QTest::newRow("deeper, through its parents")
            << "app.exe:a.dll,b.dll a.dll: b.dll:c.dll c.dll:gone.dll"
            << "APP.EXE/B.DLL/C.DLL/GONE.DLL";
        QTest::newRow("deeper, the first of two in tree order")
            << "app.exe:a.dll,b.dll a.dll:c.dll b.dll:gone.dll c.dll!:"
            << "APP.EXE/A.DLL/C.DLL";
        QTest::newRow("the first level shown before what lies deeper")
            << "app.exe:a.dll,gone.dll a.dll:lost.dll"
            << "APP.EXE/GONE.DLL";
        QTest::newRow("deeper, past a cycle") << "app.exe:a.dll a.dll:b.dll b.dll:a.dll,gone.dll"
                                              << "APP.EXE/A.DLL/B.DLL/GONE.DLL";
        QTest::newRow("nothing missing") << "app.exe:a.dll a.dll:b.dll b.dll:"
                                         << "";
        QTest::newRow("an API set is not missing")
            << "app.exe:api-ms-win-core-file-l1-1-0.dll,a.dll a.dll:"
            << "";
    }
    void revealMissingSelectsTheFirstFault() {
        QFETCH(QString, graph);
        QFETCH(QString, selected);
        CTempDir dir;
        WriteGraph(dir, graph);
        const QString program = QString::fromStdString(dir / "app.exe");
        const auto open = [&](bool reveal) {
            NewApp().SetRevealMissing(reveal);
            if (!m_app->InitInstance(program)) return false;
            // Until the tree has seen the whole graph (the module list is told after it).
            CPaneSplitterWnd* split = Main()->ActiveChild()->Splitter();
            return QTest::qWaitFor([&] {
                return Main()->ActiveChild()->GetDocument().GraphReady() &&
                       split->ModuleList()->Table()->model()->rowCount() > 0;
            });
        };
        QVERIFY(open(false));
        const QStringList usual = Shown(Main()->ActiveChild()->Splitter()->TreeView());
        QVERIFY(open(true));
        CPaneSplitterWnd* split = Main()->ActiveChild()->Splitter();
        CDependencyTreeView* tree = split->TreeView();
        QVERIFY(m_messages.isEmpty());
        if (selected.isEmpty()) {
            QCOMPARE(Shown(tree), usual);
            QCOMPARE(split->ImportView()->model()->rowCount(), 0);
            return;
        }
        QVERIFY(tree->currentItem());
        QCOMPARE(PathTo(tree->currentItem()), selected);
        QVERIFY(tree->currentItem()->isSelected());
        for (QTreeWidgetItem* p = tree->currentItem()->parent(); p; p = p->parent())
            QVERIFY2(p->isExpanded(), qPrintable(p->text(0)));
        const QAbstractItemModel* imports = split->ImportView()->model();
        QCOMPARE(imports->rowCount(), 1);
        QCOMPARE(imports->index(0, 3).data().toString(), QString("F"));
    }

    // The sample as run.sh opens it: BETA.DLL, the one fault, selected, and
    // the function it lacks in the import pane; with no Windows system
    // searched, the first of the system DLLs that are then not found.
    void revealMissingShowsTheSamplesFault_data() {
        QTest::addColumn<bool>("wine");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("import");  // a row of the import pane
        QTest::newRow("Wine's modules") << true << "APP.EXE/BETA.DLL"
                                        << "BetaGone";
        QTest::newRow("no Windows system") << false << "APP.EXE/KERNEL32.DLL"
                                           << "";
    }
    void revealMissingShowsTheSamplesFault() {
        QFETCH(bool, wine);
        QFETCH(QString, selected);
        QFETCH(QString, import);
        if (wine && QStandardPaths::findExecutable("wine").isEmpty())
            QSKIP("Wine is not installed");
        CTempDir home;
        CScopedEnv homeVar("HOME", home.Path());
        CScopedEnv prefix("WINEPREFIX", std::nullopt);
        CSearchFolders::Options folders;
        std::vector<std::string> args;
        if (wine) args.push_back("--wine-modules");
        std::string error;
        QVERIFY(CProcessEnvironment::TakeSearchArguments(args, folders, error));
        NewApp().SetSearchFolders(folders);
        m_app->SetRevealMissing(true);
        QVERIFY(m_app->InitInstance(kFixtures + "app.exe"));
        CPaneSplitterWnd* split = Main()->ActiveChild()->Splitter();
        QVERIFY(split->TreeView()->currentItem());
        QCOMPARE(PathTo(split->TreeView()->currentItem()), selected);
        QVERIFY(split->TreeView()->topLevelItem(0)->isExpanded());
        const QAbstractItemModel* imports = split->ImportView()->model();
        QStringList names;
        for (int r = 0; r < imports->rowCount(); ++r)
            names << imports->index(r, 3).data().toString();
        QVERIFY(!names.isEmpty());
        if (!import.isEmpty()) QVERIFY2(names.contains(import), qPrintable(names.join(',')));
        QVERIFY(m_messages.isEmpty());
    }

    // So is showing a .NET assembly's references.
    void theDotNetChoiceIsKept() {
        QVERIFY(NewApp().InitInstance(kFixtures + "managed/managedapp.exe"));
        CDependencyTreeView* tree = Main()->ActiveChild()->Splitter()->TreeView();
        QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
        tree->SetShowDotNet(true);
        QCOMPARE(tree->topLevelItem(0)->childCount(), 6);
        QVERIFY(QSettings(CTarvexorApp::kOrganization, CTarvexorApp::kApplicationName)
                    .value("Tree/ShowDotNetReferences")
                    .toBool());
        QVERIFY(NewApp().InitInstance(kFixtures + "managed/managedapp.exe"));
        QCOMPARE(Main()->ActiveChild()->Splitter()->TreeView()->topLevelItem(0)->childCount(), 6);
    }

    void recentFilesKeepTheLastFourAcrossRuns() {
        CTempDir dir;
        QStringList paths;
        for (int i = 0; i < 5; ++i) {
            const std::string name = "m" + std::to_string(i) + ".dll";
            std::filesystem::copy_file((kFixtures + "beta.dll").toStdString(), dir / name);
            paths << QString::fromStdString(dir / name);
        }
        QVERIFY(NewApp().InitInstance(QString()));
        for (const QString& p : paths) QVERIFY(m_app->OpenDocumentFile(p));
        QCOMPARE(m_app->RecentFiles().Entries(),
                 QStringList({paths[4], paths[3], paths[2], paths[1]}));

        // Another run reads them back and opens one from the menu.
        QVERIFY(NewApp().InitInstance(QString()));
        QCOMPARE(Items(Menus()[0]).mid(5, 4), QStringList({"&1 " + paths[4], "&2 " + paths[3],
                                                           "&3 " + paths[2], "&4 " + paths[1]}));
        Trigger(ID_FILE_MRU_FILE1 + 2);
        QCOMPARE(Windows(), 1);
        QCOMPARE(Main()->ActiveChild()->FilePath(), paths[2]);
        QCOMPARE(m_app->RecentFiles().Entries().first(), paths[2]);

        // A recent file that is gone is reported and leaves the list.
        std::filesystem::remove(paths[1].toStdString());
        Trigger(ID_FILE_MRU_FILE1 + 3);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages[0].m_strText.contains(paths[1]));
        QVERIFY(!m_app->RecentFiles().Entries().contains(paths[1]));
    }

    void droppedFilesAreOpened() {
        QVERIFY(NewApp().InitInstance(QString()));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(kFixtures + "alpha.dll"),
                      QUrl::fromLocalFile(kFixtures + "beta.dll")});
        QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(Main(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Main(), &drop);
        QCOMPARE(Windows(), 2);
    }

    void f6MovesTheFocusBetweenThePanes() {
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        Main()->activateWindow();
        CPaneSplitterWnd* split = Main()->ActiveChild()->Splitter();
        split->TreeView()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), split->TreeView());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(split->ImportView()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(split->ExportView()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(split->PropertyView()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(split->TreeView()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(split->PropertyView()));
    }

    void toolbarButtonsAndTheirTexts() {
        QVERIFY(NewApp().InitInstance(QString()));
        QStringList tips;
        for (QAction* a : Main()->ToolBar()->actions())
            tips << (a->isSeparator() ? QString("-") : a->toolTip());
        QCOMPARE(tips, QStringList({"New", "Open", "Save", "-", "Cut", "Copy", "Paste", "-",
                                    "Print", "-", "About"}));
        QCOMPARE(Main()->Action(ID_FILE_OPEN)->statusTip(), QString("Open an existing document"));
        QCOMPARE(Main()->Action(ID_FOLDER_DEPENDS)->statusTip(), QString("For Advanced operation"));
        QVERIFY(Main()->ToolBar()->isMovable());
        QVERIFY(Main()->ToolBar()->isFloatable());
        QCOMPARE(Main()->ToolBar()->allowedAreas(), Qt::AllToolBarAreas);
        QCOMPARE(Main()->ToolBar()->iconSize(), QSize(16, 15));
    }

    void aboutShowsItsBox() {
        QVERIFY(NewApp().InitInstance(QString()));
        QString title, text;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            if (!box) return;
            title = box->windowTitle();
            text = box->findChild<QLabel*>("version")->text();
            box->accept();
        });
        Trigger(ID_APP_ABOUT);
        QCOMPARE(title, QString("About Ornavue"));
        QCOMPARE(text, QString("Orna Vue Beta Version"));
    }

    // Folders of the command line are searched for the session; the tree
    // tells where a module was found, an API set has its own picture, and
    // the About box lists the folders.
    void searchFoldersOfTheCommandLineAreUsedAndShown() {
        CTempDir dir;
        std::filesystem::create_directories(dir / "extra");
        WriteFile(dir / "extra/a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
        WriteFile(dir / "app.exe",
                  CPeBuilder::Module("app.exe", {"a.dll", "api-ms-win-core-heap-l1-1-0.dll"}, {}));
        CTarvexorApp& app = NewApp();
        CSearchFolders::Options folders;
        folders.m_vecSearch = {dir / "extra"};
        app.SetSearchFolders(folders);
        QVERIFY(app.InitInstance(QString::fromStdString(dir / "app.exe")));
        QTreeWidgetItem* top = Main()->ActiveChild()->Splitter()->TreeView()->topLevelItem(0);
        QCOMPARE(top->childCount(), 2);
        QCOMPARE(top->child(0)->data(0, CDependencyTreeView::kImageRole).toInt(), 1);
        QCOMPARE(top->child(0)->toolTip(0),
                 QString::fromStdString("Found in search folder: " + dir / "extra/a.dll"));
        QCOMPARE(top->child(1)->data(0, CDependencyTreeView::kImageRole).toInt(), 5);
        QCOMPARE(top->child(1)->toolTip(0),
                 QString("API set, resolved by Windows; not checked: no API-set schema found"));

        QString shown;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            if (!box) return;
            if (auto* label = box->findChild<QLabel*>("searchFolders")) shown = label->text();
            box->accept();
        });
        Trigger(ID_APP_ABOUT);
        QCOMPARE(shown, QString::fromStdString("Also searched after \"Path\":\nSearch folder " +
                                               dir / "extra"));
    }

    // Two documents of one file name in different folders are told apart by
    // their windows' tooltips (the titles stay the file names); two Folder
    // Depends dialogs do not open exactly on top of each other.
    void windowsOfOneNameAndDialogsAreToldApart() {
        CTempDir dir;
        std::filesystem::copy_file((kFixtures + "app.exe").toStdString(), dir / "app.exe");
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        CChildFrame* second = m_app->OpenDocumentFile(QString::fromStdString(dir / "app.exe"));
        QVERIFY(second);
        QCOMPARE(second->windowTitle(), QString("app.exe"));
        QCOMPARE(second->toolTip(), QString::fromStdString(dir / "app.exe"));
        QList<QString> tips;
        for (QMdiSubWindow* w : Main()->MdiArea()->subWindowList()) tips << w->toolTip();
        QCOMPARE(tips.size(), 2);
        QVERIFY(tips[0] != tips[1]);

        Trigger(ID_FOLDER_DEPENDS);
        Trigger(ID_FOLDER_DEPENDS);
        const QList<CFolderDependencyDlg*> dialogs = Main()->findChildren<CFolderDependencyDlg*>();
        QCOMPARE(dialogs.size(), 2);
        QVERIFY(dialogs[0]->pos() != dialogs[1]->pos());
        for (CFolderDependencyDlg* d : dialogs) d->close();
    }

    // The first main window fits the screen it opens on (at any scale).
    void theFirstWindowFitsTheScreen() {
        QVERIFY(NewApp().InitInstance(QString()));
        const QSize room = Main()->screen()->availableGeometry().size();
        QVERIFY2(Main()->width() <= room.width() && Main()->height() <= room.height(),
                 qPrintable(QString("%1x%2 on %3x%4")
                                .arg(Main()->width())
                                .arg(Main()->height())
                                .arg(room.width())
                                .arg(room.height())));
    }

    // The first document window fits the document area it opens in (at any
    // scale): its bottom edge, and the bar that reveals the property pane,
    // can be reached without scrolling the area.
    void theFirstDocumentWindowFitsTheArea() {
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        QVERIFY(QTest::qWaitForWindowExposed(Main()));
        CChildFrame* child = Main()->ActiveChild();
        QVERIFY(child);
        const QRect area = Main()->MdiArea()->viewport()->rect();
        QTRY_VERIFY2(area.contains(child->geometry()), qPrintable(QString("%1,%2 %3x%4 in %5x%6")
                                                                      .arg(child->x())
                                                                      .arg(child->y())
                                                                      .arg(child->width())
                                                                      .arg(child->height())
                                                                      .arg(area.width())
                                                                      .arg(area.height())));
        QVERIFY(!Main()->MdiArea()->verticalScrollBar()->isVisible());
    }

    // The Window menu of a document: Cascade, Tile and Close All, then the
    // open documents by name, the active one checked, each with its path as
    // its tip; past nine, "More Windows..." chooses among all. Without a
    // document there is no Window menu.
    void theWindowMenuListsTheOpenDocuments() {
        CTempDir dir;
        QVERIFY(NewApp().InitInstance(QString()));
        QVERIFY(!MenuTitles().contains("&Window"));
        QStringList paths;
        for (const char* name : {"a.dll", "b&c.dll", "d.dll"}) {
            std::filesystem::copy_file((kFixtures + "beta.dll").toStdString(), dir / name);
            paths << QString::fromStdString(dir / name);
            QVERIFY(m_app->OpenDocumentFile(paths.back()));
        }
        QCOMPARE(MenuTitles(), QStringList({"&File", "&Edit", "&View", "&Window",
                                            "Advanced Operation", "&Help"}));
        QMenu* window = Main()->WindowMenu();
        QCOMPARE(Items(window), QStringList({"&Cascade", "&Tile", "Close &All", "-", "&1 a.dll",
                                             "&2 b&&c.dll", "&3 d.dll"}));
        QVERIFY(window->toolTipsVisible());
        QList<QAction*> documents;
        for (QAction* a : window->actions())
            if (a->isCheckable()) documents << a;
        QCOMPARE(documents.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(documents[i]->toolTip(), paths[i]);
            QCOMPARE(documents[i]->isChecked(), i == 2);  // the one opened last is active
        }
        documents[0]->trigger();
        QCOMPARE(Main()->ActiveChild()->FilePath(), paths[0]);
        Items(window);
        for (QAction* a : window->actions())
            if (a->isCheckable()) QCOMPARE(a->isChecked(), a->text() == "&1 a.dll");

        // Tiled, no two windows overlap; cascaded, each lies lower than the one before.
        Trigger(ID_WINDOW_TILE_HORZ);
        const QList<QMdiSubWindow*> windows = Main()->MdiArea()->subWindowList();
        for (int i = 0; i < windows.size(); ++i)
            for (int j = i + 1; j < windows.size(); ++j)
                QVERIFY(!windows[i]->geometry().intersects(windows[j]->geometry()));
        Trigger(ID_WINDOW_CASCADE);
        QSet<int> tops;
        for (QMdiSubWindow* w : windows) tops.insert(w->y());
        QCOMPARE(tops.size(), 3);

        // Past nine: nine by name, the rest through "More Windows...".
        for (int i = 3; i < 11; ++i) {
            const std::string name = "m" + std::to_string(i) + ".dll";
            std::filesystem::copy_file((kFixtures + "beta.dll").toStdString(), dir / name);
            QVERIFY(m_app->OpenDocumentFile(QString::fromStdString(dir / name)));
        }
        const QStringList items = Items(window);
        QCOMPARE(items.size(), 4 + Main()->kWindowsListed + 1);
        QCOMPARE(items[4 + 8], QString("&9 m8.dll"));
        QCOMPARE(items.last(), QString("&More Windows..."));
        QStringList offered;
        Main()->m_fnChooseWindow = [&](const QStringList& titles, int active) {
            offered = titles;
            return active == 10 ? 9 : -1;
        };
        window->actions().last()->trigger();
        QCOMPARE(offered.size(), 11);
        QCOMPARE(Main()->ActiveChild()->windowTitle(), QString("m9.dll"));

        Trigger(ID_WINDOW_CLOSE_ALL);
        QTRY_COMPARE(Windows(), 0);
        QVERIFY(!MenuTitles().contains("&Window"));
    }

    // View > Proportional Panes, kept in the settings: a resize or a maximise
    // is shared by every column and row in proportion. Off, the right column
    // and the bottom row take it all.
    void proportionalPanesShareAResize() {
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        Main()->resize(1400, 900);
        QVERIFY(QTest::qWaitForWindowExposed(Main()));
        CChildFrame* child = Main()->ActiveChild();
        child->showNormal();
        child->resize(800, 500);
        CPaneSplitterWnd* split = child->Splitter();
        // The property pane in view, so that the rows have a share each.
        split->setSizes({300, 150});
        emit split->splitterMoved(300, 1);
        QTest::qWait(20);
        for (const bool proportional : {false, true}) {
            if (Main()->Action(ID_VIEW_PROPORTIONAL_PANES)->isChecked() != proportional)
                Trigger(ID_VIEW_PROPORTIONAL_PANES);
            QCOMPARE(Main()->Action(ID_VIEW_PROPORTIONAL_PANES)->isChecked(), proportional);
            child->showNormal();
            child->resize(800, 500);
            QTest::qWait(20);
            const QList<int> columns = split->Nested()->sizes();
            const QList<int> rows = split->sizes();
            for (const bool maximise : {false, true}) {
                if (maximise)
                    child->showMaximized();
                else
                    child->resize(1200, 750);
                QTest::qWait(50);
                const QList<int> grownColumns = split->Nested()->sizes();
                const QList<int> grownRows = split->sizes();
                const QString shown =
                    QString("%1 %2: %3 -> %4")
                        .arg(proportional ? "on" : "off")
                        .arg(maximise ? "maximised" : "resized")
                        .arg(QString::number(columns[0]) + "," + QString::number(columns[1]) + "," +
                             QString::number(rows[0]))
                        .arg(QString::number(grownColumns[0]) + "," +
                             QString::number(grownColumns[1]) + "," +
                             QString::number(grownRows[0]));
                if (!proportional) {
                    QVERIFY2(grownColumns[0] == columns[0] && grownColumns[1] == columns[1],
                             qPrintable(shown));
                    QVERIFY2(grownRows[0] == rows[0], qPrintable(shown));
                    QVERIFY2(grownRows[1] > rows[1], qPrintable(shown));
                    continue;
                }
                const double across = double(split->Nested()->width()) / 800;
                for (int c = 0; c < 3; ++c)
                    QVERIFY2(
                        std::abs(grownColumns[c] - columns[c] * across) <= 0.04 * columns[c] + 4,
                        qPrintable(shown));
                QVERIFY2(grownRows[0] > rows[0] && grownRows[1] > rows[1], qPrintable(shown));
                QVERIFY2(
                    std::abs(double(grownRows[0]) / grownRows[1] - double(rows[0]) / rows[1]) < 0.1,
                    qPrintable(shown));
            }
            child->showNormal();
        }
        // Kept for the next start, and for its windows.
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        QVERIFY(Main()->Action(ID_VIEW_PROPORTIONAL_PANES)->isChecked());
        QVERIFY(Main()->ActiveChild()->Splitter()->IsProportional());
    }

    // The module list can stand below the top row across the whole width (a
    // choice of its menu, kept for the next windows), and back by the tree.
    void theModuleListCanTakeTheWholeWidth() {
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        QVERIFY(QTest::qWaitForWindowExposed(Main()));
        Trigger(ID_VIEW_MODULE_LIST);
        CPaneSplitterWnd* split = Main()->ActiveChild()->Splitter();
        CModuleListView* list = split->ModuleList();
        QTRY_VERIFY(list->isVisible());
        QStringList items;
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) items << a->text();
            for (QAction* a : menu->actions())
                if (a->text() == "Show Across the Whole Width") a->trigger();
            menu->close();
        });
        list->Table()->setFocus();
        QTest::keyClick(list->Table(), Qt::Key_Menu);
        QTRY_VERIFY(items.contains("Show Across the Whole Width"));
        QTRY_COMPARE(list->parentWidget(), static_cast<QWidget*>(split));
        QVERIFY(list->isVisible());
        QTRY_VERIFY(list->width() >= split->width() - 4);
        QVERIFY(list->height() > 50);
        QVERIFY(list->y() >= split->Nested()->geometry().bottom());
        QVERIFY(split->TreeView()->height() >= split->Nested()->height() - 4);
        // A new window shows its list so too.
        CTempDir dir;
        std::filesystem::copy_file((kFixtures + "app.exe").toStdString(), dir / "app.exe");
        CChildFrame* second = m_app->OpenDocumentFile(QString::fromStdString(dir / "app.exe"));
        QVERIFY(second);
        QCOMPARE(second->Splitter()->ModuleListPlacement(), CModuleListView::Place::Across);
        QCOMPARE(second->Splitter()->ModuleList()->parentWidget(),
                 static_cast<QWidget*>(second->Splitter()));
        // Back below the tree: its column again, and no longer kept across.
        list->m_fnPlace(CModuleListView::Place::BelowTree);
        QVERIFY(list->parentWidget() != split);
        QVERIFY(list->isVisible());
        QCOMPARE(split->count(), 2);
        QVERIFY(!QSettings(CTarvexorApp::kOrganization, CTarvexorApp::kApplicationName)
                     .value("View/ModuleListAcross")
                     .toBool());
    }

    // A compiler driver asked for the MinGW folders is waited for on another
    // thread: the main thread goes on handling its events meanwhile.
    void aSlowCompilerDriverDoesNotStopTheWindow() {
        CTempDir dir;
        const std::string driver = dir / "slow-w64-mingw32-gcc";
        std::ofstream(driver) << "#!/bin/sh\nsleep 1\nexit 1\n";
        std::filesystem::permissions(driver, std::filesystem::perms::owner_all);
        const CScopedEnv path("PATH", dir.Path() + ":/usr/bin:/bin");
        WriteFile(dir / "app.exe", CPeBuilder::Module("app.exe", {"a.dll"}, {}));
        CTarvexorApp& app = NewApp();
        CSearchFolders::Options folders;
        CProcessEnvironment::ReadInto(folders);  // as the command line's options are
        folders.m_optMingw = "slow-w64-mingw32";
        app.SetSearchFolders(folders);
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(20);
        QVERIFY(app.InitInstance(QString::fromStdString(dir / "app.exe")));
        QVERIFY(Main()->ActiveChild());
        QVERIFY2(ticks >= 10, qPrintable(QString("only %1 ticks in the lookup").arg(ticks)));
    }

    void printSetupShowsThePageSetupDialog() {
        QVERIFY(NewApp().InitInstance(QString()));
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget());
            shown = dialog != nullptr;
            if (dialog) dialog->reject();
        });
        Trigger(ID_FILE_PRINT_SETUP);
        QVERIFY(shown);
    }

    void folderDependsOpensANewDialogEachTime() {
        QVERIFY(NewApp().InitInstance(QString()));
        Trigger(ID_FOLDER_DEPENDS);
        QVERIFY(m_app->OpenDocumentFile(kFixtures + "app.exe"));
        Trigger(ID_FOLDER_DEPENDS);  // now through the document
        const QList<CFolderDependencyDlg*> dialogs = Main()->findChildren<CFolderDependencyDlg*>();
        QCOMPARE(dialogs.size(), 2);
        for (CFolderDependencyDlg* d : dialogs) {
            QVERIFY(d->isVisible());
            QCOMPARE(d->DllNameEdit()->text(), QString("Kernel32.dll"));
        }
        // One that was closed is gone; the next command makes a fresh one.
        dialogs[0]->DllNameEdit()->setText("changed.dll");
        dialogs[0]->reject();
        QTRY_COMPARE(Main()->findChildren<CFolderDependencyDlg*>().size(), 1);
        Trigger(ID_FOLDER_DEPENDS);
        QCOMPARE(Main()->findChildren<CFolderDependencyDlg*>().size(), 2);
        for (CFolderDependencyDlg* d : Main()->findChildren<CFolderDependencyDlg*>())
            QCOMPARE(d->DllNameEdit()->text(), QString("Kernel32.dll"));
    }

    void exitEndsTheApplication() {
        QVERIFY(NewApp().InitInstance(kFixtures + "app.exe"));
        Trigger(ID_APP_EXIT);
        QVERIFY(!Main()->isVisible());
    }
};

QTEST_MAIN(ApplicationTest)
#include "ApplicationTest.moc"
