#include "app/MainFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <sstream>

#include "analysis/text/NameText.h"
#include "app/CommandTable.h"
#include "app/FrameHost.h"
#include "app/LockIndicator.h"
#include "app/dialogs/ExportDlg.h"
#include "app/dialogs/FindDlg.h"
#include "app/dialogs/GraphPicture.h"
#include "folder/FolderDependencyDlg.h"
#include "res/IconFactory.h"
#include "views/ChildFrame.h"
#include "views/PaneSplitterWnd.h"
#include "views/document/CommandIds.h"

CMainFrame::CMainFrame(CFrameHost& app) : m_app(app), m_router([this] { return Route(); }) {
    setWindowTitle("Ornavue");
    // The document-window picture, as on each document window; the application
    // icon stays the program's own (desktop entry, About box).
    setWindowIcon(CIconFactory::WindowIcon());
    setAcceptDrops(true);
    m_pMdiArea = new QMdiArea(this);
    m_pMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_pMdiArea);

    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();

    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, [this] {
        UpdateMenuBar();
        UpdateTitle();
        UpdateMessagePane();
        UpdateCommandUI();
    });
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateCommandUI(); });
    // The first window fits the screen it opens on, whatever its scale.
    QSize first(1100, 720);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        first = first.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(first);
    UpdateMenuBar();
    UpdateCommandUI();
    m_fnChooseWindow = [this](const QStringList& titles, int active) {
        QDialog dialog(this);
        dialog.setWindowTitle("Select Window");
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel("Select &window:"));
        auto* list = new QListWidget;
        list->addItems(titles);
        list->setCurrentRow(active);
        layout->addWidget(list);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
        return dialog.exec() == QDialog::Accepted ? list->currentRow() : -1;
    };
}

CMainFrame::~CMainFrame() {
    // The document windows go first, while this window can still hear of it.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(m_pMdiArea, nullptr, this, nullptr);
    // A document window tells of its state as the area deletes it, when the
    // area is no longer one.
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList())
        disconnect(window, nullptr, this, nullptr);
    m_bDestroying = true;
    delete m_pMdiArea;
}

QAction* CMainFrame::AddAction(int id, const QString& text, const QList<QKeySequence>& keys) {
    auto* action = new QAction(text, this);
    action->setData(id);
    action->setShortcuts(keys);
    action->setStatusTip(CCommandTable::Prompt(id));
    const QString tooltip = CCommandTable::Tooltip(id);
    if (!tooltip.isEmpty()) action->setToolTip(tooltip);
    connect(action, &QAction::triggered, this, [this, id] {
        m_router.Execute(id);
        UpdateCommandUI();
    });
    addAction(action);  // its keys work wherever the focus is in this window
    m_actions[id] = action;
    return action;
}

void CMainFrame::CreateActions() {
    using K = QKeySequence;
    AddAction(ID_FILE_NEW, "&New", {K(Qt::CTRL | Qt::Key_N)});
    AddAction(ID_FILE_OPEN, "&Open...\tCtrl+O", {K(Qt::CTRL | Qt::Key_O)});
    AddAction(ID_FILE_OPEN_INSTALLER, "Open &Installer...");
    AddAction(ID_FILE_CLOSE, "&Close");
    AddAction(ID_FILE_SAVE, "&Save", {K(Qt::CTRL | Qt::Key_S)});
    AddAction(ID_FILE_PRINT, "&Print...\tCtrl+P", {K(Qt::CTRL | Qt::Key_P)});
    AddAction(ID_FILE_PRINT_PREVIEW, "Print Pre&view");
    AddAction(ID_FILE_PRINT_SETUP, "P&rint Setup...");
    AddAction(ID_FILE_EXPORT_REPORT, "Export &Report...");
    AddAction(ID_FILE_EXPORT_GRAPH, "Export &Graph...");
    AddAction(ID_APP_EXIT, "E&xit");
    AddAction(ID_EDIT_UNDO, "&Undo\tCtrl+Z",
              {K(Qt::CTRL | Qt::Key_Z), K(Qt::ALT | Qt::Key_Backspace)});
    AddAction(ID_EDIT_CUT, "Cu&t\tCtrl+X",
              {K(Qt::CTRL | Qt::Key_X), K(Qt::SHIFT | Qt::Key_Delete)});
    AddAction(ID_EDIT_COPY, "&Copy\tCtrl+C",
              {K(Qt::CTRL | Qt::Key_C), K(Qt::CTRL | Qt::Key_Insert)});
    AddAction(ID_EDIT_PASTE, "&Paste\tCtrl+V",
              {K(Qt::CTRL | Qt::Key_V), K(Qt::SHIFT | Qt::Key_Insert)});
    AddAction(ID_EDIT_FIND, "&Find...\tCtrl+F", {K(Qt::CTRL | Qt::Key_F)});
    AddAction(ID_EDIT_FIND_NEXT, "Find &Next\tF3", {K(Qt::Key_F3)});
    AddAction(ID_EDIT_FIND_PREVIOUS, "Find Pre&vious\tShift+F3", {K(Qt::SHIFT | Qt::Key_F3)});
    AddAction(ID_VIEW_MODULE_LIST, "&Module List")->setCheckable(true);
    AddAction(ID_VIEW_PROPORTIONAL_PANES, "&Proportional Panes")->setCheckable(true);
    AddAction(ID_WINDOW_CASCADE, "&Cascade");
    AddAction(ID_WINDOW_TILE_HORZ, "&Tile");
    AddAction(ID_WINDOW_CLOSE_ALL, "Close &All");
    AddAction(ID_SEARCH_FOLDERS, "&Search Folders...");
    AddAction(ID_TRUST_ROOTS, "&Trust Roots...");
    AddAction(ID_FOLDER_DEPENDS, "Folder Depends");
    AddAction(ID_FOLDER_STABILITY, "Folder Stability");
    AddAction(ID_APP_ABOUT, "&About Ornavue...");
    AddAction(ID_NEXT_PANE, "Next Pane", {K(Qt::Key_F6)});
    AddAction(ID_PREV_PANE, "Previous Pane", {K(Qt::SHIFT | Qt::Key_F6)});
    for (int i = 0; i < kRecentFileCount; ++i) {
        QAction* action = AddAction(ID_FILE_MRU_FILE1 + i, QString());
        action->setVisible(false);
        m_recentActions << action;
    }
    // The document-window keys of an MDI desktop, in no menu: next and
    // previous window. Ctrl+F4 (close) is the document window's own.
    auto windowKey = [this](const QList<QKeySequence>& keys, void (QMdiArea::*slot)()) {
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, m_pMdiArea, slot);
        addAction(action);
    };
    windowKey({K(Qt::CTRL | Qt::Key_F6), K(Qt::CTRL | Qt::Key_Tab)},
              &QMdiArea::activateNextSubWindow);
    windowKey({K(Qt::CTRL | Qt::SHIFT | Qt::Key_F6), K(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
              &QMdiArea::activatePreviousSubWindow);

    m_pRecentPlaceholder = new QAction("Recent File", this);
    m_pRecentPlaceholder->setEnabled(false);
    m_pRecentPlaceholder->setStatusTip(CCommandTable::Prompt(ID_FILE_MRU_FILE1));
}

void CMainFrame::CreateMenus() {
    auto menu = [this](const QString& title, const QList<int>& ids, bool recent) {
        auto* m = new QMenu(title, this);
        for (int id : ids) {
            if (id == 0) {
                m->addSeparator();
            } else if (id == ID_FILE_MRU_FILE1 && recent) {
                m->addAction(m_pRecentPlaceholder);
                for (QAction* a : m_recentActions) m->addAction(a);
            } else {
                m->addAction(Action(id));
            }
        }
        connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
        return m;
    };
    QMenu* file128 = menu("&File",
                          {ID_FILE_OPEN, ID_FILE_OPEN_INSTALLER, 0, ID_FILE_PRINT_SETUP, 0,
                           ID_FILE_MRU_FILE1, 0, ID_APP_EXIT},
                          true);
    QMenu* file129 = menu("&File",
                          {ID_FILE_OPEN, ID_FILE_OPEN_INSTALLER, ID_FILE_CLOSE, 0, ID_FILE_PRINT,
                           ID_FILE_PRINT_PREVIEW, ID_FILE_PRINT_SETUP, 0, ID_FILE_EXPORT_REPORT,
                           ID_FILE_EXPORT_GRAPH, 0, ID_FILE_MRU_FILE1, 0, ID_APP_EXIT},
                          true);
    QMenu* edit128 =
        menu("&Edit", {ID_EDIT_UNDO, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE}, false);
    // A document's menus add their own items after the common ones.
    QMenu* edit129 = menu("&Edit",
                          {ID_EDIT_UNDO, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0,
                           ID_EDIT_FIND, ID_EDIT_FIND_NEXT, ID_EDIT_FIND_PREVIOUS},
                          false);
    QMenu* view = menu("&View", {ID_VIEW_MODULE_LIST, ID_VIEW_PROPORTIONAL_PANES}, false);
    // The open documents follow the three commands; each item's tip is its path.
    m_pWindowMenu =
        menu("&Window", {ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_CLOSE_ALL}, false);
    m_pWindowMenu->setToolTipsVisible(true);
    connect(m_pWindowMenu, &QMenu::aboutToShow, this, &CMainFrame::FillWindowMenu);
    QMenu* advanced128 =
        menu("Advanced Operation",
             {ID_FOLDER_DEPENDS, ID_FOLDER_STABILITY, 0, ID_SEARCH_FOLDERS, ID_TRUST_ROOTS}, false);
    QMenu* advanced129 =
        menu("Advanced Operation",
             {ID_FOLDER_STABILITY, ID_FOLDER_DEPENDS, 0, ID_SEARCH_FOLDERS, ID_TRUST_ROOTS}, false);
    QMenu* help = menu("&Help", {ID_APP_ABOUT}, false);
    m_menus128 = {file128, edit128, advanced128, help};
    m_menus129 = {file129, edit129, view, m_pWindowMenu, advanced129, help};
}

void CMainFrame::FillWindowMenu() {
    for (QAction* item : m_windowItems) {
        m_pWindowMenu->removeAction(item);
        item->deleteLater();
    }
    m_windowItems.clear();
    const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList();
    if (windows.isEmpty()) return;
    m_windowItems << m_pWindowMenu->addSeparator();
    QMdiSubWindow* active = m_pMdiArea->currentSubWindow();
    const auto activate = [this](QMdiSubWindow* window) {
        if (window) m_pMdiArea->setActiveSubWindow(window);
    };
    for (int i = 0; i < windows.size() && i < kWindowsListed; ++i) {
        QMdiSubWindow* window = windows[i];
        // A name with '&' keeps it: the number before it is the item's key.
        QString title = window->windowTitle();
        title.replace('&', "&&");
        QAction* item = m_pWindowMenu->addAction(QString("&%1 %2").arg(i + 1).arg(title));
        item->setCheckable(true);
        item->setChecked(window == active);
        item->setToolTip(window->toolTip());
        item->setStatusTip("Activate this window");
        QPointer<QMdiSubWindow> target(window);
        connect(item, &QAction::triggered, this, [activate, target] { activate(target); });
        m_windowItems << item;
    }
    if (windows.size() <= kWindowsListed) return;
    QAction* more = m_pWindowMenu->addAction("&More Windows...");
    more->setStatusTip("Choose one of all the document windows");
    connect(more, &QAction::triggered, this, [this, activate] {
        const QList<QMdiSubWindow*> all = m_pMdiArea->subWindowList();
        QStringList titles;
        for (QMdiSubWindow* window : all) titles << window->windowTitle();
        const int chosen =
            m_fnChooseWindow(titles, static_cast<int>(all.indexOf(m_pMdiArea->currentSubWindow())));
        if (chosen >= 0 && chosen < all.size()) activate(all[chosen]);
    });
    m_windowItems << more;
}

void CMainFrame::CreateToolBar() {
    m_pToolBar = new QToolBar("Standard", this);
    m_pToolBar->setObjectName("toolbar128");
    m_pToolBar->setIconSize(QSize(16, 15));
    m_pToolBar->setMovable(true);
    m_pToolBar->setFloatable(true);
    m_pToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    const int buttons[] = {ID_FILE_NEW,   ID_FILE_OPEN,
                           ID_FILE_SAVE,  0,
                           ID_EDIT_CUT,   ID_EDIT_COPY,
                           ID_EDIT_PASTE, 0,
                           ID_FILE_PRINT, 0,
                           ID_APP_ABOUT};
    int image = 0;
    for (int id : buttons) {
        if (id == 0) {
            m_pToolBar->addSeparator();
            continue;
        }
        QAction* action = Action(id);
        action->setIcon(CIconFactory::ToolbarImage(image++));
        m_pToolBar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, m_pToolBar);
}

void CMainFrame::CreateStatusBar() {
    m_pMessagePane = new QLabel("Ready");
    statusBar()->addWidget(m_pMessagePane, 1);
    auto indicator = [this](const char* name) {
        auto* label = new QLabel;
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(fontMetrics().horizontalAdvance("SCRL") + 12);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        statusBar()->addPermanentWidget(label);
        return label;
    };
    m_pCap = indicator("CAP");
    m_pNum = indicator("NUM");
    m_pScroll = indicator("SCRL");
    if (CLockIndicator::IsAvailable()) {
        connect(&m_lockTimer, &QTimer::timeout, this, &CMainFrame::UpdateLockIndicators);
        m_lockTimer.start(250);
    }
    UpdateLockIndicators();
}

void CMainFrame::UpdateLockIndicators() {
    const CLockIndicator::State state = CLockIndicator::Read();
    m_pCap->setText(state.m_bCaps ? "CAP" : "");
    m_pNum->setText(state.m_bNum ? "NUM" : "");
    m_pScroll->setText(state.m_bScroll ? "SCRL" : "");
}

QAction* CMainFrame::Action(int id) const {
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

CChildFrame* CMainFrame::ActiveChild() const {
    return qobject_cast<CChildFrame*>(m_pMdiArea->currentSubWindow());
}

CChildFrame* CMainFrame::FindMdiChild(const QString& absolutePath) const {
    // The same file reached through a link, or through "..", is the same file.
    const QString canonical = QFileInfo(absolutePath).canonicalFilePath();
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList()) {
        auto* child = qobject_cast<CChildFrame*>(window);
        if (!child) continue;
        if (child->FilePath() == absolutePath ||
            (!canonical.isEmpty() && child->CanonicalPath() == canonical))
            return child;
    }
    return nullptr;
}

QSize CMainFrame::ChildSize() {
    // A new document window takes most of the document area. Before the main
    // window is first shown the area has no size yet: take the window's less its bars.
    QSize area = m_pMdiArea->viewport()->size();
    if (!isVisible())
        area = size() - QSize(0, menuBar()->sizeHint().height() + m_pToolBar->sizeHint().height() +
                                     statusBar()->sizeHint().height());
    // Never larger than the area itself, however large the scale makes the floor.
    return QSize(std::min(area.width(), std::max(640, area.width() * 9 / 10)),
                 std::min(area.height(), std::max(420, area.height() * 9 / 10)))
        .expandedTo(QSize(1, 1));
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_bShownOnce) return;
    m_bShownOnce = true;
    // The windows opened before the first show were sized by an estimate of
    // the document area: once the area has its size, they are put inside it.
    QTimer::singleShot(0, this, &CMainFrame::FitChildren);
}

void CMainFrame::FitChildren() {
    const QRect area = m_pMdiArea->viewport()->rect();
    if (area.isEmpty()) return;
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList()) {
        if (window->isMaximized() || window->isMinimized()) continue;
        QRect r = window->geometry();
        r.setSize(r.size().boundedTo(area.size()));
        r.moveLeft(std::clamp(r.left(), area.left(), area.right() + 1 - r.width()));
        r.moveTop(std::clamp(r.top(), area.top(), area.bottom() + 1 - r.height()));
        if (r != window->geometry()) window->setGeometry(r);
    }
}

void CMainFrame::AddChild(CChildFrame* frame) {
    const int others = static_cast<int>(m_pMdiArea->subWindowList().size());
    m_pMdiArea->addSubWindow(frame);
    PlaceChild(frame, others);
    connect(frame, &QObject::destroyed, this, [this] {
        if (m_bDestroying) return;
        UpdateMenuBar();
        UpdateTitle();
        UpdateMessagePane();
        UpdateCommandUI();
    });
    connect(frame, &QMdiSubWindow::windowStateChanged, this, [this] { UpdateTitle(); });
    frame->m_fnStatus = [this](const QString& text) {
        m_pMessagePane->setText(text);
        if (m_pFindDlg) m_pFindDlg->SetStatus(text);
    };
    // The module list is shown in each new window once it was shown in one.
    frame->m_fnModuleListShown = [](bool shown) {
        QSettings(CFrameHost::kOrganization, CFrameHost::kApplicationName)
            .setValue("View/ModuleList", shown);
    };
    const QSettings settings(CFrameHost::kOrganization, CFrameHost::kApplicationName);
    // Where the module list stands is kept too: across the whole width, or by the tree.
    frame->Splitter()->m_fnModuleListPlaced = [](CPaneSplitterWnd::ModuleListPlace place) {
        QSettings(CFrameHost::kOrganization, CFrameHost::kApplicationName)
            .setValue("View/ModuleListAcross", place == CPaneSplitterWnd::ModuleListPlace::Across);
    };
    if (settings.value("View/ModuleListAcross").toBool())
        frame->Splitter()->PlaceModuleList(CPaneSplitterWnd::ModuleListPlace::Across);
    if (settings.value("View/ModuleList").toBool()) frame->Splitter()->ShowModuleList(true);
    frame->Splitter()->SetProportional(ProportionalPanes());
    frame->show();
    m_pMdiArea->setActiveSubWindow(frame);
    UpdateMenuBar();
    UpdateTitle();
    UpdateMessagePane();
    UpdateCommandUI();
}

bool CMainFrame::ProportionalPanes() const {
    return QSettings(CFrameHost::kOrganization, CFrameHost::kApplicationName)
        .value("View/ProportionalPanes")
        .toBool();
}

void CMainFrame::SetProportionalPanes(bool on) {
    QSettings(CFrameHost::kOrganization, CFrameHost::kApplicationName)
        .setValue("View/ProportionalPanes", on);
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList())
        if (auto* child = qobject_cast<CChildFrame*>(window))
            child->Splitter()->SetProportional(on);
    UpdateCommandUI();
}

void CMainFrame::PlaceChild(CChildFrame* frame, int others) {
    // Inside the visible document area, so that its bottom edge (and the bar
    // that reveals the property pane) can be reached: each new window one
    // title bar lower and to the right, back at the corner when the next step
    // would leave the area. Before the main window is first shown the area has
    // no size yet, and the area places the window itself.
    if (!m_pMdiArea->isVisible()) return;
    const QRect area = m_pMdiArea->viewport()->rect();
    const QSize size = frame->size().boundedTo(area.size());
    const int step =
        std::max(16, frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame) + 4);
    const int room = std::min(area.width() - size.width(), area.height() - size.height());
    const int places = std::max(0, room) / step + 1;
    const int k = others % places;
    frame->setGeometry(QRect(area.topLeft() + QPoint(k * step, k * step), size));
}

std::vector<CCmdTarget*> CMainFrame::Route() {
    std::vector<CCmdTarget*> route;
    if (CChildFrame* child = ActiveChild()) {
        // The active pane handles no command of its own: the route starts at its document.
        route = {&child->GetDocument(), child, &m_app};
    }
    route.push_back(this);
    route.push_back(&m_app);
    return route;
}

bool CMainFrame::OnCmdMsg(int id, bool execute) {
    if (id == ID_FOLDER_DEPENDS) {
        if (execute) OnFolderDepends();
        return true;
    }
    if (id == ID_FOLDER_STABILITY) {
        if (execute) m_app.MessageBox(this, "Available by V1.0");
        return true;
    }
    if ((id == ID_WINDOW_CASCADE || id == ID_WINDOW_TILE_HORZ || id == ID_WINDOW_CLOSE_ALL) &&
        ActiveChild()) {
        if (!execute) return true;
        if (id == ID_WINDOW_CASCADE) m_pMdiArea->cascadeSubWindows();
        if (id == ID_WINDOW_TILE_HORZ) m_pMdiArea->tileSubWindows();
        if (id == ID_WINDOW_CLOSE_ALL) m_pMdiArea->closeAllSubWindows();
        return true;
    }
    if (id == ID_VIEW_PROPORTIONAL_PANES && ActiveChild()) {
        if (execute) SetProportionalPanes(!ProportionalPanes());
        return true;
    }
    if ((id == ID_FILE_EXPORT_REPORT || id == ID_FILE_EXPORT_GRAPH) && ActiveChild() &&
        !ActiveChild()->GetDocument().m_strFilePath.empty() &&
        ActiveChild()->GetDocument().m_strOpenError.empty()) {
        if (execute) OnExport(id == ID_FILE_EXPORT_GRAPH);
        return true;
    }
    // Find, and Find Next or Previous before there is a search: the dialog.
    if ((id == ID_EDIT_FIND || id == ID_EDIT_FIND_NEXT || id == ID_EDIT_FIND_PREVIOUS) &&
        ActiveChild()) {
        if (execute) OnFind();
        return true;
    }
    return false;
}

void CMainFrame::OnExport(bool graph) {
    CChildFrame* child = ActiveChild();
    if (!child) return;
    CExportDlg dialog(graph ? CExportDlg::Kind::Graph : CExportDlg::Kind::Report, this);
    // What the window shows is what the export holds, unless changed.
    dialog.DelayBox()->setChecked(child->GetDocument().m_bShowDelayLoad);
    if (!m_app.RunExportDlg(dialog)) return;
    const QFileInfo opened(child->FilePath());
    const QString suggested =
        opened.absoluteDir().filePath(opened.completeBaseName() + dialog.Suffix());
    const QString target = m_app.AskSaveFileName(this, suggested, dialog.Filter());
    if (target.isEmpty()) return;

    const CTarvexorDoc& doc = child->GetDocument();
    const CSearchPath searchPath = doc.m_searchPath ? *doc.m_searchPath : m_app.SearchPath();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::ostringstream out;
    CReportWriter::Write(out, doc.m_strFilePath, searchPath, dialog.Options());
    std::string bytes = out.str();
    std::string why;
    const CExportDlg::Format format = dialog.ChosenFormat();
    bool ok = true;
    if (format == CExportDlg::Format::Svg || format == CExportDlg::Format::Png) {
        std::string picture;
        ok = CGraphPicture::Render(bytes, format == CExportDlg::Format::Svg ? "svg" : "png",
                                   picture, why);
        bytes.swap(picture);
    }
    QApplication::restoreOverrideCursor();
    const QString shown =
        QString::fromStdString(CNameText::Escaped(QFile::encodeName(target).toStdString()));
    if (!ok) {
        m_app.MessageBox(this,
                         QString("Cannot draw the graph: %1.").arg(QString::fromStdString(why)),
                         QMessageBox::Warning);
        return;
    }
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.flush()) {
        m_app.MessageBox(
            this, QString("Cannot write the file \"%1\": %2.").arg(shown, file.errorString()),
            QMessageBox::Warning);
        return;
    }
    file.close();
    m_pMessagePane->setText("Exported to " + shown);
}

void CMainFrame::OnFind() {
    if (!m_pFindDlg) {
        m_pFindDlg = new CFindDlg(this);
        m_pFindDlg->m_fnFind = [this](const QString& text, bool substring, bool forward) {
            CChildFrame* child = ActiveChild();
            if (!child) return QString("No document window is open.");
            QApplication::setOverrideCursor(Qt::WaitCursor);  // the graph may still be read
            const QString status = text == m_strLastFind && substring == m_bLastFindSubstring &&
                                           child == m_pLastFindChild && child->HasFindQuery()
                                       ? child->FindAgain(forward)
                                       : child->Find(text, substring, forward);
            QApplication::restoreOverrideCursor();
            m_strLastFind = text;
            m_bLastFindSubstring = substring;
            m_pLastFindChild = child;
            m_pMessagePane->setText(status);
            UpdateCommandUI();
            return status;
        };
    }
    m_pFindDlg->Activate();
}

void CMainFrame::OnFolderDepends() {
    CFolderDependencyDlg* dialog = CFolderDependencyDlg::OpenNew(this);
    dialog->SetSearchPath(m_app.SearchPath());
    dialog->m_fnOpenFile = [this](const QString& path) { m_app.OpenDocumentFile(path); };
}

void CMainFrame::UpdateCommandUI() {
    for (const auto& [id, action] : m_actions) action->setEnabled(m_router.IsEnabled(id));
    CChildFrame* child = ActiveChild();
    Action(ID_VIEW_MODULE_LIST)->setChecked(child && child->Splitter()->IsModuleListShown());
    Action(ID_VIEW_PROPORTIONAL_PANES)->setChecked(ProportionalPanes());
}

void CMainFrame::UpdateMenuBar() {
    const bool documentMenus = ActiveChild() != nullptr;
    if (documentMenus == m_bDocumentMenus && !menuBar()->actions().isEmpty()) return;
    m_bDocumentMenus = documentMenus;
    menuBar()->clear();
    for (QMenu* m : documentMenus ? m_menus129 : m_menus128) menuBar()->addMenu(m);
}

void CMainFrame::UpdateTitle() {
    CChildFrame* child = ActiveChild();
    // A maximised document window adds " - [name]" to this title itself.
    if (child && child->isMaximized())
        setWindowTitle("Ornavue");
    else
        setWindowTitle(child ? "Ornavue - " + child->windowTitle() : QString("Ornavue"));
}

void CMainFrame::UpdateMessagePane() {
    // A document window whose file gave no module says why while it is active.
    CChildFrame* child = ActiveChild();
    const std::string& why = child ? child->GetDocument().m_strOpenError : std::string();
    if (why.empty()) {
        const bool notice = child && child == m_pNoticeChild;
        m_pMessagePane->setText(notice ? m_strNotice : QString("Ready"));
        // A long line runs past the pane: all of it as the tooltip.
        m_pMessagePane->setToolTip(notice ? m_strNotice : QString());
        return;
    }
    m_pMessagePane->setText(child->windowTitle() + ": " + QString::fromStdString(why));
}

void CMainFrame::RefreshRecentFiles(const QStringList& paths) {
    for (int i = 0; i < m_recentActions.size(); ++i) {
        QAction* action = m_recentActions[i];
        action->setVisible(i < paths.size());
        if (i < paths.size())
            action->setText(QString("&%1 %2").arg(i + 1).arg(QString::fromStdString(
                CNameText::Escaped(QFile::encodeName(paths[i]).toStdString()))));
    }
    m_pRecentPlaceholder->setVisible(paths.isEmpty());
    UpdateCommandUI();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) m_app.OpenDocumentFile(url.toLocalFile());
    event->acceptProposedAction();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    QSettings settings(CFrameHost::kOrganization, CFrameHost::kApplicationName);
    settings.setValue("MainWindow/Geometry", saveGeometry());
    settings.setValue("MainWindow/State", saveState());
    QMainWindow::closeEvent(event);
}
