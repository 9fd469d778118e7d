// The Folder Dependency dialog: its initial state, a search run off the
// user-interface thread, stopping it, and how it ends.

#include <unistd.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "folder/FolderDependencyDlg.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

const QString kFixtures = ORNAVUE_FIXTURE_DIR;

QList<QStringList> Rows(QTreeWidget* list) {
    QList<QStringList> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << QStringList{list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(1)};
    return out;
}

}  // namespace

class FolderDependencyDlgTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CScopedEnv> m_path;
    QPointer<CFolderDependencyDlg> m_dlg;

    CFolderDependencyDlg* Open() {
        m_dlg = CFolderDependencyDlg::OpenNew(nullptr);
        m_dlg->activateWindow();
        return m_dlg;
    }
    // Enough programs that a search of them is still running when the test
    // stops it: the search ends only when the event loop runs again.
    static void WriteBusyFolder(const CTempDir& dir) {
        const std::vector<uint8_t> program =
            CPeBuilder().AddImport({"t.dll", {{"F", 0, 0}}, false}).Build();
        for (int i = 0; i < 3000; ++i) WriteFile(dir / ("m" + std::to_string(i) + ".exe"), program);
    }
    // count names of one program that imports t.dll, all hard links to one file.
    static void WriteLinkedFolder(const CTempDir& dir, int count) {
        WriteFile(dir / "m0.exe", CPeBuilder().AddImport({"t.dll", {{"F", 0, 0}}, false}).Build());
        for (int i = 1; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "m%05d.exe", i);
            QVERIFY(::link((dir / "m0.exe").c_str(), (dir / name).c_str()) == 0);
        }
    }
    void Search(const QString& dll, const QString& folder, const QString& pattern) {
        m_dlg->DllNameEdit()->setText(dll);
        m_dlg->FolderEdit()->setText(folder);
        m_dlg->FilterBox()->setEditText(pattern);
        QTest::mouseClick(m_dlg->FindButton(), Qt::LeftButton);
    }

private slots:
    void initTestCase() { m_path = std::make_unique<CScopedEnv>("Path", std::nullopt); }
    void cleanup() { delete m_dlg.data(); }

    // A second dialog opens below and to the right of the first, whoever
    // places the windows (a window manager, or none), and a third below the second.
    void aFurtherDialogOpensBelowAndRightOfTheLast() {
        QWidget owner;
        owner.resize(400, 300);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QList<QPointer<CFolderDependencyDlg>> dialogs;
        for (int i = 0; i < 3; ++i) {
            dialogs << CFolderDependencyDlg::OpenNew(&owner);
            QVERIFY(QTest::qWaitForWindowExposed(dialogs.back()));
            QTest::qWait(100);  // a window manager places it, and frames it
        }
        for (int i = 1; i < dialogs.size(); ++i) {
            const QPoint before = dialogs[i - 1]->frameGeometry().topLeft();
            QTRY_VERIFY2(dialogs[i]->frameGeometry().left() >= before.x() + 16 &&
                             dialogs[i]->frameGeometry().top() >= before.y() + 16,
                         qPrintable(QString("dialog %1 at %2,%3, the one before at %4,%5")
                                        .arg(i + 1)
                                        .arg(dialogs[i]->frameGeometry().left())
                                        .arg(dialogs[i]->frameGeometry().top())
                                        .arg(before.x())
                                        .arg(before.y())));
        }
        for (const QPointer<CFolderDependencyDlg>& d : dialogs) delete d.data();
    }

    // While the folder is first listed and read, before any file is judged,
    // the progress says so ("0 of 0 files tested" would say nothing).
    void readingAFolderIsSaidUntilTheJudgingStarts() {
        Open();
        std::atomic<int> stage{0};    // how far the test lets the search go
        std::atomic<int> reached{0};  // how far it went
        m_dlg->m_fnScan = [&](const CFolderScanner::Request&,
                              const CFolderScanner::Callbacks& callbacks,
                              const std::atomic<bool>* cancel) {
            const auto waitFor = [&](int s) {
                reached = s;
                while (stage < s && !cancel->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            };
            waitFor(1);
            callbacks.m_fnStarted(12000);
            waitFor(2);
            callbacks.m_fnFound(0, "a.exe");
            callbacks.m_fnProgress(1, 12000);
            waitFor(3);
            CFolderScanner::Result result;
            result.m_vecRows = {"a.exe"};
            result.m_nFilesTested = 12000;
            return result;
        };
        QTest::mouseClick(m_dlg->FindButton(), Qt::LeftButton);
        QCOMPARE(m_dlg->Progress()->text(), QString("Reading the folder..."));
        QTRY_COMPARE(reached.load(), 1);
        QTest::qWait(2 * CFolderDependencyDlg::kHandOverMs);
        QCOMPARE(m_dlg->Progress()->text(), QString("Reading the folder..."));
        stage = 1;
        QTRY_COMPARE(m_dlg->Progress()->text(), QString("Reading the folder (12000 files)..."));
        QTest::qWait(2 * CFolderDependencyDlg::kHandOverMs);
        QCOMPARE(m_dlg->Progress()->text(), QString("Reading the folder (12000 files)..."));
        stage = 2;
        QTRY_COMPARE(m_dlg->Progress()->text(), QString("1 of 12000 files tested"));
        stage = 3;
        QTRY_VERIFY(!m_dlg->IsSearching());
        QCOMPARE(m_dlg->Progress()->text(),
                 QString("1 of 12000 files tested; 1 depend on Kernel32.dll"));
    }

    void opensWithItsInitialValues() {
        Open();
        QCOMPARE(m_dlg->windowTitle(), QString("Folder Dependency"));
        QCOMPARE(m_dlg->DllNameEdit()->text(), QString("Kernel32.dll"));
        QCOMPARE(m_dlg->FolderEdit()->text(), QString("c:\\Windows\\system32"));
        QStringList patterns;
        for (int i = 0; i < m_dlg->FilterBox()->count(); ++i)
            patterns << m_dlg->FilterBox()->itemText(i);
        QCOMPARE(patterns, QStringList({"*.dll", "*.exe", "*.exe,*.dll,*.ocx", "*.ocx"}));
        QCOMPARE(m_dlg->FilterBox()->currentText(), QString("*.exe"));
        QVERIFY(m_dlg->FilterBox()->isEditable());
        QCOMPARE(m_dlg->Results()->headerItem()->text(0), QString("Count"));
        QCOMPARE(m_dlg->Results()->headerItem()->text(1), QString("Dependent Modules"));
        QCOMPARE(m_dlg->Results()->columnWidth(0), 50);
        QCOMPARE(m_dlg->Results()->columnWidth(1), 250);
        QCOMPARE(m_dlg->Results()->topLevelItemCount(), 0);
        QCOMPARE(m_dlg->FindButton()->text(), QString("Find..."));
        QCOMPARE(m_dlg->ClearButton()->text(), QString("Clear"));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_dlg->Results()));
        // The tab order is the template's, with the function after the DLL
        // name: list, DLL name, function, folder, Find, patterns, Clear.
        const QList<QWidget*> order{m_dlg->DllNameEdit(), m_dlg->FunctionEdit(),
                                    m_dlg->FolderEdit(),  m_dlg->FindButton(),
                                    m_dlg->FilterBox(),   m_dlg->ClearButton()};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus == next || focus->parentWidget() == next,
                     qPrintable(focus->objectName()));
        }
    }

    // A function: the files that import it (here beta.dll's BetaOne, imported
    // by app.exe and by gamma.dll, and through gamma.dll by tool.exe); its
    // row lies under the group box, the list below it.
    void aFunctionFindsItsImporters() {
        Open();
        QVERIFY(m_dlg->FunctionEdit()->text().isEmpty());
        QVERIFY(m_dlg->FunctionEdit()->geometry().top() > m_dlg->FolderEdit()->geometry().bottom());
        QVERIFY(m_dlg->Results()->geometry().top() > m_dlg->FunctionEdit()->geometry().bottom());
        m_dlg->FunctionEdit()->setText("BetaOne");
        Search("beta.dll", kFixtures, "*.exe,*.dll");
        QTRY_VERIFY(!m_dlg->IsSearching());
        QStringList rows;
        for (int i = 0; i < m_dlg->Results()->topLevelItemCount(); ++i)
            rows << m_dlg->Results()->topLevelItem(i)->text(1);
        QCOMPARE(rows, QStringList({"app.exe", "tool.exe", "gamma.dll"}));
        QCOMPARE(m_dlg->Results()->topLevelItem(1)->toolTip(1),
                 QString("Reaches it through: load"));
        QVERIFY(m_dlg->Progress()->format().endsWith("depend on beta.dll!BetaOne"));
        // A function nobody imports: no row.
        m_dlg->FunctionEdit()->setText("BetaGoneForGood");
        Search("beta.dll", kFixtures, "*.exe,*.dll");
        QTRY_VERIFY(!m_dlg->IsSearching());
        QCOMPARE(m_dlg->Results()->topLevelItemCount(), 0);
    }

    // A result opens on a double click and on Enter while it is selected (with
    // no result selected Enter ends the dialog, as before); Copy writes the
    // selected rows with a header line.
    void aResultOpensAndCopies() {
        Open();
        QStringList opened;
        m_dlg->m_fnOpenFile = [&](const QString& path) { opened << path; };
        Search("BETA.dll", kFixtures, "*.exe");
        QTRY_VERIFY(!m_dlg->IsSearching());
        QTRY_COMPARE(m_dlg->Results()->topLevelItemCount(), 2);
        QTreeWidgetItem* tool = m_dlg->Results()->topLevelItem(1);
        emit m_dlg->Results()->itemDoubleClicked(tool, 1);
        QCOMPARE(opened, QStringList{kFixtures + "tool.exe"});
        m_dlg->Results()->setFocus();
        tool->setSelected(true);
        QCOMPARE(m_dlg->SelectedResultsText(), QString("Count\tDependent Modules\n1\ttool.exe\n"));
        QTest::keyClick(m_dlg->Results(), Qt::Key_Return);
        QCOMPARE(opened.size(), 2);
        QVERIFY(m_dlg->isVisible());
        m_dlg->Results()->clearSelection();
        QTest::keyClick(m_dlg->Results(), Qt::Key_Return);
        QTRY_VERIFY(!m_dlg || !m_dlg->isVisible());
        QCOMPARE(opened.size(), 2);
    }

    void findsDirectAndIndirectDependents() {
        Open();
        Search("BETA.dll", kFixtures, "*.exe,*.dll,*.ocx");
        QTRY_VERIFY(!m_dlg->IsSearching());
        QTRY_COMPARE(m_dlg->FindButton()->text(), QString("Find..."));
        QTRY_COMPARE(Rows(m_dlg->Results()),
                     (QList<QStringList>{{"0", "app.exe"}, {"1", "tool.exe"}, {"2", "gamma.dll"}}));
        // app, tool, manifested, alpha, beta, gamma and versioned.
        QTRY_COMPARE(m_dlg->Progress()->value(), 7);
        QCOMPARE(m_dlg->Progress()->maximum(), 7);

        // A second search empties the list first; a typed pattern is used as it stands.
        Search("beta.dll", kFixtures, "*.DLL");
        QTRY_VERIFY(!m_dlg->IsSearching());
        QTRY_COMPARE(Rows(m_dlg->Results()), (QList<QStringList>{{"0", "gamma.dll"}}));
        QTest::mouseClick(m_dlg->ClearButton(), Qt::LeftButton);
        QCOMPARE(m_dlg->Results()->topLevelItemCount(), 0);
    }

    void findTurnsIntoStopWhileSearching() {
        CTempDir dir;
        WriteBusyFolder(dir);
        Open();
        Search("t.dll", QString::fromStdString(dir.Path()), "*.exe");
        QCOMPARE(m_dlg->FindButton()->text(), QString("Stop"));
        QVERIFY(m_dlg->IsSearching());
        QTest::mouseClick(m_dlg->FindButton(), Qt::LeftButton);
        QVERIFY(!m_dlg->IsSearching());
        QCOMPARE(m_dlg->FindButton()->text(), QString("Find..."));
        QTest::qWait(50);
        const int rows = m_dlg->Results()->topLevelItemCount();
        QVERIFY2(rows < 3000, qPrintable(QString::number(rows)));
        // The rows found before the stop stay, numbered from 0.
        if (rows > 0) QCOMPARE(m_dlg->Results()->topLevelItem(0)->text(0), QString("0"));
    }

    // After Stop nothing more of that search reaches the dialog, and the next
    // search shows its own rows only. The folder holds one program linked
    // under thousands of names.
    void stopEndsWhatTheListAndProgressShowAndTheNextSearchIsItsOwn() {
        CTempDir dir;
        WriteLinkedFolder(dir, 4000);
        Open();
        Search("t.dll", QString::fromStdString(dir.Path()), "*.exe");
        // The search finds rows meanwhile, and the dialog has not shown them.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QTest::mouseClick(m_dlg->FindButton(), Qt::LeftButton);
        QCOMPARE(m_dlg->FindButton()->text(), QString("Find..."));
        // Stopped: it says how far it got.
        QVERIFY2(m_dlg->Progress()->text().startsWith("stopped after "),
                 qPrintable(m_dlg->Progress()->text()));
        QVERIFY(m_dlg->Progress()->text().endsWith(" of 4000 files"));
        const int rows = m_dlg->Results()->topLevelItemCount();
        const int value = m_dlg->Progress()->value();
        QTest::qWait(3 * CFolderDependencyDlg::kHandOverMs);
        QCOMPARE(m_dlg->Results()->topLevelItemCount(), rows);
        QCOMPARE(m_dlg->Progress()->value(), value);

        Search("nothing.dll", QString::fromStdString(dir.Path()), "*.exe");
        QTRY_VERIFY(!m_dlg->IsSearching());
        QTest::qWait(2 * CFolderDependencyDlg::kHandOverMs);
        QCOMPARE(m_dlg->Results()->topLevelItemCount(), 0);
        QCOMPARE(m_dlg->Progress()->text(),
                 QString("4000 of 4000 files tested; 0 depend on nothing.dll"));
    }

    // Rows and progress reach the list in a few batches, not one call per
    // file: a search of thousands of dependents keeps the window responsive.
    void rowsAndProgressArriveInBatches() {
        CTempDir dir;
        WriteLinkedFolder(dir, 4000);
        Open();
        QSignalSpy inserted(m_dlg->Results()->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy progress(m_dlg->Progress(), &QProgressBar::valueChanged);
        Search("t.dll", QString::fromStdString(dir.Path()), "*.exe");
        QTRY_VERIFY(!m_dlg->IsSearching());
        QCOMPARE(m_dlg->Results()->topLevelItemCount(), 4000);
        QCOMPARE(m_dlg->Results()->topLevelItem(3999)->text(0), QString("3999"));
        QVERIFY2(inserted.count() < 40, qPrintable(QString::number(inserted.count())));
        QVERIFY2(progress.count() < 40, qPrintable(QString::number(progress.count())));
    }

    void theProgressBarCountsOnlyWhatASearchCounted() {
        Open();
        // Nothing is said before a search, nor after Clear.
        QCOMPARE(m_dlg->Progress()->text(), QString());
        CTempDir empty;
        Search("t.dll", QString::fromStdString(empty.Path()), "*.exe");
        QTRY_VERIFY(!m_dlg->IsSearching());
        QCOMPARE(m_dlg->Progress()->text(), QString("0 of 0 files tested; 0 depend on t.dll"));
        QTest::mouseClick(m_dlg->findChild<QPushButton*>("clear"), Qt::LeftButton);
        QCOMPARE(m_dlg->Progress()->text(), QString());
        // A folder that cannot be read says why there; the list stays empty.
        Search("t.dll", "/nonexistent/folder", "*.exe");
        QTRY_VERIFY(!m_dlg->IsSearching());
        QCOMPARE(m_dlg->Progress()->text(),
                 QString("/nonexistent/folder: No such file or directory"));
        QCOMPARE(m_dlg->Results()->topLevelItemCount(), 0);
    }

    // A selected row is drawn in the palette's highlight colour.
    void aSelectedRowIsDrawnInTheHighlightColour() {
        Open();
        Search("BETA.dll", kFixtures, "*.exe");
        QTRY_VERIFY(!m_dlg->IsSearching());
        QTreeWidget* list = m_dlg->Results();
        QVERIFY(list->topLevelItemCount() > 0);
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(0));
        QVERIFY(list->topLevelItem(0)->isSelected());
        const QRect cell = list->visualItemRect(list->topLevelItem(0));
        const QImage image = list->viewport()->grab().toImage();
        // A point of the name column past the end of its text.
        const QColor seen = image.pixelColor(cell.right() - 20, cell.center().y());
        // The style may shade it by a step or two.
        auto near = [&seen](const QColor& want) {
            return std::abs(seen.red() - want.red()) <= 8 &&
                   std::abs(seen.green() - want.green()) <= 8 &&
                   std::abs(seen.blue() - want.blue()) <= 8;
        };
        const QPalette pal = list->palette();
        QVERIFY2(near(pal.color(QPalette::Active, QPalette::Highlight)) ||
                     near(pal.color(QPalette::Inactive, QPalette::Highlight)),
                 qPrintable(seen.name()));
    }

    void typingInThePatternBoxCompletesNothing() {
        Open();
        QComboBox* box = m_dlg->FilterBox();
        box->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
        box->lineEdit()->selectAll();
        QTest::keyClicks(box, "*");
        QCOMPARE(m_dlg->FilterBox()->currentText(), QString("*"));
        QTest::keyClicks(box, ".e");
        QCOMPARE(m_dlg->FilterBox()->currentText(), QString("*.e"));
    }

    void hidingStopsTheSearchAndTheDialogGoes() {
        CTempDir dir;
        WriteBusyFolder(dir);
        Open();
        Search("t.dll", QString::fromStdString(dir.Path()), "*.exe");
        QVERIFY(m_dlg->IsSearching());
        m_dlg->hide();
        QVERIFY(!m_dlg->IsSearching());
        QTRY_VERIFY(m_dlg.isNull());  // deleted once hidden
    }

    void enterInAFieldEndsTheDialogWithoutSearching() {
        Open();
        m_dlg->DllNameEdit()->setFocus();
        QTest::keyClick(m_dlg->DllNameEdit(), Qt::Key_Return);
        QVERIFY(m_dlg.isNull() || !m_dlg->isVisible());
        QTRY_VERIFY(m_dlg.isNull());
    }

    void escapeEndsTheDialog() {
        Open();
        QTest::keyClick(m_dlg, Qt::Key_Escape);
        QTRY_VERIFY(m_dlg.isNull());
    }

    void enterOnAButtonClicksIt() {
        Open();
        m_dlg->DllNameEdit()->setText("beta.dll");
        m_dlg->FolderEdit()->setText(kFixtures);
        m_dlg->FindButton()->setFocus();
        QTest::keyClick(m_dlg->FindButton(), Qt::Key_Return);
        QVERIFY(!m_dlg.isNull() && m_dlg->isVisible());
        QTRY_VERIFY(!m_dlg->IsSearching());
        QTRY_COMPARE(m_dlg->Results()->topLevelItemCount(), 2);  // app.exe, tool.exe
    }
};

QTEST_MAIN(FolderDependencyDlgTest)
#include "FolderDependencyDlgTest.moc"
