// The dependency tree and the module list as a user meets them on a real
// display: the marks of a module shown again and of what is missing below,
// Find of a module deeper than the tree goes, label editing, and a file that
// is not a module.

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include "app/dialogs/FindDlg.h"
#include "res/IconFactory.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "views/ChildFrame.h"
#include "views/PaneSplitterWnd.h"
#include "views/panes/DependencyTreeView.h"
#include "views/panes/ModuleListView.h"

using namespace testpe;

namespace {

const QString kFixtures = ORNAVUE_FIXTURE_DIR;

// "app.exe:a.dll,b.dll a.dll:b.dll b.dll:" as modules, each importing F from
// those after its colon and exporting F.
void WriteGraph(const CTempDir& dir, const QString& graph) {
    for (const QString& module : graph.split(' ', Qt::SkipEmptyParts)) {
        const QString name = module.section(':', 0, 0);
        std::vector<std::string> imports;
        for (const QString& import : module.section(':', 1).split(',', Qt::SkipEmptyParts))
            imports.push_back(import.toStdString());
        WriteFile(dir / name.toStdString(), CPeBuilder::Module(name.toStdString(), imports, {"F"}));
    }
}

// The word of a marked line: "(see above)", "(see below)", or none. A cycle
// goes back to an item above.
QString Word(const QString& text) {
    for (const char* word : {"(see above)", "(see below)"})
        if (text.contains(word)) return word;
    return text.endsWith("(cycle)") ? QString("(see above)") : QString();
}

}  // namespace

class DocumentTreeTest : public QObject {
    Q_OBJECT

private:
    QMdiArea* m_area = nullptr;
    CChildFrame* m_frame = nullptr;
    std::unique_ptr<CScopedEnv> m_path;

    CChildFrame* OpenFrame(const QString& path) {
        QString error;
        m_frame = CChildFrame::Open(path, QSize(900, 600), &error);
        if (!m_frame) return nullptr;
        m_area->addSubWindow(m_frame);
        m_frame->show();
        m_area->activateWindow();
        return m_frame;
    }
    CDependencyTreeView* Tree() const { return m_frame->Splitter()->TreeView(); }
    QTreeWidgetItem* Top() const { return Tree()->topLevelItem(0); }
    QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& name) const {
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0) == name) return parent->child(i);
        return nullptr;
    }
    QPoint OnText(QTreeWidgetItem* item) const {
        const QRect rect = Tree()->visualItemRect(item);
        return QPoint(rect.left() + 24, rect.center().y());
    }
    void Click(QTreeWidgetItem* item) {
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, OnText(item));
    }
    /// A double click as the platform sends it: press, release, then the
    /// second press as a double click, and its release.
    void DoubleClick(QTreeWidgetItem* item) {
        const QPoint at = OnText(item);
        QTest::mousePress(Tree()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(Tree()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(Tree()->viewport(), Qt::LeftButton, {}, at);
    }
    /// The tree's open label editor, if any.
    QLineEdit* Editor() const {
        for (QLineEdit* edit : Tree()->findChildren<QLineEdit*>())
            if (edit->isVisible()) return edit;
        return nullptr;
    }
    /// Whether the item's text lies within the tree's viewport.
    bool InView(QTreeWidgetItem* item) const {
        const QRect rect = Tree()->visualItemRect(item);
        const int textEnd = rect.left() + Tree()->iconSize().width() + 8 +
                            Tree()->fontMetrics().horizontalAdvance(item->text(0));
        return rect.left() >= 0 && textEnd <= Tree()->viewport()->width() && rect.top() >= 0 &&
               rect.bottom() <= Tree()->viewport()->height();
    }

private slots:
    void initTestCase() { m_path = std::make_unique<CScopedEnv>("Path", std::nullopt); }
    void init() {
        m_area = new QMdiArea;
        m_area->resize(1200, 800);
        m_area->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_area));
    }
    void cleanup() {
        delete m_area;
        m_area = nullptr;
        m_frame = nullptr;
    }

    // A module shown again says where the item that shows its imports lies,
    // in the word ornavue-cli --recursive writes at the same place, and a
    // double click goes there: further up or further down.
    void theMarkOfAModuleShownAgainSaysWhereItsImportsAre_data() {
        QTest::addColumn<QString>("graph");
        QTest::newRow("shown further down") << "app.exe:a.dll,b.dll a.dll:b.dll b.dll:c.dll c.dll:";
        QTest::newRow("shown further up") << "app.exe:a.dll,b.dll a.dll:c.dll b.dll:a.dll c.dll:";
        QTest::newRow("both, three levels down")
            << "app.exe:a.dll,b.dll a.dll:c.dll c.dll:b.dll b.dll:d.dll d.dll:a.dll";
        QTest::newRow("a cycle") << "app.exe:a.dll a.dll:b.dll b.dll:a.dll";
    }
    void theMarkOfAModuleShownAgainSaysWhereItsImportsAre() {
        QFETCH(QString, graph);
        CTempDir dir;
        WriteGraph(dir, graph);
        const QString program = QString::fromStdString(dir / "app.exe");
        QVERIFY(OpenFrame(program));
        QTRY_VERIFY(m_frame->GetDocument().GraphReady());
        Tree()->ShowAllImports(Top());

        // Each line under the opened module: its depth, its name and its word.
        QStringList ours;
        std::vector<QTreeWidgetItem*> marked;
        std::vector<std::pair<QTreeWidgetItem*, int>> todo{{Top(), 0}};
        while (!todo.empty()) {
            const auto [item, depth] = todo.back();
            todo.pop_back();
            if (depth > 0) {
                const bool repeated = item->data(0, CDependencyTreeView::kRepeatedRole).toBool();
                ours << QString("%1 %2 %3")
                            .arg(depth)
                            .arg(item->text(0), repeated ? Word(item->toolTip(0)) : QString());
                if (repeated) marked.push_back(item);
            }
            for (int i = item->childCount() - 1; i >= 0; --i)
                todo.emplace_back(item->child(i), depth + 1);
        }
        QProcess cli;
        cli.start(ORNAVUE_CLI, {"--recursive", program});
        QVERIFY(cli.waitForFinished(30000));
        QStringList theirs;
        const QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split('\n');
        for (const QString& line : lines.mid(1)) {
            if (line.isEmpty()) continue;
            const qsizetype indent = line.indexOf(QRegularExpression("[^ ]"));
            theirs << QString("%1 %2 %3")
                          .arg(indent / 4)
                          .arg(line.mid(indent).section(' ', 0, 0), Word(line));
        }
        QCOMPARE(ours, theirs);
        QVERIFY(!marked.empty());

        for (QTreeWidgetItem* item : marked) {
            const bool below = Word(item->toolTip(0)) == "(see below)";
            Tree()->scrollToItem(item);
            const int at =
                Tree()->visualItemRect(item).top() + Tree()->verticalScrollBar()->value();
            DoubleClick(item);
            QTreeWidgetItem* shown = Tree()->currentItem();
            QVERIFY(shown && shown != item);
            QCOMPARE(shown->text(0), item->text(0));
            QVERIFY(shown->childCount() > 0);
            const int there =
                Tree()->visualItemRect(shown).top() + Tree()->verticalScrollBar()->value();
            QCOMPARE(there > at, below);
        }
    }

    // Find of a module deeper than the tree goes selects the deepest item on
    // the way and brings it into view both ways, as the keys that move from
    // it do; the dialog shows the whole of what the search said.
    void findOfAModuleDeeperThanTheTreeShowsItsItemAndItsWholeMessage() {
        CTempDir dir;
        QString graph = "app.exe:d1.dll";
        for (int i = 1; i < 100; ++i) graph += QString(" d%1.dll:d%2.dll").arg(i).arg(i + 1);
        WriteGraph(dir, graph + " d100.dll:");
        QVERIFY(OpenFrame(QString::fromStdString(dir / "app.exe")));
        QTRY_VERIFY(m_frame->GetDocument().GraphReady());
        CFindDlg find(m_area);
        find.m_fnFind = [this](const QString& text, bool substring, bool forward) {
            return m_frame->Find(text, substring, forward);
        };
        find.TextEdit()->setText("D1.DLL");
        find.Activate();
        QVERIFY(QTest::qWaitForWindowExposed(&find));
        QTest::keyClick(find.TextEdit(), Qt::Key_Return);  // a short message first
        QCOMPARE(find.Status(), QString("1 of 1"));

        find.TextEdit()->setText("d90.dll");
        QTest::keyClick(find.TextEdit(), Qt::Key_Return);
        QTreeWidgetItem* deepest = Tree()->currentItem();
        QVERIFY(deepest);
        QCOMPARE(CDependencyTreeView::Depth(deepest), CDependencyTreeView::kMaxTreeDepth);
        QCOMPARE(deepest->text(0), QString("D64.DLL"));
        QTRY_VERIFY(InView(deepest));
        QVERIFY(Tree()->horizontalScrollBar()->value() > 0);
        // The keys from there: each item they select is in view too.
        for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Home, Qt::Key_End}) {
            QTest::keyClick(Tree(), key);
            QTRY_VERIFY2(InView(Tree()->currentItem()), qPrintable(Tree()->currentItem()->text(0)));
        }
        QCOMPARE(Tree()->currentItem(), deepest);

        // The whole message, where the dialog shows it.
        const QString status = find.Status();
        QVERIFY(status.endsWith("(64 levels): the deepest item on the way"));
        QLabel* label = nullptr;
        for (QLabel* l : find.findChildren<QLabel*>())
            if (l->text() == status) label = l;
        QVERIFY(label);
        QTRY_VERIFY(label->isVisible());
        QTRY_VERIFY(find.rect().contains(label->geometry()));
        const int flags = label->alignment() | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect need =
            label->fontMetrics().boundingRect(label->contentsRect(), flags, label->text());
        QVERIFY2(label->contentsRect().contains(need),
                 qPrintable(QString("%1 needs %2x%3, has %4x%5")
                                .arg(status)
                                .arg(need.width())
                                .arg(need.height())
                                .arg(label->contentsRect().width())
                                .arg(label->contentsRect().height())));
    }

    // The "missing below" marks follow what the tree shows: a delay-load
    // import or a .NET reference that is missing counts while its items show,
    // as the command line counts it with the same choice.
    void whatIsMissingBelowFollowsTheEdgesShown_data() {
        QTest::addColumn<bool>("dotNet");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<int>(
            "exitWhenShown");  // what is missing on a delay-load edge does not fail
        QTest::newRow("delay-load") << false << "--delay"
                                    << "GONE.DLL" << 0;
        QTest::newRow(".NET") << true << "--managed"
                              << "ABSENT" << 1;
    }
    void whatIsMissingBelowFollowsTheEdgesShown() {
        QFETCH(bool, dotNet);
        QFETCH(QString, option);
        QFETCH(QString, missing);
        QFETCH(int, exitWhenShown);
        CTempDir dir;
        WriteFile(dir / "a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
        CPeBuilder app;
        app.AddImport({"a.dll", {{"F", 0, 0}}, false});
        if (dotNet) {
            ClrSpec clr;
            clr.m_strAssembly = "app";
            clr.m_assemblyRefs.push_back({"Absent", {1, 0, 0, 0}, 0, {}});
            app.SetClr(clr);
        } else {
            app.AddDelayImport({"gone.dll", {{"G", 0, 0}}, false});
        }
        WriteFile(dir / "app.exe", app.Build());
        const QString program = QString::fromStdString(dir / "app.exe");
        // ornavue-cli --missing with the same choice: its exit status and what it names.
        const auto cli = [&](const QStringList& options) {
            QProcess run;
            run.start(ORNAVUE_CLI, options + QStringList{"--missing", program});
            if (!run.waitForFinished(30000)) return QString("<no answer>");
            const bool named = QString::fromUtf8(run.readAllStandardOutput()).contains(missing);
            return QString("%1 %2").arg(run.exitCode()).arg(named ? "named" : "silent");
        };
        QCOMPARE(cli({}), QString("0 silent"));
        QCOMPARE(cli({option}), QString("%1 named").arg(exitWhenShown));
        QVERIFY(OpenFrame(program));
        QTRY_VERIFY(m_frame->GetDocument().GraphReady());
        const auto mark = [&] { return Top()->data(0, CDependencyTreeView::kMissingBelowRole); };
        const QIcon plain = Top()->icon(0);

        QVERIFY(!mark().isValid());
        dotNet ? Tree()->SetShowDotNet(true) : Tree()->SetShowDelayLoad(true);
        QVERIFY(Child(Top(), missing));
        QCOMPARE(mark().toInt(), 1);
        QCOMPARE(Top()->icon(0).pixmap(16).toImage(),
                 CIconFactory::MissingBelowImage(plain).pixmap(16).toImage());
        // The tooltip names it.
        Tree()->scrollToItem(Top());
        const QPoint at = Tree()->visualItemRect(Top()).center();
        QHelpEvent help(QEvent::ToolTip, at, Tree()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(Tree()->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY2(QToolTip::text().contains("1 missing below: " + missing),
                 qPrintable(QToolTip::text()));
        QToolTip::hideText();
        // Hidden again, it counts no more.
        dotNet ? Tree()->SetShowDotNet(false) : Tree()->SetShowDelayLoad(false);
        QVERIFY(!mark().isValid());
        QCOMPARE(Top()->icon(0).pixmap(16).toImage(), plain.pixmap(16).toImage());
    }

    // A file that is not a module, or is cut short: once the analysis is
    // done the module list shows its one module and why it gave no image.
    void theModuleListShowsAFileThatIsNoModule_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a module") << QByteArray("hi") << "file too small for a DOS header";
        const std::vector<uint8_t> module = CPeBuilder::SimpleDll("cut.dll", {"F"});
        QTest::newRow("cut short") << QByteArray(reinterpret_cast<const char*>(module.data()), 200)
                                   << "optional header outside the file";
    }
    void theModuleListShowsAFileThatIsNoModule() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        CTempDir dir;
        WriteFile(dir / "notes.dll", std::vector<uint8_t>(bytes.begin(), bytes.end()));
        QVERIFY(OpenFrame(QString::fromStdString(dir / "notes.dll")));
        CPaneSplitterWnd* split = m_frame->Splitter();
        split->ShowModuleList(true);
        CModuleListView* list = split->ModuleList();
        QLabel* state = list->findChild<QLabel*>();
        QVERIFY(state);
        QTRY_COMPARE(list->Table()->model()->rowCount(), 1);
        QVERIFY(!state->text().startsWith("Reading"));
        const QAbstractItemModel* rows = list->Table()->model();
        QCOMPARE(rows->index(0, 0).data().toString(), QString("NOTES.DLL"));
        QStringList cells;
        for (int c = 0; c < rows->columnCount(); ++c) cells << rows->index(0, c).data().toString();
        QVERIFY2(cells.join('|').contains(reason), qPrintable(cells.join('|')));
    }

    // Label editing starts as the platform's tree starts it: on F2, or on a
    // single click on the item already selected once the double-click
    // interval has passed; never otherwise. Every edit is discarded.
    void labelsAreEditedOnlyWhenAskedFor_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("edits");
        QTest::newRow("F2") << "F2" << true;
        QTest::newRow("a click on the selected item") << "click selected" << true;
        QTest::newRow("the click that selects") << "click other" << false;
        QTest::newRow("a double click") << "double click" << false;
        QTest::newRow("Shift+F10 after a click") << "click selected, Shift+F10" << false;
        QTest::newRow("the Menu key after a click") << "click selected, Menu" << false;
        QTest::newRow("a letter after a click") << "click selected, letter" << false;
        QTest::newRow("a letter") << "letter" << false;
    }
    void labelsAreEditedOnlyWhenAskedFor() {
        QFETCH(QString, gesture);
        QFETCH(bool, edits);
        QVERIFY(OpenFrame(kFixtures + "app.exe"));
        Top()->setExpanded(true);
        QTreeWidgetItem* alpha = Child(Top(), "ALPHA.DLL");
        QTreeWidgetItem* beta = Child(Top(), "BETA.DLL");
        QVERIFY(alpha && beta);
        Tree()->setFocus();
        Click(alpha);
        QCOMPARE(Tree()->currentItem(), alpha);
        const int interval = QApplication::doubleClickInterval();
        QTest::qWait(interval + 100);  // the next click is a click of its own
        // The menus a key opens are closed again.
        const auto closeMenuSoon = [] {
            QTimer::singleShot(100, [] {
                if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            });
        };
        if (gesture.startsWith("click selected")) Click(alpha);
        if (gesture == "click other") Click(beta);
        if (gesture == "double click") DoubleClick(alpha);
        if (gesture == "F2") QTest::keyClick(Tree(), Qt::Key_F2);
        if (gesture.endsWith("Shift+F10")) {
            closeMenuSoon();
            QTest::keyClick(Tree(), Qt::Key_F10, Qt::ShiftModifier);
        }
        if (gesture.endsWith("Menu")) {
            closeMenuSoon();
            QTest::keyClick(Tree(), Qt::Key_Menu);
        }
        if (gesture.endsWith("letter")) QTest::keyClick(Tree(), Qt::Key_K);
        QTest::qWait(interval + 300);
        QLineEdit* editor = Editor();
        QCOMPARE(editor != nullptr, edits);
        if (!editor) return;
        QTreeWidgetItem* edited = Tree()->currentItem();
        const QString name = edited->text(0);
        editor->selectAll();
        QTest::keyClicks(editor, "RENAMED.DLL");
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(edited->text(0), name);
        QCOMPARE(edited->data(0, CDependencyTreeView::kKeyRole).toByteArray(), name.toUtf8());
    }
};

QTEST_MAIN(DocumentTreeTest)
#include "DocumentTreeTest.moc"
