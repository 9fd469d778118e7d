// The document window as a user sees it: open modules, select modules in the
// tree by mouse and keyboard, and read what each pane shows.

#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitterHandle>
#include <QToolTip>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>

#include "analysis/pe/ImageView.h"
#include "res/IconFactory.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SxsFixture.h"
#include "tests/support/TempDir.h"
#include "views/ChildFrame.h"
#include "views/PaneSplitterWnd.h"
#include "views/document/CommandIds.h"
#include "views/models/FunctionTableModel.h"
#include "views/panes/DependencyTreeView.h"
#include "views/panes/ExportListView.h"
#include "views/panes/ImportListView.h"
#include "views/panes/ModuleListView.h"
#include "views/panes/ProperyView.h"
#include "views/widgets/ColumnWidths.h"

using namespace testpe;

namespace {

// The names of fixture files are appended to this directly, as in kFixtures + "app.exe", so the
// path the build passes in has to end in a slash. Tests also compare it letter for letter with the
// path in the property pane, so its spelling matters and not just the folder it leads to.
const QString kFixtures = ORNAVUE_FIXTURE_DIR;

// Reads the display text of one column from top to bottom in the model's present row order, so
// after a sort it gives the sorted order. A model with no rows gives an empty list, and a cell
// with no data counts as an empty string.
QStringList Column(const QAbstractItemModel* model, int column) {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, column).data().toString();
    return out;
}

// Reads the horizontal titles through the model, so a column added from the header menu appears
// here too, as thePanesSortAndShowMoreColumns checks by counting them.
QStringList Titles(const QAbstractItemModel* model) {
    QStringList out;
    for (int c = 0; c < model->columnCount(); ++c)
        out << model->headerData(c, Qt::Horizontal).toString();
    return out;
}

}  // namespace

class DocumentWindowTest : public QObject {
    Q_OBJECT

private:
    // Owns the frames opened in a test: addSubWindow makes them its children, and deleting the
    // area in cleanup deletes them too.
    QMdiArea* m_area = nullptr;
    // The frame opened last, not owned here. A test that opens a second module moves this on,
    // while the earlier window stays in the area.
    CChildFrame* m_frame = nullptr;
    // A member and not a local of initTestCase, so that the object is still alive while the tests
    // run.
    std::unique_ptr<CScopedEnv> m_path;

    // Opens a module and makes it the current frame. On failure m_frame is null and the accessors
    // below would dereference it, which is why tests wrap the call in QVERIFY: that leaves the
    // test at once. The error text is dropped here; filesThatCannotBeReadOpenNoWindow calls
    // CChildFrame::Open itself to read it.
    CChildFrame* OpenFrame(const QString& path) {
        QString error;
        // The width of 900 is a fixed point for panesKeepTheirIdealSizes, which expects pane
        // widths of 900 / 4 = 225 and 900 * 4 / 10 = 360. Changing the size here changes those
        // numbers.
        m_frame = CChildFrame::Open(path, QSize(900, 600), &error);
        if (!m_frame) return nullptr;
        m_area->addSubWindow(m_frame);
        m_frame->show();
        return m_frame;
    }
    // This and the next three accessors look up m_frame at the time of the call. After a second
    // OpenFrame they speak of the new window, while item or view pointers taken earlier still
    // belong to the old one.
    CDependencyTreeView* Tree() const { return m_frame->Splitter()->TreeView(); }
    const QAbstractItemModel* Imports() const { return m_frame->Splitter()->ImportView()->model(); }
    const QAbstractItemModel* Exports() const { return m_frame->Splitter()->ExportView()->model(); }
    CProperyView* Properties() const { return m_frame->Splitter()->PropertyView(); }

    QTreeWidgetItem* Child(const QString& name) const {
        QTreeWidgetItem* top = Tree()->topLevelItem(0);
        for (int i = 0; i < top->childCount(); ++i)
            if (top->child(i)->text(0) == name) return top->child(i);
        return nullptr;
    }
    void Click(QTreeWidgetItem* item) {
        Tree()->scrollToItem(item);
        // On the item's text: the item's row may run past the pane's width.
        const QRect rect = Tree()->visualItemRect(item);
        QTest::mouseClick(
            Tree()->viewport(), Qt::LeftButton, {},
            QPoint(std::min(rect.left() + 30, Tree()->viewport()->width() - 1), rect.center().y()));
    }
    QString Property(int row) const {
        return Properties()->item(row, 1) ? Properties()->item(row, 1)->text() : QString("<none>");
    }
    /// The rows before the module's security rows (which come last, from "ASLR").
    int RowsBeforeSecurity() const {
        for (int r = 0; r < Properties()->rowCount(); ++r)
            if (Properties()->item(r, 0) && Properties()->item(r, 0)->text() == "ASLR") return r;
        return Properties()->rowCount();
    }
    QStringList PropertyRows() const {
        QStringList names;
        for (int r = 0; r < Properties()->rowCount(); ++r)
            if (Properties()->item(r, 0)) names << Properties()->item(r, 0)->text();
        return names;
    }

private slots:
    // Runs once before the first test. Suppliers are also searched for in Path, so the variable is
    // overridden with no value: otherwise DLLs on the machine running the tests could turn an
    // expected "not found" into a found one.
    void initTestCase() { m_path = std::make_unique<CScopedEnv>("Path", std::nullopt); }
    // Runs before each test. The area is shown, not just created, because the tests click at real
    // positions and read widths, which need widgets that are laid out and visible.
    void init() {
        m_area = new QMdiArea;
        m_area->resize(1200, 800);
        m_area->show();
    }
    // Runs after each test, also when a failed QVERIFY left it early. The area goes first and
    // takes its frames along; both pointers are then cleared so that none dangles into the next
    // test.
    void cleanup() {
        delete m_area;
        m_area = nullptr;
        m_frame = nullptr;
    }

    // Checks the state right after opening, before any selection: one collapsed top item, its
    // direct suppliers below it, and empty panes.
    void treeShowsTheOpenedModuleAndItsSuppliers() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        QCOMPARE(m_frame->windowTitle(), QString("app.exe"));
        QCOMPARE(Tree()->topLevelItemCount(), 1);
        QTreeWidgetItem* top = Tree()->topLevelItem(0);
        QCOMPARE(top->text(0), QString("APP.EXE"));
        // kImageRole holds the status number that these tests compare. Here 0 is the opened
        // module, 1 a supplier that was found, 2 one that lacks an imported function and 3 one
        // that was not found. Later tests also meet 3 for a DLL of the wrong machine kind, 4 for a
        // delay-loaded one and 5 for a framework assembly.
        QCOMPARE(top->data(0, CDependencyTreeView::kImageRole).toInt(), 0);
        QVERIFY(!top->isExpanded());
        QVERIFY(Tree()->selectedItems().isEmpty());
        QCOMPARE(top->childCount(), 4);
        QCOMPARE(Child("ALPHA.DLL")->data(0, CDependencyTreeView::kImageRole).toInt(), 1);
        QCOMPARE(Child("BETA.DLL")->data(0, CDependencyTreeView::kImageRole).toInt(), 2);
        QCOMPARE(Child("KERNEL32.DLL")->data(0, CDependencyTreeView::kImageRole).toInt(), 3);
        QCOMPARE(Child("BETA.DLL")->childCount(), 0);
        // Nothing is selected, so the other panes are empty.
        QCOMPARE(Imports()->rowCount(), 0);
        QCOMPARE(Exports()->rowCount(), 0);
        QCOMPARE(Properties()->rowCount(), 0);
    }

    // The column numbers used all through these tests rest on this order: 0 is the count, 1 the
    // ordinal, 2 the hint, 3 the function name and 4 the entry point, in both function panes.
    void panesHaveTheirColumns() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        QCOMPARE(Titles(Imports()), QStringList({"Count", "Import-Ordinal", "Hint",
                                                 "Imported-Function Names", "Entry Point"}));
        QCOMPARE(Titles(Exports()), QStringList({"Count", "Export-Ordinal", "Hint",
                                                 "Exported-Function Names", "Entry Point"}));
        QCOMPARE(Titles(Properties()->model()), QStringList({"Property Name", "Property Value"}));
        // The widths are the Windows font's pixels in this font, and every
        // title fits whole in its column.
        const int widths[] = {50, 85, 70, 145, 80};
        // Both panes are cast to their common base because the braced list needs a single element
        // type.
        for (QTableView* view : {static_cast<QTableView*>(m_frame->Splitter()->ImportView()),
                                 static_cast<QTableView*>(m_frame->Splitter()->ExportView())}) {
            const QFontMetrics fm = view->horizontalHeader()->fontMetrics();
            for (int c = 0; c < 5; ++c) {
                const QString title = view->model()->headerData(c, Qt::Horizontal).toString();
                // The text's own width is not enough, since a header section also has margins; 8
                // pixels are asked for on top of it.
                QVERIFY2(view->columnWidth(c) >= fm.horizontalAdvance(title) + 8,
                         qPrintable(title));
                QVERIFY(view->columnWidth(c) >= CColumnWidths::Scaled(view, widths[c]));
            }
        }
        // No row is present yet, so the titles alone would not show that the first column can hold
        // this long property name. It has to be wide enough before the first selection fills the
        // pane.
        const QString longest = "File Creation Time(mm-dd-yy):(Hours-Minutes-Seconds)";
        QVERIFY(Properties()->columnWidth(0) >=
                Properties()->horizontalHeader()->fontMetrics().horizontalAdvance(longest) + 8);
        QVERIFY(m_frame->Splitter()->ImportView()->showGrid());
        QCOMPARE(m_frame->Splitter()->ImportView()->selectionBehavior(),
                 QAbstractItemView::SelectRows);
    }

    void clickingASupplierShowsItInEveryPane() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        Tree()->topLevelItem(0)->setExpanded(true);
        Click(Child("BETA.DLL"));
        QCOMPARE(Tree()->GetSelectedModule(), std::string("BETA.DLL"));

        QCOMPARE(Column(Imports(), 3), QStringList({"BetaGone", "BetaOne"}));
        QCOMPARE(Column(Imports(), 0), QStringList({"1", "2"}));
        QCOMPARE(Column(Imports(), 4), QStringList({"NB", "NB"}));
        QCOMPARE(Imports()->index(0, 3).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(230, 0, 0));
        QCOMPARE(Imports()->index(1, 3).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));
        QCOMPARE(Column(Exports(), 3), QStringList({"BetaOne", "BetaTwo"}));
        QCOMPARE(Column(Exports(), 1), QStringList({"1(0x01)", "2(0x02)"}));
        QVERIFY(!Exports()->index(0, 3).data(Qt::ForegroundRole).isValid());

        QCOMPARE(RowsBeforeSecurity(), 4);
        // What the file says of its mitigations comes after the four.
        QCOMPARE(Property(4), QString("yes"));
        QVERIFY(PropertyRows().contains("Subsystem"));
        QCOMPARE(Properties()->item(0, 0)->text(),
                 QString("Portable Executable(Exe,DLL) File Path"));
        QCOMPARE(Property(0), kFixtures + "beta.dll");
        QCOMPARE(Properties()->item(1, 0)->text(), QString("Base Address"));
        QVERIFY2(QRegularExpression("^0x[0-9A-F]+$").match(Property(1)).hasMatch(),
                 qPrintable(Property(1)));
        QCOMPARE(Properties()->item(2, 0)->text(),
                 QString("File Creation Time(mm-dd-yy):(Hours-Minutes-Seconds)"));
        QVERIFY(Property(2).isEmpty() ||
                QRegularExpression(R"(^\(\d+-\d+-\d{4}\):\(\d+ Hrs-\d+ Mnts-\d+ Secs\)$)")
                    .match(Property(2))
                    .hasMatch());
        QCOMPARE(Properties()->item(3, 0)->text(), QString("File Size"));
        const qint64 size = QFileInfo(kFixtures + "beta.dll").size();
        QCOMPARE(Property(3), QString("%1 bytes or %2 KB").arg(size).arg(size / 1024));
    }

    // Selection by keyboard has to reach the panes just as a click does, so this test uses no
    // Click.
    void keyboardSelectionUpdatesThePanes() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        Tree()->setFocus();
        // Starts from the opened module, as Key_Right and Key_Down act on the tree's current item.
        Tree()->setCurrentItem(Tree()->topLevelItem(0));
        QCOMPARE(Tree()->GetSelectedModule(), std::string("APP.EXE"));
        QTest::keyClick(Tree(), Qt::Key_Right);  // expands
        QTest::keyClick(Tree(), Qt::Key_Down);
        const std::string first = Tree()->currentItem()->text(0).toStdString();
        QCOMPARE(Tree()->GetSelectedModule(), first);
        // Which supplier comes first is left to the tree, so the expected rows are taken from the
        // document for that name and not written out here.
        FunctionInfoArray expected;
        QVERIFY(m_frame->GetDocument().LookupImports(first, expected));
        // Guards the front() call below, which must not be used on an empty array.
        QVERIFY(!expected.empty());
        QCOMPARE(Column(Imports(), 3).first(),
                 QString::fromStdString(expected.front().m_strFunctionName));
        // QCOMPARE wants the same type on both sides, and rowCount() is an int while size() is
        // not.
        QCOMPARE(static_cast<size_t>(Imports()->rowCount()), expected.size());
    }

    // The import pane shows what the importer takes from the selected module. The opened module
    // has no importer in the tree, so its pane is empty even though its exports are listed.
    void theOpenedModuleShowsItsExportsAndNoImports() {
        QVERIFY(OpenFrame(kFixtures + "alpha.dll"));
        Click(Tree()->topLevelItem(0));
        QCOMPARE(Imports()->rowCount(), 0);
        QCOMPARE(Exports()->rowCount(), 8);
        // A forwarded export shows its target, module and function, in the entry point column
        // where the others have an address.
        QCOMPARE(Exports()->index(7, 4).data().toString(), QString("KERNEL32.GetTickCount"));
        QCOMPARE(Property(0), kFixtures + "alpha.dll");
        // Opens the file a second time, independently of the window, to get the expected base
        // address from the image itself.
        const auto image = CImageView::Open((kFixtures + "alpha.dll").toStdString());
        QVERIFY(image);
        // toUpper() is applied to the digits before "0x" is put in front, so the prefix stays
        // lower case: a base of 0x1ab0000 is expected as "0x1AB0000".
        QCOMPARE(Property(1), "0x" + QString::number(image->ImageBase(), 16).toUpper());
    }

    void aProgramPathHasNoBaseAddress() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        Click(Tree()->topLevelItem(0));
        QCOMPARE(RowsBeforeSecurity(), 4);
        QCOMPARE(Property(1), QString());
    }

    // A 64-bit program: its DLLs of its own kind are found; one of another
    // kind found first is not loadable and its item says why; a 64-bit DLL
    // shows its whole ImageBase.
    void a64BitProgramShowsWhyASupplierOfAnotherKindDoesNotLoad() {
        CTempDir dir;
        const std::string fixtures = kFixtures.toStdString();
        // The program and beta.dll come from the x64 fixtures but alpha.dll from the 32-bit ones,
        // so exactly one supplier in the folder has the wrong machine kind.
        std::filesystem::copy_file(fixtures + "x64/app.exe", dir / "app.exe");
        std::filesystem::copy_file(fixtures + "alpha.dll", dir / "alpha.dll");
        std::filesystem::copy_file(fixtures + "x64/beta.dll", dir / "beta.dll");
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        Tree()->topLevelItem(0)->setExpanded(true);
        // The file exists, yet the status is 3 as for a DLL found nowhere, because the program
        // cannot load it. The tooltip is what tells the two cases apart, as the check on
        // KERNEL32.DLL below shows.
        QCOMPARE(Child("ALPHA.DLL")->data(0, CDependencyTreeView::kImageRole).toInt(), 3);
        QCOMPARE(Child("ALPHA.DLL")->toolTip(0),
                 QString::fromStdString("found " + (dir / "alpha.dll") +
                                        " but it is a 32-bit x86 image where a 64-bit x64 "
                                        "image is needed"));
        QCOMPARE(Child("KERNEL32.DLL")->toolTip(0), QString("not found"));
        // A module that loads tells where it was found.
        QCOMPARE(Child("BETA.DLL")->toolTip(0),
                 QString::fromStdString("Found in module folder: " + (dir / "beta.dll")));
        QCOMPARE(Child("BETA.DLL")->data(0, CDependencyTreeView::kImageRole).toInt(), 2);

        // The base 0x180000000 needs 33 bits. Were it cut to 32 bits anywhere on its way to the
        // pane, the row would read 0x80000000 instead.
        WriteFile(dir / "high.dll", CPeBuilder()
                                        .Set64Bit()
                                        .SetImageBase(0x180000000ull)
                                        .SetExports({"high.dll", 1, {{0x1000, {}}}, {{"F", 0}}})
                                        .Build());
        QVERIFY(OpenFrame(QString::fromStdString(dir / "high.dll")));
        Click(Tree()->topLevelItem(0));
        QCOMPARE(Property(1), QString("0x180000000"));
    }

    void reselectingShowsEachModulesRowsOnce() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        Tree()->topLevelItem(0)->setExpanded(true);
        Click(Child("ALPHA.DLL"));
        Click(Child("BETA.DLL"));
        Click(Child("ALPHA.DLL"));
        QCOMPARE(Imports()->rowCount(), 3);
        QCOMPARE(Column(Imports(), 0), QStringList({"1", "2", "3"}));
        QCOMPARE(Exports()->rowCount(), 8);
        QCOMPARE(RowsBeforeSecurity(), 4);
    }

    void otherHintsLeaveThePanesAlone() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        Tree()->topLevelItem(0)->setExpanded(true);
        Click(Child("BETA.DLL"));
        m_frame->GetDocument().UpdateAllViews(nullptr, 0);
        m_frame->GetDocument().UpdateAllViews(Tree(), 0x5A000011);
        QCOMPARE(Imports()->rowCount(), 2);
        QCOMPARE(RowsBeforeSecurity(), 4);
    }

    // A selected name may be one the document has no data for. The panes must then be emptied, not
    // left showing beta.dll, which is selected first so that there are rows to lose.
    void aModuleTheDocumentDoesNotKnowEmptiesThePanes() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        Tree()->topLevelItem(0)->setExpanded(true);
        Click(Child("BETA.DLL"));
        // Passing the tree as parent adds the item at the top level and makes the tree its owner,
        // so it must not be deleted here.
        auto* stranger = new QTreeWidgetItem(Tree(), QStringList{"STRANGER.DLL"});
        // The item needs the key as well as the label: the key holds the module's name as raw
        // bytes, the form in which the document knows it.
        stranger->setData(0, CDependencyTreeView::kKeyRole, QByteArray("STRANGER.DLL"));
        Click(stranger);
        QCOMPARE(Tree()->GetSelectedModule(), std::string("STRANGER.DLL"));
        QCOMPARE(Imports()->rowCount(), 0);
        QCOMPARE(Exports()->rowCount(), 0);
        QCOMPARE(Properties()->rowCount(), 0);
    }

    // What app.exe imports from KERNEL32.DLL is known from app.exe itself, so the import pane is
    // filled even without the DLL. Exports and properties would need the file that was not found,
    // and stay empty.
    void aSupplierNotFoundLeavesThePropertiesEmpty() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        Tree()->topLevelItem(0)->setExpanded(true);
        Click(Child("KERNEL32.DLL"));
        // A lower bound, so that the test does not depend on the exact number of functions the
        // fixture imports.
        QVERIFY(Imports()->rowCount() > 5);
        QCOMPARE(Exports()->rowCount(), 0);
        QCOMPARE(Properties()->rowCount(), 0);
    }

    // A file that can be read but is no PE image still opens a window. That differs from a path
    // that cannot be read, where CChildFrame::Open gives no frame.
    void aFileThatIsNoModuleGivesOneItem() {
        CTempDir dir;
        // Two bytes are far fewer than the 64 of a DOS header, so parsing stops at its first
        // check.
        WriteFile(dir / "notes.dll", {'h', 'i'});
        QVERIFY(OpenFrame(QString::fromStdString(dir / "notes.dll")));
        QCOMPARE(Tree()->topLevelItemCount(), 1);
        QCOMPARE(Tree()->topLevelItem(0)->text(0), QString("NOTES.DLL"));
        QCOMPARE(Tree()->topLevelItem(0)->data(0, CDependencyTreeView::kImageRole).toInt(), 0);
        QCOMPARE(Tree()->topLevelItem(0)->childCount(), 0);
        // Clicking the item must work even though there is no image behind it: the panes are
        // emptied and nothing else happens.
        Click(Tree()->topLevelItem(0));
        QCOMPARE(Imports()->rowCount(), 0);
        QCOMPARE(Exports()->rowCount(), 0);
        QCOMPARE(Properties()->rowCount(), 0);
        // The item says why, in the command-line report's words.
        QCOMPARE(Tree()->topLevelItem(0)->toolTip(0),
                 QString("not a PE image (file too small for a DOS header)"));
        // The document keeps the same text that the tooltip shows, so the two must stay in step.
        QCOMPARE(QString::fromStdString(m_frame->GetDocument().m_strOpenError),
                 QString("not a PE image (file too small for a DOS header)"));
    }

    // The counterpart of the test above: without a failure, both the tooltip and the document's
    // error text are empty.
    void aModuleWhoseFileGaveAnImageHasNoReason() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        QCOMPARE(Tree()->topLevelItem(0)->toolTip(0), QString());
        QVERIFY(m_frame->GetDocument().m_strOpenError.empty());
    }

    // A name that is not UTF-8 does not survive a trip through QString: the
    // item keeps the document's key, and its label shows the bad byte escaped.
    void aModuleNamedInBytesThatAreNotUtf8CanBeSelected() {
        CTempDir dir;
        // In a C++ literal a \x escape takes in all hex digits that follow. It ends after FF here
        // just because V is not one; with a letter from A to F next, the name would need to be
        // split into two literals.
        WriteFile(dir / "app.exe",
                  CPeBuilder()
                      .AddImport({"A\xFFVAPI32.DLL", {{"RegOpenKeyA", 0, 0}}, false})
                      .AddImport({"ESC\x1B.DLL", {{"F", 0, 0}}, false})
                      .Build());
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        Tree()->topLevelItem(0)->setExpanded(true);
        // The doubled backslash makes this the plain characters \xFF: the label spells the byte
        // out, while the document's key keeps the byte itself.
        QTreeWidgetItem* item = Child("A\\xFFVAPI32.DLL");
        QVERIFY(item);
        // 0x1B is valid UTF-8 but a control character that cannot be seen, so the label escapes it
        // as well.
        QVERIFY(Child("ESC\\x1B.DLL"));
        Click(item);
        // The selection gives back the raw byte 0xFF. A name rebuilt from the label would not
        // match the document's, and the import pane would come up empty.
        QCOMPARE(Tree()->GetSelectedModule(), std::string("A\xFFVAPI32.DLL"));
        QCOMPARE(Column(Imports(), 3), QStringList({"RegOpenKeyA"}));
        QCOMPARE(item->data(0, CDependencyTreeView::kImageRole).toInt(), 3);
    }

    // Every item of a status shares one picture: a module of forty thousand
    // suppliers must not draw forty thousand icons.
    void itemsShareTheirStatusPictures() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        QTreeWidgetItem* top = Tree()->topLevelItem(0);
        // Copies of one QIcon have the same cache key, while icons built separately differ even if
        // they look alike. Equal keys therefore prove that the picture is shared; both modules
        // here have status 3.
        QCOMPARE(Child("KERNEL32.DLL")->icon(0).cacheKey(),
                 Child("MSVCRT.DLL")->icon(0).cacheKey());
        QCOMPARE(top->icon(0).cacheKey(), CIconFactory::TreeImage(0).cacheKey());
        // The other half of the check: status 1 and status 2 must not end up with the same
        // picture.
        QVERIFY(Child("ALPHA.DLL")->icon(0).cacheKey() != Child("BETA.DLL")->icon(0).cacheKey());
    }

    // Lines join the suppliers to the opened module: in the column left of
    // the suppliers' labels, pixels between the first and last supplier are
    // drawn in the line colour, where a tree without lines shows only its base.
    void theTreeDrawsLinesBetweenItems() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        Tree()->topLevelItem(0)->setExpanded(true);
        // The rectangles are read after expanding, since the children have no rows on screen
        // before that. Child 3 is the last of app.exe's four suppliers.
        const QRect first = Tree()->visualItemRect(Tree()->topLevelItem(0)->child(0));
        const QRect last = Tree()->visualItemRect(Tree()->topLevelItem(0)->child(3));
        const QImage image = Tree()->viewport()->grab().toImage();
        const QColor base = Tree()->palette().color(QPalette::Base);
        // Half an indentation to the left of the labels is where the branch line runs. With labels
        // at 40 and an indentation of 20 this gives x = 29, and the loop looks at 28 to 30 to
        // allow for a style that draws it a pixel to the side.
        const int x = first.left() - Tree()->indentation() / 2 - 1;
        int drawn = 0;
        for (int y = first.top(); y < last.top(); ++y)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.pixelColor(x + dx, y) != base) ++drawn;
        // A third of the height is enough, so that dotted lines pass too: over 51 pixels, a line
        // with every second pixel drawn gives about 25, and more than 17 are needed.
        QVERIFY2(drawn > (last.top() - first.top()) / 3, qPrintable(QString::number(drawn)));
    }

    // A cell that its column cuts off shows its whole text as a tooltip.
    void aCutOffCellShowsItsWholeTextAsATooltip() {
        CTempDir dir;
        // 120 of the widest letter, so the name is cut off in the column whatever the font.
        const std::string longName(120, 'W');
        WriteFile(dir / "wide.dll", CPeBuilder::SimpleDll("wide.dll", {longName, "Short"}));
        QVERIFY(OpenFrame(QString::fromStdString(dir / "wide.dll")));
        Click(Tree()->topLevelItem(0));
        QTableView* view = m_frame->Splitter()->ExportView();
        // Sends the tooltip event straight to the viewport and so needs no hovering or waiting.
        // The position is given twice, in viewport coordinates to find the cell and in global ones
        // to place the tip. The result is an empty string if no tip came up.
        auto tipAt = [&](int row, int column) {
            QToolTip::hideText();
            const QRect cell = view->visualRect(view->model()->index(row, column));
            QHelpEvent help(QEvent::ToolTip, cell.center(),
                            view->viewport()->mapToGlobal(cell.center()));
            QCoreApplication::sendEvent(view->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        // The row is looked up, not assumed. The DLL has two exports in rows 0 and 1, so 1 - wide
        // is the row of the other one.
        const int wide = Column(Exports(), 3).indexOf(QString::fromStdString(longName));
        QVERIFY(wide >= 0);
        QCOMPARE(tipAt(1 - wide, 3), QString());  // "Short" fits
        QCOMPARE(tipAt(wide, 3), QString::fromStdString(longName));
    }

    // A supplier of another kind beside the program is passed over and said
    // so; an import forwarded to a missing function keeps its status and
    // tells why its row is marked.
    void whatTheSearchPassedOverAndAMissingForwardAreTold() {
        // Two folders: the program's own, which is searched first, and one that is reached through
        // Path.
        CTempDir dir, later;
        // The last argument makes this a 64-bit DLL, which the 32-bit program cannot load. A
        // loadable file of the same name waits in the other folder.
        WriteFile(dir / "a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}, true));
        WriteFile(later / "a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
        // fwd.dll does export G, but as a forward to a.Nowhere, and a.dll exports just F. The
        // import is found by name and still leads nowhere.
        WriteFile(
            dir / "fwd.dll",
            CPeBuilder().SetExports({"fwd.dll", 1, {{0x1000, "a.Nowhere"}}, {{"G", 0}}}).Build());
        WriteFile(dir / "app.exe", CPeBuilder()
                                       .AddImport({"a.dll", {{"F", 0, 0}}, false})
                                       .AddImport({"fwd.dll", {{"G", 0, 0}}, false})
                                       .Build());
        // Replaces the empty Path of initTestCase for this test. It has to be set before
        // OpenFrame, as the search runs when the module is opened.
        CScopedEnv path("Path", later.Path());
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        Tree()->topLevelItem(0)->setExpanded(true);
        QCOMPARE(Child("A.DLL")->data(0, CDependencyTreeView::kImageRole).toInt(), 1);
        // The tooltip names both files: the one that is used and where it was found, then the one
        // passed over with the reason.
        QCOMPARE(Child("A.DLL")->toolTip(0),
                 QString::fromStdString("Found in Path: " + later / "a.dll" + "; passed over " +
                                        dir / "a.dll" + ": a 64-bit x64 image"));
        // The status stays 1 because fwd.dll offers G itself. The broken forward is reported on
        // the import row, whose tooltip is checked below.
        QCOMPARE(Child("FWD.DLL")->data(0, CDependencyTreeView::kImageRole).toInt(), 1);
        Click(Child("FWD.DLL"));
        QCOMPARE(Imports()->rowCount(), 1);
        QCOMPARE(Imports()->index(0, 3).data(Qt::ToolTipRole).toString(),
                 QString("Forwarded to a missing function: the loader cannot resolve it"));
    }

    // An import by ordinal that resolves to a name tells it as its tooltip.
    void anImportByOrdinalTellsItsNameAsATooltip() {
        CTempDir dir;
        // The ordinals start at 5, so the single function, at index 0 and named "Five", has
        // ordinal 5.
        WriteFile(dir / "ord.dll",
                  CPeBuilder().SetExports({"ord.dll", 5, {{0x1100, {}}}, {{"Five", 0}}}).Build());
        // The top bit of a 32-bit import entry marks an import by ordinal and the low bits hold
        // the number, so 0x80000005 asks for ordinal 5. The name is empty because such an import
        // has none.
        WriteFile(dir / "app.exe",
                  CPeBuilder().AddImport({"ord.dll", {{"", 0, 0x80000005u}}, false}).Build());
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        Tree()->topLevelItem(0)->setExpanded(true);
        Click(Child("ORD.DLL"));
        QCOMPARE(Imports()->rowCount(), 1);
        QCOMPARE(Imports()->index(0, 1).data(Qt::ToolTipRole).toString(),
                 QString("Resolves to Five"));
        // Copy keeps the name too, in a column of its own.
        auto* imports = m_frame->Splitter()->ImportView();
        imports->selectAll();
        // The row in full: count 1, ordinal 5(0x5), N/A for the hint and the name that an import
        // by ordinal lacks, NB, and the resolved name. The pane shows five columns here; the sixth
        // is in the copied text alone.
        QCOMPARE(imports->SelectedRowsText(),
                 QString("Count\tImport-Ordinal\tHint\tImported-Function Names\tEntry "
                         "Point\tResolved Name\n1\t5(0x5)\tN/A\tN/A\tNB\tFive\n"));
        // A decorated export tells its undecorated form.
        WriteFile(dir / "cpp.dll", CPeBuilder::SimpleDll("cpp.dll", {"?Foo@@YAXH@Z", "Plain"}));
        QVERIFY(OpenFrame(QString::fromStdString(dir / "cpp.dll")));
        Click(Tree()->topLevelItem(0));
        QCOMPARE(Exports()->index(0, 3).data(Qt::ToolTipRole).toString(),
                 QString("void __cdecl Foo(int)"));
        // A plain name has nothing to undecorate, so it gets no tooltip.
        QCOMPARE(Exports()->index(1, 3).data(Qt::ToolTipRole).toString(), QString());
        // Opening cpp.dll moved m_frame to another window, so app.exe is opened again before its
        // import pane is asked for a tooltip.
        OpenFrame(QString::fromStdString(dir / "app.exe"));
        Tree()->topLevelItem(0)->setExpanded(true);
        Click(Child("ORD.DLL"));
        QTableView* view = m_frame->Splitter()->ImportView();
        // The event goes to the count column, not to the ordinal column checked earlier: the tip
        // belongs to the whole row, wherever the mouse is.
        const QRect cell = view->visualRect(view->model()->index(0, 0));
        QHelpEvent help(QEvent::ToolTip, cell.center(),
                        view->viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(view->viewport(), &help);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString("Resolves to Five"));
    }

    // The context menu of a tree item reaches the whole graph: its own
    // imports under it, the whole subtree, its path and name; selecting a
    // module below the second level shows what its parent imports from it.
    void theTreesContextMenuExpandsTheWholeGraph() {
        QVERIFY(OpenFrame(kFixtures + "graph/graphapp.exe"));
        Tree()->topLevelItem(0)->setExpanded(true);
        QTreeWidgetItem* link1 = Child("LINK1.DLL");
        QVERIFY(link1);
        QCOMPARE(link1->childCount(), 0);  // the default view is as it was
        // The menu is built but not shown, so its actions can be read and triggered without a
        // nested event loop. The unique_ptr deletes it at the end of the test.
        std::unique_ptr<QMenu> menu(Tree()->ContextMenuFor(link1));
        QStringList texts;
        // Separators are listed as "-" so that positions in this list are the positions in
        // actions().
        for (QAction* a : menu->actions()) texts << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(texts, QStringList({"Show Imports", "Show All Imports", "-", "Open Module", "-",
                                     "Copy Name", "Copy Path", "-", "Show Delay-Load Imports",
                                     "Show .NET References"}));
        // Entry 6 is "Copy Path", with the separators at 2 and 4 counted in.
        menu->actions().at(6)->trigger();
        QCOMPARE(QApplication::clipboard()->text(), kFixtures + "graph/link1.dll");

        // Fills in the levels below LINK1.DLL, which had no children until now, so the walk below
        // has items to find.
        Tree()->ShowAllImports(link1);
        // LINK1 > LINK2 > LINK3 > LINK4, each under its importer.
        QTreeWidgetItem* item = link1;
        // Goes down one level per name and looks among that item's own children, so a module hung
        // under the wrong parent makes the test fail.
        for (const char* name : {"LINK2.DLL", "LINK3.DLL", "LINK4.DLL"}) {
            QTreeWidgetItem* next = nullptr;
            for (int i = 0; i < item->childCount(); ++i)
                if (item->child(i)->text(0) == name) next = item->child(i);
            // Stops the test with the name that is missing, before a null item would be used in
            // the next round.
            QVERIFY2(next, name);
            item = next;
        }
        QCOMPARE(item->data(0, CDependencyTreeView::kImageRole).toInt(), 2);  // Link4Gone
        // For an item this deep the importer is its parent in the tree. The import pane shows what
        // LINK3.DLL takes from LINK4.DLL, not what the opened program takes.
        Click(item);
        QCOMPARE(Column(Imports(), 3), QStringList({"Link4", "Link4Gone"}));
        // Read from column 0, where other tests use the name column: the red covers the whole row
        // of a missing function.
        QCOMPARE(Imports()->index(1, 0).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(230, 0, 0));
        QCOMPARE(Column(Exports(), 3), QStringList({"Link4"}));
        QCOMPARE(Property(0), kFixtures + "graph/link4.dll");
        // Back at the second level, the panes show the opened module's rows again.
        Click(Child("FWD.DLL"));
        // The pane has to switch its importer back from LINK3.DLL to the opened module when a
        // second-level item is selected.
        QCOMPARE(Column(Imports(), 3), QStringList({"ForwardGone"}));

        // The import pane copies its selected rows with a header line.
        auto* imports = m_frame->Splitter()->ImportView();
        imports->selectAll();
        // Tabs part the cells and a newline ends the header. Just the start is compared, as far as
        // the first row's ordinal, which is N/A for an import by name.
        QVERIFY(imports->SelectedRowsText().startsWith(
            "Count\tImport-Ordinal\tHint\tImported-Function Names\tEntry Point\n1\tN/A\t"));
    }

    // "Show All Imports" shows each module's imports at its shallowest place
    // (breadth first, ties in tree order), as ornavue-cli --recursive does;
    // its other places are marked and lead there on a double click.
    void showAllImportsExpandsEachModuleAtItsShallowestPlace() {
        CTempDir dir;
        const auto module = [&](const std::string& name, const std::vector<std::string>& imports) {
            WriteFile(dir / name, CPeBuilder::Module(name, imports, {"F"}));
        };
        module("app.exe", {"a.dll", "b.dll"});
        module("a.dll", {"b.dll"});
        module("b.dll", {"a.dll", "c.dll"});
        module("c.dll", {});
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        QTreeWidgetItem* top = Tree()->topLevelItem(0);
        top->setExpanded(false);
        Tree()->ShowAllImports(top);
        QVERIFY(top->isExpanded());
        QTreeWidgetItem* a = Child("A.DLL");
        QTreeWidgetItem* b = Child("B.DLL");
        QVERIFY(a && b);
        // B's imports are under the B of the second level, not the one under A.
        QCOMPARE(a->childCount(), 1);
        QTreeWidgetItem* bUnderA = a->child(0);
        QCOMPARE(bUnderA->text(0), QString("B.DLL"));
        QCOMPARE(bUnderA->childCount(), 0);
        QVERIFY(bUnderA->data(0, CDependencyTreeView::kRepeatedRole).toBool());
        // The B that shows its imports comes further down.
        QVERIFY(bUnderA->toolTip(0).endsWith("(see below)"));
        QCOMPARE(b->childCount(), 2);
        QVERIFY(!b->data(0, CDependencyTreeView::kRepeatedRole).toBool());
        QVERIFY(b->child(0)->data(0, CDependencyTreeView::kRepeatedRole).toBool());  // A again
        QCOMPARE(b->child(1)->text(0), QString("C.DLL"));
        // A double click on a marked item goes to the one that shows its imports.
        emit Tree()->itemDoubleClicked(bUnderA, 0);
        QCOMPARE(Tree()->currentItem(), b);
    }

    // A missing DLL four levels down: the items above it are marked once the
    // whole graph is built, expanded or not, and their tooltips name it; a
    // sibling branch and the missing module itself are not marked.
    void whatIsMissingBelowIsMarkedAtEveryLevel() {
        CTempDir dir;
        const auto module = [&](const std::string& name, const std::vector<std::string>& imports) {
            WriteFile(dir / name, CPeBuilder::Module(name, imports, {"F"}));
        };
        // The chain is app, a, b, c, zlib1, and zlib1.dll is not written to the folder. sound.dll
        // is the sibling branch with nothing missing below it.
        module("app.exe", {"a.dll", "sound.dll"});
        module("a.dll", {"b.dll"});
        module("b.dll", {"c.dll"});
        module("c.dll", {"zlib1.dll"});
        module("sound.dll", {});
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        QTreeWidgetItem* top = Tree()->topLevelItem(0);
        QTreeWidgetItem* a = Child("A.DLL");
        QTreeWidgetItem* sound = Child("SOUND.DLL");
        QVERIFY(a && sound);
        // Reads the mark as a number: 1 where something is missing below the item, 0 where nothing
        // is.
        const auto marked = [](QTreeWidgetItem* item) {
            return item->data(0, CDependencyTreeView::kMissingBelowRole).toInt();
        };
        // The whole graph is worked out after the window has opened, so this check retries while
        // events are handled. Once A is marked, the next ones can compare at once.
        QTRY_COMPARE(marked(a), 1);  // marked once the graph is in, not expanded
        QCOMPARE(marked(top), 1);
        QCOMPARE(marked(sound), 0);
        // The warning is laid over the item's normal picture for status 1. Equal cache keys show
        // that this combined icon is shared between items too.
        QCOMPARE(a->icon(0).cacheKey(),
                 CIconFactory::MissingBelowImage(CIconFactory::TreeImage(1)).cacheKey());
        // Until now just the second level has items. B and C must exist before their marks can be
        // read.
        Tree()->ShowAllImports(top);
        QTreeWidgetItem* b = a->child(0);
        QTreeWidgetItem* c = b->child(0);
        QCOMPARE(marked(b), 1);
        QCOMPARE(marked(c), 1);
        QCOMPARE(marked(c->child(0)), 0);  // ZLIB1.DLL: missing itself, nothing below it
        QCOMPARE(c->child(0)->data(0, CDependencyTreeView::kImageRole).toInt(), 3);
        // The tooltip names what is missing and through which module.
        Tree()->scrollToItem(a);
        QHelpEvent help(QEvent::ToolTip, Tree()->visualItemRect(a).center(),
                        Tree()->viewport()->mapToGlobal(Tree()->visualItemRect(a).center()));
        QApplication::sendEvent(Tree()->viewport(), &help);
        // The tip may come up after the event has been handled, so the check waits for it.
        QTRY_VERIFY(QToolTip::isVisible());
        // "via" names the module that imports the missing one directly, C.DLL, and not the item
        // under the mouse or the one right below it.
        QVERIFY2(QToolTip::text().endsWith("1 missing below: ZLIB1.DLL via C.DLL"),
                 qPrintable(QToolTip::text()));
        // Tooltips belong to the application and not to the frame, so it is taken down here before
        // other tests look at QToolTip.
        QToolTip::hideText();
    }

    // The module list: every module once, "Only missing" with the chain that
    // leads to it, sorting by a title and back, a double click that selects
    // the module's first place in the tree, and Copy.
    void theModuleListShowsEveryModuleOnce() {
        CTempDir dir;
        const auto module = [&](const std::string& name, const std::vector<std::string>& imports) {
            WriteFile(dir / name, CPeBuilder::Module(name, imports, {"F"}));
        };
        // b.dll is listed before a.dll so that the graph's order differs from the alphabetical one
        // and the sorting checks below can tell them apart.
        module("app.exe", {"b.dll", "a.dll"});
        module("a.dll", {"c.dll"});
        module("b.dll", {"c.dll"});
        module("c.dll", {"zlib1.dll"});
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        CPaneSplitterWnd* split = m_frame->Splitter();
        split->ShowModuleList(true);
        CModuleListView* list = split->ModuleList();
        QVERIFY(list->isVisible());
        QTableView* table = list->Table();
        // The list is filled when the graph is ready, so the test waits until all five modules are
        // in before it compares contents.
        QTRY_COMPARE(table->model()->rowCount(), 5);
        QCOMPARE(Column(table->model(), 0),
                 QStringList({"APP.EXE", "B.DLL", "A.DLL", "C.DLL", "ZLIB1.DLL"}));
        // C.DLL is imported by both A and B and so counts 2. The opened program has no importer
        // and shows an empty cell, not a zero.
        QCOMPARE(Column(table->model(), 4), QStringList({"", "1", "1", "2", "1"}));  // importers

        list->OnlyMissingBox()->setChecked(true);
        QCOMPARE(Column(table->model(), 0), QStringList({"ZLIB1.DLL"}));
        // C.DLL can be reached through B or A at the same depth. The chain takes B, which comes
        // first in the program's imports.
        QCOMPARE(Column(table->model(), 5), QStringList({"APP.EXE → B.DLL → C.DLL → ZLIB1.DLL"}));
        list->OnlyMissingBox()->setChecked(false);

        // Sorting: ascending, descending, then the graph's order again.
        QHeaderView* header = table->horizontalHeader();
        // Clicks 5 pixels inside the left edge of a section. The position is asked for at each
        // click, so it still holds if columns move or scroll.
        const auto clickTitle = [&](int column) {
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
        // One title goes through three states: ascending, descending, then back to the graph's
        // order. The number of clicks therefore matters to the row numbers used further down.
        clickTitle(0);
        QCOMPARE(Column(table->model(), 0),
                 QStringList({"A.DLL", "APP.EXE", "B.DLL", "C.DLL", "ZLIB1.DLL"}));
        clickTitle(0);
        QCOMPARE(Column(table->model(), 0).first(), QString("ZLIB1.DLL"));
        clickTitle(0);
        QCOMPARE(Column(table->model(), 0),
                 QStringList({"APP.EXE", "B.DLL", "A.DLL", "C.DLL", "ZLIB1.DLL"}));

        // C.DLL's first place: under B.DLL, the first importer met.
        emit table->doubleClicked(table->model()->index(3, 1));
        // Row 3 is C.DLL because the third click restored the graph's order. The signal was sent
        // for column 1, so the row decides and not the cell that was hit.
        QTreeWidgetItem* current = Tree()->currentItem();
        QVERIFY(current);
        QCOMPARE(current->text(0), QString("C.DLL"));
        QCOMPARE(current->parent()->text(0), QString("B.DLL"));

        table->selectRow(4);
        // The text ends in a newline, which would give an empty last part; with that skipped, the
        // header and the selected row make two lines.
        const QStringList lines = list->SelectedRowsText().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QString("Module\tPath\tFound In\tMachine\tImporters\tChain"));
        QVERIFY(lines[1].startsWith("ZLIB1.DLL\tnot found\t"));
        split->ShowModuleList(false);
        QVERIFY(!list->isVisible());
    }

    // The number columns sort by the numbers the rows keep: ordinal 7 comes
    // before 12 and 70 (their texts "7(0x7)", "12(0xC)", "70(0x46)" read as
    // digits would be 707, 120 and 7046), an export's hint is its name's index,
    // a row without one ("N/A") first.
    void theNumberColumnsSortByValue() {
        FunctionInfoArray rows;
        rows.AppendExport(1, 70, true, 2, "Seventy", 0x1000, {});
        rows.AppendExport(2, 7, true, 0, "Seven", 0x1010, {});
        rows.AppendExport(3, 12, true, -1, {}, 0x1020, {});
        rows.AppendExport(4, 100, true, 1, "Hundred", 0x1030, {});
        CFunctionTableModel model({"Count", "Ordinal", "Hint", "Name", "Entry Point"}, false);
        model.SetRows(std::move(rows));
        const auto order = [&] {
            QList<int> out;
            for (int r = 0; r < model.rowCount(); ++r) out << static_cast<int>(model.SourceRow(r));
            return out;
        };
        model.SortRows(1, Qt::AscendingOrder);
        QCOMPARE(order(), QList<int>({1, 2, 0, 3}));
        model.SortRows(1, Qt::DescendingOrder);
        QCOMPARE(order(), QList<int>({3, 0, 2, 1}));
        model.SortRows(2, Qt::AscendingOrder);
        QCOMPARE(order(), QList<int>({2, 1, 3, 0}));
    }

    // A click on a pane's column title sorts its rows, the second the other
    // way, the third back to the file's order; missing rows can come first;
    // the titles' context menu adds columns. Widths, the found row and Copy
    // follow the rows as shown.
    void thePanesSortAndShowMoreColumns() {
        CTempDir dir;
        // The ordinals follow the order given, so ordinal 1 is Alpha. That is the name expected
        // below for the import by ordinal.
        WriteFile(dir / "k.dll", CPeBuilder::SimpleDll("k.dll", {"Alpha", "Beta", "Gamma"}));
        WriteFile(
            dir / "app.exe",
            CPeBuilder()
                .AddImport({"k.dll",
                            {{"Gamma", 0, 0}, {"Zulu", 0, 0}, {"", 0, 0x80000001u}, {"Beta", 0, 0}},
                            false})
                .Build());
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        QTreeWidgetItem* k = Child("K.DLL");
        QVERIFY(k);
        Click(k);
        CImportListView* pane = m_frame->Splitter()->ImportView();
        // Kept as the reference for "back to the file's order". The third row reads N/A because it
        // imports by ordinal and has no name.
        const QStringList fileOrder = Column(Imports(), 3);
        QCOMPARE(fileOrder, QStringList({"Gamma", "Zulu", "N/A", "Beta"}));
        // Taken before the first sort, to show that neither sorting nor adding a column resets the
        // widths.
        const int nameWidth = pane->columnWidth(3);
        QHeaderView* header = pane->horizontalHeader();
        const auto clickTitle = [&](int column) {
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
        clickTitle(3);
        QCOMPARE(Column(Imports(), 3), QStringList({"Beta", "Gamma", "N/A", "Zulu"}));
        QCOMPARE(pane->columnWidth(3), nameWidth);
        clickTitle(3);
        QCOMPARE(Column(Imports(), 3), QStringList({"Zulu", "N/A", "Gamma", "Beta"}));
        clickTitle(3);
        QCOMPARE(Column(Imports(), 3), fileOrder);
        // By number: no hint ("N/A", by ordinal) first, equal hints in the file's order.
        clickTitle(2);
        // Gamma, Zulu and Beta all have hint 0, so nothing but a stable sort keeps them in the
        // file's order behind the row without a hint.
        QCOMPARE(Column(Imports(), 3), QStringList({"N/A", "Gamma", "Zulu", "Beta"}));
        // This click and the next go through descending back to unsorted, so the menu is tried on
        // a pane in the file's order.
        clickTitle(2);
        clickTitle(2);

        std::unique_ptr<QMenu> menu(pane->HeaderMenu());
        QStringList items;
        for (QAction* a : menu->actions()) items << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(items, QStringList({"Resolved Name", "Undecorated Name", "Forwarded From", "-",
                                     "Missing First", "File Order"}));
        // The position counts the separator at 3. Zulu comes first because k.dll does not export
        // it.
        menu->actions()[4]->trigger();  // Missing First: Zulu
        QCOMPARE(Column(Imports(), 3).first(), QString("Zulu"));
        menu->actions()[0]->trigger();  // Resolved Name
        QCOMPARE(Titles(Imports()).size(), 6);
        QCOMPARE(Titles(Imports()).last(), QString("Resolved Name"));
        QCOMPARE(pane->columnWidth(3), nameWidth);
        // "Missing First" has moved the rows, so the import by ordinal is looked up again and not
        // taken from its place in the file.
        const int byOrdinal = static_cast<int>(Column(Imports(), 3).indexOf("N/A"));
        QCOMPARE(Imports()->index(byOrdinal, 5).data().toString(), QString("Alpha"));
        // Copy writes the rows as shown, the added column once.
        pane->selectRow(byOrdinal);
        const QStringList copied = pane->SelectedRowsText().split('\n', Qt::SkipEmptyParts);
        // Six titles and not seven: Copy adds a "Resolved Name" column by itself when the pane
        // does not show one, and must not do so twice.
        QCOMPARE(copied[0].split('\t').size(), 6);
        QVERIFY(copied[1].endsWith("\tAlpha"));
        // Unchecks in turn what was switched on, so that both the row order and the number of
        // columns can be compared with the start.
        menu->actions()[5]->trigger();  // File Order
        menu->actions()[4]->setChecked(false);
        QCOMPARE(Column(Imports(), 3), fileOrder);
        menu->actions()[0]->setChecked(false);
        QCOMPARE(Titles(Imports()).size(), 5);
    }

    // What a module's tables could not give shows in its tooltip and, when
    // selected, in the property pane.
    void aModulesDiagnosticsShowInItsTooltipAndProperties() {
        CTempDir dir;
        Layout layout;
        std::vector<uint8_t> bytes =
            CPeBuilder().SetExports({"bad.dll", 1, {{0x1000, {}}}, {{"F", 0}}}).Build(&layout);
        Put32(bytes,
              layout.m_nOptionalHeaderOffset + offsetof(pe::IMAGE_OPTIONAL_HEADER32, DataDirectory),
              0x7FFFFFF0u);
        WriteFile(dir / "bad.dll", bytes);
        WriteFile(dir / "app.exe", CPeBuilder::Module("app.exe", {"bad.dll"}, {}));
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        QTreeWidgetItem* bad = Child("BAD.DLL");
        QVERIFY(bad);
        const QString line = "export directory points past the end of the file; 0 exports read";
        QVERIFY2(bad->toolTip(0).contains(line), qPrintable(bad->toolTip(0)));
        Click(bad);
        QCOMPARE(RowsBeforeSecurity(), 5);
        QCOMPARE(Properties()->item(4, 0)->text(), QString("Diagnostics"));
        QCOMPARE(Property(4), line);
    }

    // A module's version resource: rows after the four properties, and the
    // version in its tooltip.
    void theVersionResourceShowsInThePropertiesAndTooltip() {
        QVERIFY(OpenFrame(kFixtures + "versioned.dll"));
        QTreeWidgetItem* top = Tree()->topLevelItem(0);
        Click(top);
        QCOMPARE(Properties()->item(0, 0)->text(),
                 QString("Portable Executable(Exe,DLL) File Path"));
        QStringList names;
        for (int r = 4; r < RowsBeforeSecurity(); ++r) names << Properties()->item(r, 0)->text();
        QCOMPARE(names, QStringList({"CompanyName", "FileDescription", "FileVersion", "ProductName",
                                     "ProductVersion", "OriginalFilename", "Fixed File Version",
                                     "Fixed Product Version"}));
        QCOMPARE(Property(4), QString("Ornavue Fixtures"));
        QCOMPARE(Property(7), QString("Versioned \u00E9dition"));
        QCOMPARE(Property(10), QString("1.2.3.4"));

        // As a supplier: its version in its item's tooltip.
        CTempDir dir;
        std::filesystem::copy_file((kFixtures + "versioned.dll").toStdString(),
                                   dir / "versioned.dll");
        WriteFile(dir / "app.exe",
                  CPeBuilder().AddImport({"versioned.dll", {{"Versioned", 0, 0}}, false}).Build());
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        QTreeWidgetItem* versioned = Child("VERSIONED.DLL");
        QVERIFY(versioned);
        QVERIFY2(versioned->toolTip(0).contains(
                     "version 1.2.3.4 of Versioned \u00E9dition, Ornavue Fixtures"),
                 qPrintable(versioned->toolTip(0)));
    }

    // A signed module: its signer among the properties, its digest checked
    // on request off the main thread.
    void aSignatureShowsItsSignerAndIsVerifiedOnRequest() {
        CTempDir dir;
        const std::string key = dir / "key.pem", cert = dir / "cert.pem", file = dir / "signed.dll";
        QVERIFY(
            std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + key + "' -out '" +
                         cert + "' -days 2 -subj '/CN=Ornavue Test Signer' 2>/dev/null")
                            .c_str()) == 0);
        QVERIFY(std::system(("osslsigncode sign -certs '" + cert + "' -key '" + key +
                             "' -h sha256 -in '" + (kFixtures + "versioned.dll").toStdString() +
                             "' -out '" + file + "' >/dev/null")
                                .c_str()) == 0);
        QVERIFY(OpenFrame(QString::fromStdString(file)));
        Click(Tree()->topLevelItem(0));
        CProperyView* properties = Properties();
        QStringList names;
        for (int r = 0; r < RowsBeforeSecurity(); ++r) names << properties->item(r, 0)->text();
        QVERIFY2(names.contains("Signed By") && names.last() == "Signature",
                 qPrintable(names.join(", ")));
        const int row = properties->SignatureRow();
        QCOMPARE(Property(static_cast<int>(names.indexOf("Signed By"))),
                 QString("CN=Ornavue Test Signer"));
        QVERIFY(Property(row).startsWith("signed by CN=Ornavue Test Signer; digest not checked"));
        properties->VerifySignature();
        QTRY_COMPARE(Property(row), QString("signed by CN=Ornavue Test Signer; digest matches"));
    }

    // The property pane is a list of rows whose value column runs far past the
    // pane: choosing a row, by mouse or key, scrolls down or up, never
    // sideways (which would cut the start of every value); Home and End go to
    // the first and last row.
    void thePropertyPaneMovesByRowsAndNeverSideways() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        Click(Child("BETA.DLL"));
        CProperyView* properties = Properties();
        const int last = properties->rowCount() - 1;
        QVERIFY(last >= 4);
        m_frame->Splitter()->setSizes({300, 150});  // the property pane in view, a few rows high
        properties->setColumnWidth(1, 4000);
        QTRY_VERIFY(properties->horizontalScrollBar()->maximum() > 0);
        const auto cellPoint = [&](int row, int column) {
            properties->scrollTo(properties->model()->index(row, column));
            const QRect cell = properties->visualRect(properties->model()->index(row, column));
            return QPoint(std::max(cell.left(), 0) + 10, cell.center().y());
        };
        struct Case {
            const char* m_szWhat;
            std::function<void()> m_fnDo;
            int m_nRow;
            int m_nColumn;
        };
        const Case cases[] = {
            {"click a value",
             [&] {
                 QTest::mouseClick(properties->viewport(), Qt::LeftButton, {}, cellPoint(2, 1));
             },
             2, 1},
            {"End", [&] { QTest::keyClick(properties, Qt::Key_End); }, last, 1},
            {"Home", [&] { QTest::keyClick(properties, Qt::Key_Home); }, 0, 1},
            {"Ctrl+End", [&] { QTest::keyClick(properties, Qt::Key_End, Qt::ControlModifier); },
             last, 1},
            {"Up", [&] { QTest::keyClick(properties, Qt::Key_Up); }, last - 1, 1},
            {"click a name",
             [&] {
                 QTest::mouseClick(properties->viewport(), Qt::LeftButton, {}, cellPoint(1, 0));
             },
             1, 0},
            {"End from a name", [&] { QTest::keyClick(properties, Qt::Key_End); }, last, 0},
            {"Right to the value", [&] { QTest::keyClick(properties, Qt::Key_Right); }, last, 1},
            {"Page Up", [&] { QTest::keyClick(properties, Qt::Key_PageUp); }, -1, 1},
        };
        properties->setFocus();
        for (const Case& c : cases) {
            c.m_fnDo();
            QApplication::processEvents();
            const QModelIndex at = properties->currentIndex();
            QVERIFY2(c.m_nRow < 0 || at.row() == c.m_nRow,
                     qPrintable(QString("%1: row %2").arg(c.m_szWhat).arg(at.row())));
            QVERIFY2(at.column() == c.m_nColumn,
                     qPrintable(QString("%1: column %2").arg(c.m_szWhat).arg(at.column())));
            QVERIFY2(properties->horizontalScrollBar()->value() == 0,
                     qPrintable(QString("%1: scrolled %2 pixels sideways")
                                    .arg(c.m_szWhat)
                                    .arg(properties->horizontalScrollBar()->value())));
            QVERIFY2(properties->viewport()->rect().intersects(properties->visualRect(at)),
                     c.m_szWhat);
        }
    }

    // The property pane's "Copy" puts its selected rows on the clipboard, both
    // columns tab-separated under a header; Ctrl+C there does nothing.
    void thePropertyPaneCopiesItsSelectedRows() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        Click(Child("BETA.DLL"));
        CProperyView* properties = Properties();
        m_frame->Splitter()->setSizes({300, 200});
        properties->setFocus();
        properties->clearSelection();
        QItemSelection rows;
        rows.select(properties->model()->index(3, 0), properties->model()->index(3, 0));
        rows.select(properties->model()->index(0, 1), properties->model()->index(0, 1));
        properties->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
        properties->selectionModel()->setCurrentIndex(properties->model()->index(0, 1),
                                                      QItemSelectionModel::NoUpdate);
        const QString expected = "Property Name\tProperty Value\n" +
                                 properties->item(0, 0)->text() + '\t' + kFixtures + "beta.dll\n" +
                                 "File Size\t" + properties->item(3, 1)->text() + '\n';
        QVERIFY(properties->item(3, 1)->text().endsWith("KB"));

        QApplication::clipboard()->setText("untouched");
        QTest::keyClick(properties, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(properties, Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("untouched"));

        QStringList items;
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions())
                items << (a->isSeparator() ? QString("-") : a->text());
            for (QAction* a : menu->actions())
                if (a->text() == "Copy") a->trigger();
            menu->close();
        });
        QTest::keyClick(properties, Qt::Key_Menu);
        QTRY_COMPARE(QApplication::clipboard()->text(), expected);
        QCOMPARE(items, QStringList({"Copy", "-", "Verify Signature"}));
    }

    // A chain deeper than the tree goes: the tree stops at its depth and says
    // so, and the expand-all key expands no further (the view's own would
    // recurse once per level, and overflows its stack on a deep enough tree).
    void aDeepChainStopsAtTheTreesDepth() {
        CTempDir dir;
        constexpr int kChain = 100;
        // Writes 101 modules, app.exe and d1.dll to d100.dll, each importing the next. The last
        // one imports nothing, so the chain ends without a missing DLL.
        for (int i = 0; i <= kChain; ++i) {
            const std::string name = i == 0 ? "app.exe" : "d" + std::to_string(i) + ".dll";
            std::vector<std::string> imports;
            if (i < kChain) imports.push_back("d" + std::to_string(i + 1) + ".dll");
            WriteFile(dir / name, CPeBuilder::Module(name, imports, {"F"}));
        }
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        QTreeWidgetItem* top = Tree()->topLevelItem(0);
        Tree()->ShowAllImports(top);
        // Follows the first child down to an item without children. That finds the end of the tree
        // because this graph is a single chain.
        const auto deepest = [&] {
            QTreeWidgetItem* item = top;
            while (item->childCount() > 0) item = item->child(0);
            return item;
        };
        QTreeWidgetItem* last = deepest();
        // The chain has 100 levels, more than the tree's 64, so the walk ends at the limit and not
        // at the last module.
        QCOMPARE(CDependencyTreeView::Depth(last), CDependencyTreeView::kMaxTreeDepth);
        // The deepest names are not cut short: the pane scrolls sideways to them.
        QVERIFY(Tree()->columnWidth(0) >=
                Tree()->visualItemRect(last).right() - Tree()->visualItemRect(top).left());
        // The scroll range is worked out when the view lays itself out, which may happen after the
        // column has been widened; hence the wait.
        QTRY_VERIFY(Tree()->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(Tree()->textElideMode(), Qt::ElideNone);
        QVERIFY(last->data(0, CDependencyTreeView::kTooDeepRole).toBool());
        QVERIFY(last->toolTip(0).contains("the tree goes 64 levels deep"));
        Tree()->setCurrentItem(top);
        // The asterisk acts on the current item, which is why the top item is made current first.
        QTest::keyClick(Tree(), Qt::Key_Asterisk);
        QCOMPARE(CDependencyTreeView::Depth(deepest()), CDependencyTreeView::kMaxTreeDepth);
        QVERIFY(Tree()->isExpanded(Tree()->indexFromItem(last->parent())));
    }

    // On a dark palette the import pane's rows take the palette's text colour
    // and a red that can be read on it; on a light one black and red.
    void theImportRowsCanBeReadOnADarkPalette() {
        // The palette belongs to the whole application, so the old one is kept here to be put back
        // below; tests that expect black and red rely on it.
        const QPalette light = QApplication::palette();
        QPalette dark = light;
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::Text, QColor(220, 220, 220));
        QApplication::setPalette(dark);
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        Click(Child("BETA.DLL"));
        const QStringList names = Column(Imports(), 3);
        // The rows are looked up by name, and the check that both were found comes before they are
        // used as indexes.
        const int gone = static_cast<int>(names.indexOf("BetaGone"));
        const int one = static_cast<int>(names.indexOf("BetaOne"));
        QVERIFY(gone >= 0 && one >= 0);
        QCOMPARE(Imports()->index(one, 3).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(220, 220, 220));
        QCOMPARE(Imports()->index(gone, 3).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(255, 110, 110));
        QApplication::setPalette(light);
        // Nothing was selected again after the palette changed back. The rows must take their
        // colour from the palette of the moment and not keep the one they were filled with.
        QCOMPARE(Imports()->index(one, 3).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(0, 0, 0));
    }

    // The Menu key and Shift+F10 open the context menu of the tree's current
    // item and of the panes, once, as a right click does.
    void theKeyboardOpensTheContextMenus() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        Click(Child("BETA.DLL"));
        auto* imports = m_frame->Splitter()->ImportView();
        // Gives the pane a current row, as a menu opened by key has no mouse position to go by.
        imports->setCurrentIndex(imports->model()->index(0, 0));
        // One key press to try: the widget that gets it, the key with its modifiers, and the text
        // of the first entry expected in the menu.
        struct Case {
            QWidget* m_pTarget;
            Qt::Key m_key;
            Qt::KeyboardModifiers m_mods;
            QString m_strFirst;
        };
        const Case cases[] = {
            {Tree(), Qt::Key_Menu, Qt::NoModifier, "Show Imports"},
            {Tree(), Qt::Key_F10, Qt::ShiftModifier, "Show Imports"},
            {imports, Qt::Key_Menu, Qt::NoModifier, "Copy"},
            {imports, Qt::Key_F10, Qt::ShiftModifier, "Copy"},
        };
        for (const Case& c : cases) {
            c.m_pTarget->setFocus();
            QStringList shown;
            int popups = 0;
            // A popup menu can run its own event loop and keep keyClick from returning. The timer
            // still fires inside that loop, notes the menu and closes it, which lets the test go
            // on.
            QTimer poll;
            connect(&poll, &QTimer::timeout, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) return;
                // Counts the menus met. A press handled both as a key and as a context menu event
                // would open two, one after the other.
                ++popups;
                if (shown.isEmpty() && !menu->actions().isEmpty())
                    shown << menu->actions().first()->text();
                menu->close();
            });
            poll.start(20);
            QTest::keyClick(c.m_pTarget, c.m_key, c.m_mods);
            // Leaves time for about five more polls after the key, so that a menu opened late, or
            // a second one, is still counted.
            QTest::qWait(100);
            poll.stop();
            QCOMPARE(shown, QStringList{c.m_strFirst});
            QCOMPARE(popups, 1);
        }
    }

    // At exit the document windows are deleted with the focus still in one
    // of their panes: the focus leaves the pane as the panes are deleted,
    // and the window hears of that while its views are half gone (the module
    // list first, which stands in the tree's column). The sanitizer build
    // sees any read of them.
    void deletingAWindowWithTheFocusInAPaneReadsNoDeletedPane() {
        for (int pane = 0; pane < 5; ++pane) {
            // The area inside a window that stays, as in the main window.
            QWidget window;
            delete m_area;
            m_area = new QMdiArea(&window);
            m_area->resize(1200, 800);
            window.show();
            QVERIFY(OpenFrame(kFixtures + "app.exe"));
            QVERIFY(m_frame->OnCmdMsg(ID_VIEW_MODULE_LIST, true));
            const QList<QWidget*> panes = m_frame->Panes();
            QCOMPARE(panes.size(), 5);
            window.activateWindow();
            panes[pane]->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), panes[pane]);
            const QPointer<CChildFrame> frame = m_frame;
            // As the main window deletes its document area.
            cleanup();
            QVERIFY(frame.isNull());
        }
    }

    // A module loaded for forwarded exports has a picture of its own, and its
    // rows say which export each stands for, one row each.
    void forwardEdgesShowWhatTheirRowsStandFor() {
        CTempDir dir;
        // Both exports forward to the same function: HeapAlloc has index 0 and Alias index 1 in
        // the address list.
        WriteFile(dir / "k32.dll", CPeBuilder()
                                       .SetExports({"k32.dll",
                                                    1,
                                                    {{0, std::string("NT.RtlAllocateHeap")},
                                                     {0, std::string("NT.RtlAllocateHeap")}},
                                                    {{"Alias", 1}, {"HeapAlloc", 0}}})
                                       .Build());
        WriteFile(dir / "nt.dll", CPeBuilder::SimpleDll("nt.dll", {"RtlAllocateHeap"}));
        // Six imports in all, five of them the same. The pane must show a row for each export that
        // is forwarded, two here, and not one for each import.
        std::vector<ImportEntry> entries;
        for (int i = 0; i < 5; ++i) entries.push_back({"HeapAlloc", 0, 0});
        entries.push_back({"Alias", 0, 0});
        WriteFile(dir / "app.exe", CPeBuilder().AddImport({"k32.dll", entries, false}).Build());
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        QTreeWidgetItem* k32 = Child("K32.DLL");
        QVERIFY(k32);
        // Fills in the level below K32.DLL. NT.DLL appears there once, although two exports lead
        // to it.
        Tree()->ShowImports(k32);
        QCOMPARE(k32->childCount(), 1);
        QTreeWidgetItem* nt = k32->child(0);
        // NT.DLL is not in K32.DLL's import table. The role marks the item as loaded through a
        // forward, and the picture and tooltip follow from that.
        QVERIFY(nt->data(0, CDependencyTreeView::kForwardRole).toBool());
        QVERIFY(nt->toolTip(0).startsWith("Loaded for a forwarded export"));
        Click(nt);
        QCOMPARE(Column(Imports(), 3),
                 QStringList({"HeapAlloc \u2192 RtlAllocateHeap", "Alias \u2192 RtlAllocateHeap"}));
    }

    // Delay-load imports show only when asked for, after the load-time ones,
    // with a picture of their own when found; asked for no more, they go.
    void delayLoadImportsShowWhenAskedFor() {
        CTempDir dir;
        WriteFile(dir / "a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
        WriteFile(dir / "b.dll", CPeBuilder::SimpleDll("b.dll", {"G"}));
        // One load-time import and three delayed ones, one for each case: late.dll is not written
        // at all, b.dll has what is wanted, and c.dll exports Here but not Gone.
        WriteFile(dir / "app.exe", CPeBuilder()
                                       .AddImport({"a.dll", {{"F", 0, 0}}, false})
                                       .AddDelayImport({"late.dll", {{"H", 0, 0}}, false})
                                       .AddDelayImport({"b.dll", {{"G", 0, 0}}, false})
                                       .AddDelayImport({"c.dll", {{"Gone", 0, 0}}, false})
                                       .Build());
        WriteFile(dir / "c.dll", CPeBuilder::SimpleDll("c.dll", {"Here"}));
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        QTreeWidgetItem* top = Tree()->topLevelItem(0);
        // Before the switch is turned on just a.dll shows, as the delayed ones do not take part in
        // loading the program.
        QCOMPARE(top->childCount(), 1);
        std::unique_ptr<QMenu> menu(Tree()->ContextMenuFor(top));
        QAction* delay = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == "Show Delay-Load Imports") delay = action;
        QVERIFY(delay);
        QVERIFY(delay->isCheckable() && !delay->isChecked());
        // Triggering a checkable action switches it, which sets the flag in the document and
        // rebuilds the children.
        delay->trigger();
        QVERIFY(m_frame->GetDocument().m_bShowDelayLoad);
        QCOMPARE(top->childCount(), 4);
        QCOMPARE(top->child(1)->text(0), QString("LATE.DLL"));
        QCOMPARE(top->child(1)->data(0, CDependencyTreeView::kImageRole).toInt(), 3);
        // 4 is the status of a delayed DLL that was found. One that was not found keeps the
        // ordinary 3, as LATE.DLL shows.
        QCOMPARE(top->child(2)->data(0, CDependencyTreeView::kImageRole).toInt(), 4);
        // One that lacks a function: the warning, with the clock kept.
        QCOMPARE(top->child(3)->data(0, CDependencyTreeView::kImageRole).toInt(), 2);
        // Compares the drawn pixels at size 16 and not the cache keys, so it checks the look and
        // not whether the icon is shared.
        QCOMPARE(top->child(3)->icon(0).pixmap(16).toImage(),
                 CIconFactory::DelayedTreeImage(2).pixmap(16).toImage());
        Click(top->child(2));
        QCOMPARE(Column(Imports(), 3), QStringList({"G"}));
        // Uses the tree's method and not the menu, so both ways to the switch are covered; the
        // delayed items have to go again.
        Tree()->SetShowDelayLoad(false);
        QCOMPARE(top->childCount(), 1);
    }

    // A .NET program's references show when asked for: the assembly beside
    // it, the one found nowhere, the framework's, and the DLL it calls
    // through P/Invoke, each with a picture of its own.
    void dotNetReferencesShowWhenAskedFor() {
        CTempDir dir;
        // The assemblies and the DLLs they call are copied to one folder, without any of the
        // framework's own.
        for (const char* f : {"managedapp.exe", "Helper.dll", "alpha.dll", "beta.dll"})
            std::filesystem::copy_file((kFixtures + "managed/" + f).toStdString(), dir / f);
        QVERIFY(OpenFrame(QString::fromStdString(dir / "managedapp.exe")));
        QTreeWidgetItem* top = Tree()->topLevelItem(0);
        QCOMPARE(top->childCount(), 1);  // the import table's MSCOREE.DLL
        std::unique_ptr<QMenu> menu(Tree()->ContextMenuFor(top));
        // The entry is taken by position and its text checked at once, so a change in the menu's
        // order shows up here.
        QAction* dotNet = menu->actions().last();
        QCOMPARE(dotNet->text(), QString("Show .NET References"));
        QVERIFY(dotNet->isCheckable() && !dotNet->isChecked());
        dotNet->trigger();
        QVERIFY(m_frame->GetDocument().m_bShowDotNet);
        QStringList names;
        for (int i = 0; i < top->childCount(); ++i) names << top->child(i)->text(0);
        // The children of the import table come first, then what the .NET metadata names. The
        // child numbers used below are positions in this list.
        QCOMPARE(names, QStringList({"MSCOREE.DLL", "BETA.DLL", "SYSTEM.XML", "HELPER", "ABSENT",
                                     "MSCORLIB"}));
        // Without a Windows system searched, both miss modules below them.
        const auto image = [](const QIcon& icon) {
            // The expected picture is the item's normal one with the warning for something missing
            // below, drawn at size 16 so that pixels can be compared.
            return CIconFactory::MissingBelowImage(icon).pixmap(16).toImage();
        };
        QTreeWidgetItem* beta = top->child(1);
        QCOMPARE(beta->icon(0).pixmap(16).toImage(), image(CIconFactory::PInvokeTreeImage(1)));
        QVERIFY(beta->toolTip(0).startsWith("Called through P/Invoke"));
        QTreeWidgetItem* helper = top->child(3);
        QCOMPARE(helper->icon(0).pixmap(16).toImage(), image(CIconFactory::ManagedTreeImage(1)));
        QVERIFY(helper->toolTip(0).startsWith("Referenced .NET assembly Helper 2.1.0.0"));
        // Status 5 is for a framework assembly: it is not looked for, so it is not reported as
        // missing, unlike ABSENT two items further on with status 3.
        QCOMPARE(top->child(2)->data(0, CDependencyTreeView::kImageRole).toInt(), 5);
        QVERIFY(top->child(2)->toolTip(0).contains("framework assembly, not checked"));
        QCOMPARE(top->child(4)->data(0, CDependencyTreeView::kImageRole).toInt(), 3);
        // Helper's own P/Invoke DLL lacks a function: its rows say which.
        Tree()->ShowImports(helper);
        // Looked up by label, since Helper has other references and their order is not what this
        // test is about.
        QTreeWidgetItem* alpha = nullptr;
        for (int i = 0; i < helper->childCount(); ++i)
            if (helper->child(i)->text(0) == "ALPHA.DLL") alpha = helper->child(i);
        QVERIFY(alpha);
        QCOMPARE(alpha->data(0, CDependencyTreeView::kImageRole).toInt(), 2);
        Click(alpha);
        // AlphaNope is the function that alpha.dll lacks and that gives the item status 2. Both
        // names come from Helper's P/Invoke declarations, not from an import table.
        QCOMPARE(Column(Imports(), 3), QStringList({"AlphaOne", "AlphaNope"}));
        Click(top);
        QVERIFY(PropertyRows().contains(".NET Assembly"));
        Tree()->SetShowDotNet(false);
        QCOMPARE(top->childCount(), 1);
    }

    // A DLL that a side-by-side assembly of the program's manifest supplies:
    // the one-level tree keeps the search's file and says so in its tooltip.
    void aSideBySideAssemblyIsNotedInTheTooltip() {
        CTempDir dir;
        // Sets up a program, an orna.dll beside it and a private assembly that has an orna.dll of
        // its own, so that two files compete for one name.
        WritePrivateAssemblyProgram(dir.Path(), {"OrnaValue"}, {"OrnaValue"});
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        QTreeWidgetItem* orna = Child("ORNA.DLL");
        QVERIFY(orna);
        // Both paths have to be in the tooltip: the assembly's at its end, and the file found by
        // the search, which the next check looks for.
        QVERIFY2(orna->toolTip(0).endsWith(
                     QString::fromStdString("; supplied by assembly Ornavue.Private 1.0.0.0 at " +
                                            (dir / "Ornavue.Private/orna.dll"))),
                 qPrintable(orna->toolTip(0)));
        QVERIFY(orna->toolTip(0).contains(QString::fromStdString(dir / "orna.dll")));
    }

    void aFileThatVanishedStillGetsItsRows() {
        CTempDir dir;
        for (const char* f : {"app.exe", "alpha.dll", "beta.dll"})
            std::filesystem::copy_file((kFixtures + f).toStdString(), dir / f);
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        std::filesystem::remove(dir / "beta.dll");
        Tree()->topLevelItem(0)->setExpanded(true);
        Click(Child("BETA.DLL"));
        QCOMPARE(Exports()->rowCount(), 2);  // from the analysis, not the file
        QCOMPARE(RowsBeforeSecurity(), 4);
        QCOMPARE(Property(0), QString::fromStdString(dir / "beta.dll"));
        QCOMPARE(Property(1), QString("0x0"));
        QCOMPARE(Property(2), QString());
        QCOMPARE(Property(3), QString());
    }

    // Unlike a file that is no module, a path that cannot be read gives no frame. Calls
    // CChildFrame::Open directly because OpenFrame drops the message.
    void filesThatCannotBeReadOpenNoWindow() {
        QString error;
        QVERIFY(!CChildFrame::Open("/nonexistent/app.exe", QSize(400, 300), &error));
        QCOMPARE(
            error,
            QString("Cannot open the file \"/nonexistent/app.exe\": No such file or directory."));
        // A folder exists and so passes as a path, but it is refused for not being a regular file.
        // The new message replaces the first one in the same string.
        QVERIFY(!CChildFrame::Open("/tmp", QSize(400, 300), &error));
        QCOMPARE(error, QString("Cannot open the file \"/tmp\": not a regular file."));
        QVERIFY(m_area->subWindowList().isEmpty());
    }

    // Labels can be opened for editing, but the module's name must not change: after Return the
    // item has its old text again.
    void editingALabelKeepsTheName() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        QTreeWidgetItem* top = Tree()->topLevelItem(0);
        Tree()->setCurrentItem(top);
        Tree()->editItem(top);
        // The editor is a line edit that the view creates as its descendant while editing, so it
        // can be found from the tree.
        auto* editor = Tree()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText("RENAMED.EXE");
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(top->text(0), QString("APP.EXE"));
    }

    void panesKeepTheirIdealSizes() {
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        CPaneSplitterWnd* split = m_frame->Splitter();
        QCOMPARE(split->sizes().value(1), 0);  // the property pane starts with no height
        const QList<int> before = split->Nested()->sizes();
        // For the frame width of 900 set in OpenFrame these are 225 for the first pane and 360 for
        // the second; the third gets what is left.
        QCOMPARE(before.value(0), 900 / 4);
        QCOMPARE(before.value(1), 900 * 4 / 10);
        m_frame->resize(1100, 650);
        // The new layout arrives after resize returns, so the first comparison waits. The two left
        // panes keep their widths and the third takes the extra 200.
        QTRY_COMPARE(split->Nested()->sizes().value(0), before.value(0));
        QCOMPARE(split->Nested()->sizes().value(1), before.value(1));
        QVERIFY(split->Nested()->sizes().value(2) > before.value(2));
        QCOMPARE(split->sizes().value(1), 0);

        // Dragging the bottom bar up reveals the property pane.
        QSplitterHandle* bar = split->handle(1);
        // Handle 1 is the bar between the upper part and the property pane; QSplitter's handle 0
        // is hidden.
        const QPoint start = bar->rect().center();
        // Press, move and release are all needed, as the splitter moves the bar while the button
        // is down. 150 pixels up has to give the pane more than 100 in height, which leaves room
        // for rounding and for the bar itself.
        QTest::mousePress(bar, Qt::LeftButton, {}, start);
        QTest::mouseMove(bar, start - QPoint(0, 150));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, start - QPoint(0, 150));
        QTRY_VERIFY(split->sizes().value(1) > 100);
        const int revealed = split->sizes().value(1);
        // The width stays at 1100 and the height drops by 50. Once the property pane is open it
        // gives up the height, so its new size has to be below the one just read.
        m_frame->resize(1100, 600);
        QTRY_VERIFY(split->sizes().value(1) < revealed);  // the bottom row takes the difference
    }
};

// Supplies main with a QApplication, which the widgets need. The .moc include after it is required
// because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(DocumentWindowTest)
#include "DocumentWindowTest.moc"
