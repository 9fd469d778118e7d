#pragma once

#include <QMdiSubWindow>
#include <memory>

#include "CmdTarget.h"
#include "SearchPath.h"
#include "TarvexorDoc.h"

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
    /// Handles the moves between panes (next and previous pane).
    bool OnCmdMsg(int id, bool execute) override;
    /// The pane that had the focus last (the tree at first).
    QWidget* ActivePane() const;
    /// The four panes in the order the focus moves through them.
    QList<QWidget*> Panes() const;

    /// The path as opened.
    QString FilePath() const { return QString::fromStdString(m_pDocument->m_strFilePath); }
    /// The path with every link and "." or ".." resolved, as it was at the open.
    QString CanonicalPath() const { return m_strCanonicalPath; }

private:
    CChildFrame(std::unique_ptr<CTarvexorDoc> doc, QWidget* parent);
    void OnCreateClient(const QSize& size);

    std::unique_ptr<CTarvexorDoc> m_pDocument;
    QString m_strCanonicalPath;
    CPaneSplitterWnd* m_pSplitter = nullptr;
    int m_nLastPane = 0;
};
