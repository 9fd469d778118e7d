#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>

#include "app/CommandRouter.h"
#include "views/document/CmdTarget.h"

class CFrameHost;
class CChildFrame;
class CFindDlg;
class QMenu;
class QToolBar;

/// The main window: the document windows in an MDI area, the menus (one set
/// while no document window is active, another while one is), the toolbar,
/// the status bar and the accelerators. Every command goes through the router:
/// the active document, its window and the application, then this window and
/// the application again.
class CMainFrame : public QMainWindow, public CCmdTarget {
    Q_OBJECT
public:
    explicit CMainFrame(CFrameHost& app);
    ~CMainFrame() override;

    /// Folder Depends and Folder Stability ("Available by V1.0").
    bool OnCmdMsg(int id, bool execute) override;

    QMdiArea* MdiArea() const { return m_pMdiArea; }
    /// The document window that is current in the MDI area, or null.
    CChildFrame* ActiveChild() const;
    /// The open document window of path (an absolute path), or of the file it
    /// leads to through links; null when there is none.
    CChildFrame* FindMdiChild(const QString& absolutePath) const;
    /// Adds a new document window and shows it.
    void AddChild(CChildFrame* frame);
    /// The size a new document window gets.
    QSize ChildSize();

    QAction* Action(int id) const;
    QToolBar* ToolBar() const { return m_pToolBar; }
    QLabel* MessagePane() const { return m_pMessagePane; }
    /// A line the status bar shows for child instead of "Ready" (which
    /// Windows system was searched, on a first run).
    void SetNotice(CChildFrame* child, const QString& notice) {
        m_pNoticeChild = child;
        m_strNotice = notice;
        UpdateMessagePane();
    }
    const CCommandRouter& Router() const { return m_router; }

    /// Enables exactly the commands some target on the current route handles.
    void UpdateCommandUI();
    /// Shows the recent-file list in place of "Recent File".
    void RefreshRecentFiles(const QStringList& paths);
    /// View > Proportional Panes, as the settings keep it: every document
    /// window shares a resize among all its panes in proportion.
    bool ProportionalPanes() const;
    void SetProportionalPanes(bool on);
    /// Opens a new Folder Dependency dialog owned by this window.
    void OnFolderDepends();
    /// Shows the Find dialog (one for this window, kept once made).
    void OnFind();
    /// File > Export Report... or Export Graph...: asks what and where, then
    /// writes the active document's report as ornavue-cli would.
    void OnExport(bool graph);
    CFindDlg* FindDialog() const { return m_pFindDlg; }
    /// The Window menu: Cascade, Tile, Close All, then the open documents.
    QMenu* WindowMenu() const { return m_pWindowMenu; }
    /// Documents named in the Window menu; the rest are under "More Windows...".
    static constexpr int kWindowsListed = 9;
    /// Asks which of the document windows to activate ("More Windows..."):
    /// their titles, with the active one's index; -1 when none is chosen.
    /// A list dialog unless replaced.
    std::function<int(const QStringList& titles, int active)> m_fnChooseWindow;

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    QAction* AddAction(int id, const QString& text, const QList<QKeySequence>& keys = {});
    void UpdateMenuBar();
    void UpdateTitle();
    void UpdateMessagePane();
    /// Lists the open documents at the end of the Window menu.
    void FillWindowMenu();
    /// Brings every document window inside the visible document area.
    void FitChildren();

    /// Puts a new document window inside the visible document area; others is
    /// how many windows were there before it.
    void PlaceChild(CChildFrame* frame, int others);
    void UpdateLockIndicators();
    std::vector<CCmdTarget*> Route();

    CFrameHost& m_app;
    CCommandRouter m_router;
    QMdiArea* m_pMdiArea = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QLabel* m_pMessagePane = nullptr;
    CChildFrame* m_pNoticeChild = nullptr;
    QString m_strNotice;
    QLabel* m_pCap = nullptr;
    QLabel* m_pNum = nullptr;
    QLabel* m_pScroll = nullptr;
    QTimer m_lockTimer;
    std::map<int, QAction*> m_actions;
    QList<QAction*> m_recentActions;
    QAction* m_pRecentPlaceholder = nullptr;
    // Menu 128 (no document window) and menu 129 (a document window active).
    QList<QMenu*> m_menus128;
    QList<QMenu*> m_menus129;
    bool m_bDocumentMenus = false;
    QMenu* m_pWindowMenu = nullptr;
    QList<QAction*> m_windowItems;  // the open documents, as last listed
    bool m_bShownOnce = false;
    bool m_bDestroying = false;
    CFindDlg* m_pFindDlg = nullptr;
    // The search the Find dialog made last, and in which window.
    QString m_strLastFind;
    bool m_bLastFindSubstring = false;
    QPointer<CChildFrame> m_pLastFindChild;
};
