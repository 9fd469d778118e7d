#include "views/ChildFrame.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

#include "analysis/graph/MingwChoice.h"
#include "analysis/text/NameText.h"
#include "res/IconFactory.h"
#include "views/PaneSplitterWnd.h"
#include "views/document/CommandIds.h"
#include "views/document/PaintingWait.h"
#include "views/panes/DependencyTreeView.h"
#include "views/panes/ExportListView.h"
#include "views/panes/ImportListView.h"
#include "views/panes/ModuleListView.h"
#include "views/panes/ProperyView.h"

namespace {

// Runs work on a thread of its own and waits for it, painting the windows
// meanwhile (the user's input waits, so nothing else starts).
void RunAside(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    CPaintingWait wait;
    std::thread worker([&] {
        work();
        done.store(true, std::memory_order_release);
        wait.Wake();
    });
    wait.Wait([&] { return done.load(std::memory_order_acquire); });
    worker.join();
}

}  // namespace

CSearchPath CChildFrame::ChosenSearchPath(const std::string& file, const CSearchPath& searchPath) {
    CSearchPath chosen = searchPath;
    // The added folders may ask a compiler driver or a prefix's registry:
    // that is done on another thread, the window meanwhile painted.
    if (searchPath.m_pExtra)
        RunAside([&] {
            // With more than one MinGW thread model, the one the program needs.
            chosen = CMingwChoice::Choose(file, searchPath);
            if (chosen.m_pExtra)
                if (const std::optional<CImageView> image = CImageView::Open(file))
                    chosen.m_pExtra->Prepare(image->GetKind());
        });
    return chosen;
}

CChildFrame* CChildFrame::Open(const QString& path, const QSize& size, QString* error,
                               QWidget* parent, const CSearchPath* searchPath) {
    auto doc = std::make_unique<CTarvexorDoc>();
    if (searchPath)
        doc->m_searchPath = ChosenSearchPath(QFile::encodeName(path).toStdString(), *searchPath);
    std::string why;
    if (!doc->OnOpenDocument(QFile::encodeName(path).toStdString(), why)) {
        if (error)
            *error = QString("Cannot open the file \"%1\": %2.")
                         .arg(QString::fromStdString(
                                  CNameText::Escaped(QFile::encodeName(path).toStdString())),
                              QString::fromStdString(why));
        return nullptr;
    }
    // The graph is read while the window is made.
    doc->StartGraph();
    auto* frame = new CChildFrame(std::move(doc), parent);
    frame->OnCreateClient(size);
    frame->m_pDocument->SendInitialUpdate();
    return frame;
}

CChildFrame::CChildFrame(std::unique_ptr<CTarvexorDoc> doc, QWidget* parent)
    : QMdiSubWindow(parent), m_pDocument(std::move(doc)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(CIconFactory::WindowIcon());
    const QFileInfo info(QString::fromStdString(m_pDocument->m_strFilePath));
    // A file name may hold controls or characters that turn the text.
    setWindowTitle(QString::fromStdString(
        CNameText::Escaped(QFile::encodeName(info.fileName()).toStdString())));
    m_strCanonicalPath = info.canonicalFilePath();
    // Two files of one name in different folders: the full path tells them apart.
    setToolTip(QString::fromStdString(CNameText::Escaped(m_pDocument->m_strFilePath)));
    // Every document window's system menu shows Close on Ctrl+F4. Across the
    // whole main window the key would belong to all of them at once, and so
    // to none; and a key of a menu's own acts only while that menu has the
    // focus. The key is the window's, for the window that has the focus:
    // the menu's entries keep theirs only while the menu is open.
    if (QMenu* menu = systemMenu())
        for (QAction* action : menu->actions())
            if (!action->shortcut().isEmpty()) action->setShortcutContext(Qt::WidgetShortcut);
    auto* closeKey = new QAction(this);
    closeKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    closeKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(closeKey, &QAction::triggered, this, &QMdiSubWindow::close);
    addAction(closeKey);
}

CChildFrame::~CChildFrame() {
    // A pane that has the focus gives it up as it is deleted: the handler
    // would then read panes already gone. It goes first.
    disconnect(m_focusChanged);
    // The views go before the document they belong to.
    delete m_pSplitter;
    m_pSplitter = nullptr;
}

void CChildFrame::OnCreateClient(const QSize& size) {
    const int cx = size.width();
    const int cy = size.height();
    m_pSplitter = new CPaneSplitterWnd(this);
    m_pSplitter->m_sizeTree = QSize(cx / 4, cy * 12 / 10);
    m_pSplitter->m_sizeImport = QSize(cx * 4 / 10, cy);
    setWidget(m_pSplitter);
    resize(size);
    m_pSplitter->CreatePanes(*m_pDocument);
    // The active pane is the one the user last put the focus in.
    m_focusChanged =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            const QList<QWidget*> panes = Panes();
            for (QWidget* w = now; w; w = w->parentWidget())
                if (const auto i = panes.indexOf(w); i >= 0) {
                    m_nLastPane = static_cast<int>(i);
                    return;
                }
        });
}

QList<QWidget*> CChildFrame::Panes() const {
    if (!m_pSplitter) return {};
    QList<QWidget*> panes{m_pSplitter->TreeView(), m_pSplitter->ImportView(),
                          m_pSplitter->ExportView(), m_pSplitter->PropertyView()};
    // The module list, when shown, comes after the tree it stands by.
    if (m_pSplitter->IsModuleListShown()) panes.insert(1, m_pSplitter->ModuleList()->Table());
    return panes;
}

QWidget* CChildFrame::ActivePane() const { return Panes().value(m_nLastPane); }

void CChildFrame::Reanalyze(const CSearchPath* searchPath) {
    CDependencyTreeView* tree = m_pSplitter->TreeView();
    const CDependencyTreeView::State state = tree->SaveState();
    std::optional<CSearchPath> chosen;
    if (searchPath) chosen = ChosenSearchPath(m_pDocument->m_strFilePath, *searchPath);
    m_pDocument->Reset(std::move(chosen));
    m_vecHits.clear();
    m_nHit = -1;
    m_pDocument->UpdateAllViews(nullptr, HINT_DOCUMENT_RESET);
    tree->OnInitialUpdate();
    tree->RestoreState(state);
    // The panes show the selection's rows again.
    if (tree->currentItem()) m_pDocument->UpdateAllViews(tree, HINT_MODULE_SELECTED);
}

QString CChildFrame::Find(const QString& query, bool substring, bool forward) {
    m_strFindQuery = query;
    m_bFindSubstring = substring;
    const std::string text = query.toUtf8().toStdString();
    m_vecHits = CGraphSearch::Find(m_pDocument->Graph(), text, substring);
    m_nHit = -1;
    if (m_vecHits.empty())
        return QString("Cannot find \"%1\".").arg(QString::fromStdString(CNameText::Escaped(text)));
    return ShowHit(forward ? 0 : static_cast<int>(m_vecHits.size()) - 1);
}

QString CChildFrame::FindAgain(bool forward) {
    if (m_strFindQuery.isEmpty()) return {};
    if (m_vecHits.empty()) return Find(m_strFindQuery, m_bFindSubstring, forward);
    const int count = static_cast<int>(m_vecHits.size());
    const int next = m_nHit + (forward ? 1 : -1);
    if (next >= count) return ShowHit(0) + "; passed the end, went on from the start";
    if (next < 0) return ShowHit(count - 1) + "; passed the start, went on from the end";
    return ShowHit(next);
}

QString CChildFrame::ShowHit(int index) {
    m_nHit = index;
    const bool reached = m_pSplitter->TreeView()->Reveal(m_vecHits[static_cast<size_t>(index)]);
    QString status = QString("%1 of %2").arg(index + 1).arg(m_vecHits.size());
    if (m_vecHits.size() == CGraphSearch::kMaxHits) status += " (the first ones found)";
    if (!reached)
        status += QString("; deeper than the tree goes (%1 levels): the deepest item on the way")
                      .arg(CDependencyTreeView::kMaxTreeDepth);
    return status;
}

bool CChildFrame::OnCmdMsg(int id, bool execute) {
    if (id == ID_EDIT_FIND_NEXT || id == ID_EDIT_FIND_PREVIOUS) {
        // Without a search yet, the command goes on to whoever asks for one.
        if (!HasFindQuery()) return false;
        if (execute) {
            const QString status = FindAgain(id == ID_EDIT_FIND_NEXT);
            if (m_fnStatus) m_fnStatus(status);
        }
        return true;
    }
    if (id == ID_VIEW_MODULE_LIST) {
        if (execute) {
            m_pSplitter->ShowModuleList(!m_pSplitter->IsModuleListShown());
            if (m_fnModuleListShown) m_fnModuleListShown(m_pSplitter->IsModuleListShown());
        }
        return true;
    }
    if (id != ID_NEXT_PANE && id != ID_PREV_PANE) return false;
    if (execute) {
        const QList<QWidget*> panes = Panes();
        const int count = static_cast<int>(panes.size());
        const int current = static_cast<int>(panes.indexOf(ActivePane()));
        const int next = (current + (id == ID_NEXT_PANE ? 1 : count - 1)) % count;
        panes[next]->setFocus(Qt::TabFocusReason);
    }
    return true;
}
