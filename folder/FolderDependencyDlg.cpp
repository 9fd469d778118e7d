#include "folder/FolderDependencyDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "folder/FolderScanner.h"
#include "index/IndexQuestions.h"

struct CFolderDependencyDlg::SearchState {
    std::mutex m_mutex;
    std::vector<std::string> m_vecRows;  // found and not yet shown
    size_t m_nTested = 0;
    size_t m_nTotal = 0;
    bool m_bListed = false;   // the folder's files are known
    bool m_bJudging = false;  // a first file has been judged
    bool m_bDone = false;
    std::string m_strFolderError;
    std::vector<unsigned> m_vecKinds;  // with a function, at the end: each row's ways
};

QRect CFolderDependencyDlg::Dlu(int x, int y, int w, int h) const {
    // Dialog units: a quarter of the font's average character width across,
    // an eighth of its height down, so the layout follows the font in use.
    const QFontMetrics fm = fontMetrics();
    const int baseX = std::max(
        1, fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52);
    const int baseY = std::max(1, fm.height());
    auto px = [baseX](int v) { return v * baseX / 4; };
    auto py = [baseY](int v) { return v * baseY / 8; };
    return QRect(px(x), py(y), px(w), py(h));
}

CFolderDependencyDlg* CFolderDependencyDlg::OpenNew(QWidget* owner) {
    // A further dialog opens below and to the right of the one opened last,
    // by a title bar's height. Its place is set before it is shown: a window
    // manager keeps a place the program gave, and places only the others.
    CFolderDependencyDlg* last = nullptr;
    if (owner)
        for (CFolderDependencyDlg* other : owner->findChildren<CFolderDependencyDlg*>())
            if (other->isVisible()) last = other;
    auto* dialog = new CFolderDependencyDlg(owner);
    if (last) {
        const QRect frame = last->frameGeometry();
        const int step = std::max(24, last->geometry().top() - frame.top());
        QPoint to = frame.topLeft() + QPoint(step, step);
        // Back to the screen's corner when the dialog would run off the screen.
        if (const QScreen* screen = last->screen()) {
            const QRect room = screen->availableGeometry();
            if (to.x() + frame.width() > room.right() + 1 ||
                to.y() + frame.height() > room.bottom() + 1)
                to = room.topLeft();
        }
        dialog->move(to);
    }
    dialog->show();
    return dialog;
}

CFolderDependencyDlg::CFolderDependencyDlg(QWidget* owner) : QDialog(owner, Qt::Tool) {
    m_fnScan = [](const CFolderScanner::Request& request,
                  const CFolderScanner::Callbacks& callbacks, const std::atomic<bool>* cancel) {
        return CFolderScanner::Scan(request, callbacks, cancel);
    };
    setWindowTitle("Folder Dependency");
    setModal(false);
    setSizeGripEnabled(true);
    resize(Dlu(0, 0, 271, 352).size());
    setMinimumSize(Dlu(0, 0, 271, 200).size());

    // Created in the template's order, which is the tab order: the list first.
    m_lcResults = new QTreeWidget(this);
    m_lcResults->setObjectName("results");
    m_lcResults->setColumnCount(2);
    m_lcResults->setHeaderLabels({"Count", "Dependent Modules"});
    m_lcResults->setColumnWidth(0, 50);
    m_lcResults->setColumnWidth(1, 250);
    m_lcResults->setRootIsDecorated(false);
    m_lcResults->header()->setStretchLastSection(false);
    // A result opens on a double click; its menu copies or opens the rows.
    m_lcResults->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lcResults->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_lcResults, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OpenResult(item); });
    connect(m_lcResults, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        QTreeWidgetItem* item = m_lcResults->itemAt(pos);
        QAction* open = menu.addAction("Open", this, [this, item] { OpenResult(item); });
        open->setEnabled(item != nullptr && m_fnOpenFile != nullptr);
        const QString text = SelectedResultsText();
        QAction* copy =
            menu.addAction("Copy", this, [text] { QApplication::clipboard()->setText(text); });
        copy->setEnabled(!text.isEmpty());
        menu.exec(m_lcResults->viewport()->mapToGlobal(pos));
    });
    m_lcResults->setUniformRowHeights(true);
    m_lcResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lcResults->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lcResults->setAllColumnsShowFocus(true);
    // Grid lines between rows and columns, as in the other lists.
    // A selected row in the palette's highlight colours, as in the other lists.
    m_lcResults->setStyleSheet(
        "QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }"
        "QTreeView::item:selected { background: palette(highlight); "
        "color: palette(highlighted-text); }");

    m_pDllName = new QLineEdit(this);
    m_pDllName->setObjectName("dllName");
    m_pFunction = new QLineEdit(this);
    m_pFunction->setObjectName("function");
    m_pFunction->setPlaceholderText("any function");
    m_pFolder = new QLineEdit(this);
    m_pFolder->setObjectName("folder");
    m_pFind = new QPushButton("Find...", this);
    m_pFind->setObjectName("find");
    auto* dllLabel = new QLabel("DLL Name", this);
    auto* folderLabel = new QLabel("Folder to be searched", this);
    auto* group = new QGroupBox("Dependency Settings", this);
    auto* patternLabel = new QLabel("Search In Files", this);
    auto* functionLabel = new QLabel("Function (optional)", this);
    m_cbFilter = new QComboBox(this);
    m_cbFilter->setObjectName("filter");
    m_cbFilter->setEditable(true);
    m_cbFilter->setInsertPolicy(QComboBox::NoInsert);
    m_cbFilter->setCompleter(nullptr);  // what is typed stays as typed
    m_pClear = new QPushButton("Clear", this);
    m_pClear->setObjectName("clear");
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName("progress");
    m_pProgress->setTextVisible(true);
    // Nothing is said before a search.
    m_pProgress->setRange(0, 1);
    m_pProgress->setValue(0);
    m_pProgress->setFormat(QString());
    group->lower();  // the box frames the fields; it must not cover them

    // A label is at least as wide as its text in this font.
    auto place = [](QLabel* label, QRect r) {
        r.setWidth(std::max(r.width(), label->sizeHint().width()));
        label->setGeometry(r);
    };
    place(dllLabel, Dlu(30, 25, 45, 10));
    place(folderLabel, Dlu(26, 47, 75, 10));
    place(patternLabel, Dlu(19, 70, 78, 9));
    group->setGeometry(Dlu(7, 13, 254, 103));
    m_pDllName->setGeometry(Dlu(109, 21, 134, 16));
    m_pFolder->setGeometry(Dlu(109, 44, 137, 17));
    m_cbFilter->setGeometry(Dlu(109, 67, 139, 14));
    m_pFind->setGeometry(Dlu(91, 92, 51, 15));
    // A row under the group box: a function of the DLL.
    place(functionLabel, Dlu(19, 123, 78, 9));
    m_pFunction->setGeometry(Dlu(109, 120, 139, 14));
    m_pClear->setGeometry(Dlu(146, 92, 50, 14));
    for (QPushButton* b : {m_pFind, m_pClear}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    setTabOrder(m_lcResults, m_pDllName);
    setTabOrder(m_pDllName, m_pFunction);
    setTabOrder(m_pFunction, m_pFolder);
    setTabOrder(m_pFolder, m_pFind);
    setTabOrder(m_pFind, m_cbFilter);
    setTabOrder(m_cbFilter, m_pClear);

    // The patterns, sorted, with "*.exe" chosen.
    m_cbFilter->addItems({"*.dll", "*.exe", "*.exe,*.dll,*.ocx", "*.ocx"});
    m_cbFilter->setCurrentIndex(1);
    m_pDllName->setText("Kernel32.dll");
    m_pFolder->setText("c:\\Windows\\system32");

    m_handOver.setInterval(kHandOverMs);
    connect(&m_handOver, &QTimer::timeout, this, &CFolderDependencyDlg::TakeOver);
    connect(m_pFind, &QPushButton::clicked, this, &CFolderDependencyDlg::OnFind);
    connect(m_pClear, &QPushButton::clicked, this, &CFolderDependencyDlg::OnClear);
    // Enter in a field ends the dialog, as it has no default button.
    for (QLineEdit* edit : {m_pDllName, m_pFunction, m_pFolder, m_cbFilter->lineEdit()})
        connect(edit, &QLineEdit::returnPressed, this, &QDialog::accept);
    LayoutControls();
    m_lcResults->setFocus();
}

CFolderDependencyDlg::~CFolderDependencyDlg() { StopSearch(); }

void CFolderDependencyDlg::LayoutControls() {
    // The list and the progress bar take what the window grows by. The list
    // starts below the function's row.
    const QRect list = Dlu(7, 137, 256, 208);
    const int bottomMargin = list.left();
    const int progressHeight = fontMetrics().height() + 6;
    const int listBottom = height() - bottomMargin - progressHeight - 4;
    m_lcResults->setGeometry(list.left(), list.top(), width() - 2 * list.left(),
                             std::max(40, listBottom - list.top()));
    m_pProgress->setGeometry(list.left(), height() - bottomMargin - progressHeight,
                             width() - 2 * list.left(), progressHeight);
}

void CFolderDependencyDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutControls();
}

QString CFolderDependencyDlg::ResultPath(const QTreeWidgetItem* item) const {
    const QString folder = m_strFolder.isEmpty() ? QString("/") : m_strFolder;
    return folder.endsWith('/') ? folder + item->text(1) : folder + '/' + item->text(1);
}

void CFolderDependencyDlg::OpenResult(QTreeWidgetItem* item) {
    if (item && m_fnOpenFile) m_fnOpenFile(ResultPath(item));
}

QString CFolderDependencyDlg::SelectedResultsText() const {
    QList<QTreeWidgetItem*> items = m_lcResults->selectedItems();
    if (items.isEmpty()) return {};
    std::sort(items.begin(), items.end(), [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return m_lcResults->indexOfTopLevelItem(a) < m_lcResults->indexOfTopLevelItem(b);
    });
    QString text = "Count\tDependent Modules\n";
    for (const QTreeWidgetItem* item : items) text += item->text(0) + '\t' + item->text(1) + '\n';
    return text;
}

void CFolderDependencyDlg::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier && focusWidget() == m_lcResults &&
        !m_lcResults->selectedItems().isEmpty()) {
        // Enter on a selected result opens it; the dialog stays.
        for (QTreeWidgetItem* item : m_lcResults->selectedItems()) OpenResult(item);
        return;
    }
    if (enter && event->modifiers() == Qt::NoModifier) {
        // Enter on a button clicks it; anywhere else it ends the dialog, which
        // has no default button.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else
            accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CFolderDependencyDlg::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (event->spontaneous()) return;  // minimised, not ended
    StopSearch();
    // A hidden dialog is never shown again: the next command makes a new one.
    deleteLater();
}

void CFolderDependencyDlg::OnClear() {
    m_lcResults->clear();
    if (IsSearching()) return;
    m_pProgress->setRange(0, 1);
    m_pProgress->setValue(0);
    m_pProgress->setFormat(QString());
}

void CFolderDependencyDlg::OnFind() {
    if (IsSearching()) {
        StopSearch();
        return;
    }
    StartSearch();
}

void CFolderDependencyDlg::SetProgress(size_t tested, size_t total, bool listed, bool judging) {
    m_pProgress->setRange(0, std::max<int>(1, static_cast<int>(total)));
    m_pProgress->setValue(static_cast<int>(tested));
    // A large folder is listed and its files read before the first is judged:
    // until then a count of files tested would stand at nought.
    if (!judging)
        m_pProgress->setFormat(listed ? QString("Reading the folder (%1 files)...").arg(total)
                                      : QString("Reading the folder..."));
    else
        m_pProgress->setFormat(QString("%1 of %2 files tested").arg(tested).arg(total));
}

void CFolderDependencyDlg::StartSearch() {
    m_lcResults->clear();
    m_nRowsShown = 0;
    CFolderScanner::Request request;
    request.m_strDllName = m_pDllName->text().toStdString();
    request.m_strFunction = m_pFunction->text().trimmed().toStdString();
    m_strDllName = m_pDllName->text();
    if (!request.m_strFunction.empty()) m_strDllName += '!' + m_pFunction->text().trimmed();
    // The folder as typed; Windows-style separators are taken as '/'.
    m_strFolder = m_pFolder->text().replace('\\', '/');
    request.m_strFolder = QFile::encodeName(m_strFolder).toStdString();
    // The pattern as it stands in the field, chosen from the list or typed.
    request.m_strPattern = m_cbFilter->currentText().toStdString();
    request.m_searchPath = m_searchPath;

    m_bCancel = false;
    m_pFind->setText("Stop");
    SetProgress(0, 0, false, false);
    auto state = std::make_shared<SearchState>();
    m_pSearch = state;
    m_handOver.start();
    m_worker = std::thread([this, request, state, scan = m_fnScan] {
        CFolderScanner::Callbacks callbacks;
        // The search only gathers; the dialog takes over on its own clock.
        callbacks.m_fnStarted = [&state](size_t total) {
            std::lock_guard<std::mutex> lock(state->m_mutex);
            state->m_nTotal = total;
            state->m_bListed = true;
        };
        callbacks.m_fnProgress = [&state](size_t tested, size_t) {
            std::lock_guard<std::mutex> lock(state->m_mutex);
            state->m_nTested = tested;
            state->m_bJudging = true;
        };
        callbacks.m_fnFound = [&state](size_t, const std::string& name) {
            std::lock_guard<std::mutex> lock(state->m_mutex);
            state->m_vecRows.push_back(name);
        };
        std::string folderError;
        std::vector<unsigned> kinds;
        try {
            CFolderScanner::Result result = scan(request, callbacks, &m_bCancel);
            folderError = std::move(result.m_strFolderError);
            kinds = std::move(result.m_vecKinds);
        } catch (const std::exception&) {
            // Out of memory or the like: the search ends; the rows found stay.
        }
        {
            std::lock_guard<std::mutex> lock(state->m_mutex);
            state->m_strFolderError = std::move(folderError);
            state->m_vecKinds = std::move(kinds);
            state->m_bDone = true;
        }
        // The end is shown at once, not at the next tick; a search that was
        // stopped, or replaced by another, is no longer the dialog's.
        QMetaObject::invokeMethod(
            this,
            [this, state] {
                if (state == m_pSearch) TakeOver();
            },
            Qt::QueuedConnection);
    });
}

void CFolderDependencyDlg::TakeOver() {
    const std::shared_ptr<SearchState> state = m_pSearch;
    if (!state) return;
    std::vector<std::string> rows;
    size_t tested, total;
    bool listed, judging, done;
    std::string folderError;
    std::vector<unsigned> kinds;
    {
        std::lock_guard<std::mutex> lock(state->m_mutex);
        rows.swap(state->m_vecRows);
        kinds = state->m_vecKinds;
        tested = state->m_nTested;
        total = state->m_nTotal;
        listed = state->m_bListed;
        judging = state->m_bJudging;
        done = state->m_bDone;
        folderError = state->m_strFolderError;
    }
    if (!rows.empty()) {
        // One insertion for the whole batch.
        QList<QTreeWidgetItem*> items;
        items.reserve(static_cast<qsizetype>(rows.size()));
        for (const std::string& name : rows) {
            auto* item = new QTreeWidgetItem;
            item->setText(0, QString::number(m_nRowsShown++));
            item->setText(1, QFile::decodeName(QByteArray::fromStdString(name)));
            items << item;
        }
        m_lcResults->addTopLevelItems(items);
    }
    SetProgress(tested, total, listed, judging);
    if (!done) return;
    m_handOver.stop();
    m_pSearch.reset();
    if (m_worker.joinable()) m_worker.join();
    m_pFind->setText("Find...");
    // A function's rows say by which kinds of import they reach it.
    for (size_t i = 0;
         i < kinds.size() && i < static_cast<size_t>(m_lcResults->topLevelItemCount()); ++i) {
        QStringList names;
        for (const std::string& kind : CIndexQuestions::KindNames(kinds[i]))
            names << QString::fromStdString(kind);
        const QString tip = "Reaches it through: " + names.join(", ");
        for (int column : {0, 1})
            m_lcResults->topLevelItem(static_cast<int>(i))->setToolTip(column, tip);
    }
    // A folder that cannot be read says why, in the command-line report's words.
    if (!folderError.empty())
        m_pProgress->setFormat(
            QString("%1: %2").arg(m_strFolder.isEmpty() ? QString("/") : m_strFolder,
                                  QString::fromStdString(folderError)));
    else
        m_pProgress->setFormat(QString("%1 of %2 files tested; %3 depend on %4")
                                   .arg(tested)
                                   .arg(total)
                                   .arg(m_nRowsShown)
                                   .arg(m_strDllName));
}

void CFolderDependencyDlg::StopSearch() {
    if (!m_worker.joinable()) return;
    m_bCancel = true;
    m_worker.join();
    if (const std::shared_ptr<SearchState> state = m_pSearch) {
        std::lock_guard<std::mutex> lock(state->m_mutex);
        m_pProgress->setFormat(
            QString("stopped after %1 of %2 files").arg(state->m_nTested).arg(state->m_nTotal));
    }
    // Whatever the search gathered and the dialog had not yet shown is dropped.
    m_handOver.stop();
    m_pSearch.reset();
    m_pFind->setText("Find...");
}
