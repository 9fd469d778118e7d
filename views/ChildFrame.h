#pragma once

#include <QMdiSubWindow>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/graph/GraphSearch.h"
#include "analysis/search/SearchPath.h"
#include "views/document/CmdTarget.h"
#include "views/document/TarvexorDoc.h"

class CPaneSplitterWnd;

/// The window of one opened module: the four panes of its document, laid out
/// by a CPaneSplitterWnd. The frame owns its document.
class CChildFrame : public QMdiSubWindow, public CCmdTarget {
    Q_OBJECT
public:
    /// Opens path in a new frame of the given size. Returns null, with a
    /// message naming the file and the reason in error, when the file cannot be
    /// opened for reading; then no window exists.
    /// searchPath: where suppliers are searched after the module's folder;
    /// null: this process's current directory and "Path".
    static CChildFrame* Open(const QString& path, const QSize& size, QString* error,
                             QWidget* parent = nullptr, const CSearchPath* searchPath = nullptr);

    ~CChildFrame() override;

    CTarvexorDoc& GetDocument() { return *m_pDocument; }
    const CTarvexorDoc& GetDocument() const { return *m_pDocument; }
    CPaneSplitterWnd* Splitter() const { return m_pSplitter; }
    /// Handles the moves between panes (next and previous pane), Find Next
    /// and Previous once there is a search, and View > Module List.
    bool OnCmdMsg(int id, bool execute) override;
    /// The pane that had the focus last (the tree at first).
    QWidget* ActivePane() const;
    /// The four panes in the order the focus moves through them.
    QList<QWidget*> Panes() const;

    /// Finds query (a module or function name, in any letter case; with
    /// substring any part of one) in the document's whole graph and shows
    /// the first place at or after the current one (forward) or before it:
    /// the tree selects the module, the panes the row. The search is kept
    /// for FindAgain. Returns what happened, for the user: "2 of 5" when
    /// found, else "Cannot find \"zlib\".".
    QString Find(const QString& query, bool substring, bool forward = true);
    /// The next (or previous) place of the last search, round the end.
    QString FindAgain(bool forward);
    bool HasFindQuery() const { return !m_strFindQuery.isEmpty(); }
    /// What a search or command says to the user; set by whoever shows the window.
    std::function<void(const QString&)> m_fnStatus;
    /// Told when View > Module List shows or hides the module list.
    std::function<void(bool)> m_fnModuleListShown;

    /// Resolves the document again with searchPath (null: this process's
    /// current directory and "Path"), keeping the tree's expanded items and
    /// selection where they still exist.
    void Reanalyze(const CSearchPath* searchPath);

    /// The path as opened.
    QString FilePath() const { return QString::fromStdString(m_pDocument->m_strFilePath); }
    /// The path with every link and "." or ".." resolved, as it was at the open.
    QString CanonicalPath() const { return m_strCanonicalPath; }

private:
    CChildFrame(std::unique_ptr<CTarvexorDoc> doc, QWidget* parent);
    /// searchPath as the document of file searches it: with the MinGW thread
    /// model the program needs, everything it asks worked out.
    static CSearchPath ChosenSearchPath(const std::string& file, const CSearchPath& searchPath);
    void OnCreateClient(const QSize& size);

    std::unique_ptr<CTarvexorDoc> m_pDocument;
    QString m_strCanonicalPath;
    CPaneSplitterWnd* m_pSplitter = nullptr;
    /// Keeps m_nLastPane; cut before the panes are deleted.
    QMetaObject::Connection m_focusChanged;
    int m_nLastPane = 0;
    QString m_strFindQuery;
    bool m_bFindSubstring = false;
    std::vector<CGraphSearch::Hit> m_vecHits;
    int m_nHit = -1;
    QString ShowHit(int index);
};
