#include "FolderDependencyDlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "FolderScanner.h"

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
    auto* dialog = new CFolderDependencyDlg(owner);
    dialog->show();
    return dialog;
}

CFolderDependencyDlg::CFolderDependencyDlg(QWidget* owner) : QDialog(owner, Qt::Tool) {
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
    m_lcResults->setUniformRowHeights(true);
    m_lcResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lcResults->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lcResults->setAllColumnsShowFocus(true);
    // Grid lines between rows and columns, as in the other lists.
    m_lcResults->setStyleSheet(
        "QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }");

    m_pDllName = new QLineEdit(this);
    m_pDllName->setObjectName("dllName");
    m_pFolder = new QLineEdit(this);
    m_pFolder->setObjectName("folder");
    m_pFind = new QPushButton("Find...", this);
    m_pFind->setObjectName("find");
    auto* dllLabel = new QLabel("DLL Name", this);
    auto* folderLabel = new QLabel("Folder to be searched", this);
    auto* group = new QGroupBox("Dependency Settings", this);
    auto* patternLabel = new QLabel("Search In Files", this);
    m_cbFilter = new QComboBox(this);
    m_cbFilter->setObjectName("filter");
    m_cbFilter->setEditable(true);
    m_cbFilter->setInsertPolicy(QComboBox::NoInsert);
    m_pClear = new QPushButton("Clear", this);
    m_pClear->setObjectName("clear");
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName("progress");
    m_pProgress->setRange(0, 1);
    m_pProgress->setValue(0);
    m_pProgress->setFormat("%v of %m files tested");
    m_pProgress->setTextVisible(true);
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
    m_pClear->setGeometry(Dlu(146, 92, 50, 14));
    for (QPushButton* b : {m_pFind, m_pClear}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    setTabOrder(m_lcResults, m_pDllName);
    setTabOrder(m_pDllName, m_pFolder);
    setTabOrder(m_pFolder, m_pFind);
    setTabOrder(m_pFind, m_cbFilter);
    setTabOrder(m_cbFilter, m_pClear);

    // The patterns, sorted, with "*.exe" chosen.
    m_cbFilter->addItems({"*.dll", "*.exe", "*.exe,*.dll,*.ocx", "*.ocx"});
    m_cbFilter->setCurrentIndex(1);
    m_pDllName->setText("Kernel32.dll");
    m_pFolder->setText("c:\\Windows\\system32");

    connect(m_pFind, &QPushButton::clicked, this, &CFolderDependencyDlg::OnFind);
    connect(m_pClear, &QPushButton::clicked, this, &CFolderDependencyDlg::OnClear);
    // Enter in a field ends the dialog, as it has no default button.
    for (QLineEdit* edit : {m_pDllName, m_pFolder, m_cbFilter->lineEdit()})
        connect(edit, &QLineEdit::returnPressed, this, &QDialog::accept);
    LayoutControls();
    m_lcResults->setFocus();
}

CFolderDependencyDlg::~CFolderDependencyDlg() { StopSearch(); }

void CFolderDependencyDlg::LayoutControls() {
    // The list and the progress bar take what the window grows by.
    const QRect list = Dlu(7, 114, 256, 231);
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

void CFolderDependencyDlg::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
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

void CFolderDependencyDlg::OnClear() { m_lcResults->clear(); }

void CFolderDependencyDlg::OnFind() {
    if (IsSearching()) {
        StopSearch();
        return;
    }
    StartSearch();
}

void CFolderDependencyDlg::AddRow(size_t row, const QString& name) {
    auto* item = new QTreeWidgetItem(m_lcResults);
    item->setText(0, QString::number(row));
    item->setText(1, name);
}

void CFolderDependencyDlg::StartSearch() {
    m_lcResults->clear();
    CFolderScanner::Request request;
    request.m_strDllName = m_pDllName->text().toStdString();
    // The folder as typed; Windows-style separators are taken as '/'.
    request.m_strFolder = m_pFolder->text().replace('\\', '/').toStdString();
    // The pattern as it stands in the field, chosen from the list or typed.
    request.m_strPattern = m_cbFilter->currentText().toStdString();

    m_bCancel = false;
    m_pFind->setText("Stop");
    m_pProgress->setRange(0, 1);
    m_pProgress->setValue(0);
    m_worker = std::thread([this, request] {
        CFolderScanner::Callbacks callbacks;
        // Everything the search reports is handed to the user-interface thread;
        // a report that arrives after the dialog is gone is dropped with it.
        callbacks.m_fnStarted = [this](size_t total) {
            QMetaObject::invokeMethod(
                this,
                [this, total] {
                    m_pProgress->setRange(0, std::max<int>(1, static_cast<int>(total)));
                },
                Qt::QueuedConnection);
        };
        callbacks.m_fnProgress = [this](size_t tested, size_t) {
            QMetaObject::invokeMethod(
                this, [this, tested] { m_pProgress->setValue(static_cast<int>(tested)); },
                Qt::QueuedConnection);
        };
        callbacks.m_fnFound = [this](size_t row, const std::string& name) {
            QMetaObject::invokeMethod(
                this, [this, row, text = QString::fromStdString(name)] { AddRow(row, text); },
                Qt::QueuedConnection);
        };
        try {
            CFolderScanner::Scan(request, callbacks, &m_bCancel);
        } catch (const std::exception&) {
            // Out of memory or the like: the search ends; the rows found stay.
        }
        QMetaObject::invokeMethod(
            this, [this] { OnSearchEnded(); }, Qt::QueuedConnection);
    });
}

void CFolderDependencyDlg::StopSearch() {
    if (!m_worker.joinable()) return;
    m_bCancel = true;
    m_worker.join();
    m_pFind->setText("Find...");
}

void CFolderDependencyDlg::OnSearchEnded() {
    if (m_worker.joinable()) m_worker.join();
    m_pFind->setText("Find...");
}
