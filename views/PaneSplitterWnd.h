#pragma once

#include <QSize>
#include <QSplitter>

class CTarvexorDoc;
class CDependencyTreeView;
class CImportListView;
class CExportListView;
class CProperyView;
class CModuleListView;

/// The pane layout of a document window: the tree, import and export panes
/// side by side in a nested splitter on top, the property pane below. The bars
/// can be dragged; the panes are fixed. Each pane keeps its ideal size when the
/// window is resized: the last column and the bottom row take the difference.
class CPaneSplitterWnd : public QSplitter {
    Q_OBJECT
public:
    explicit CPaneSplitterWnd(QWidget* parent = nullptr);

    /// Creates the four views of doc with the ideal sizes set beforehand.
    void CreatePanes(CTarvexorDoc& doc);

    // Ideal sizes of the tree and import panes; the export pane and the
    // property pane below take what is left.
    QSize m_sizeTree;
    QSize m_sizeImport;

    QSplitter* Nested() const { return m_pNested; }
    /// The module list, below the tree (or beside it) when shown; hidden at first.
    CModuleListView* ModuleList() const { return m_pModuleList; }
    void ShowModuleList(bool show);
    bool IsModuleListShown() const;
    /// Puts the module list beside the tree (true) or below it.
    void PlaceModuleList(bool beside);
    CDependencyTreeView* TreeView() const { return m_pTree; }
    CImportListView* ImportView() const { return m_pImport; }
    CExportListView* ExportView() const { return m_pExport; }
    CProperyView* PropertyView() const { return m_pProperty; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RecalcLayout();
    void RecalcNestedLayout();

    QSplitter* m_pNested = nullptr;
    QSplitter* m_pTreeColumn = nullptr;  // the tree and the module list
    CModuleListView* m_pModuleList = nullptr;
    CDependencyTreeView* m_pTree = nullptr;
    CImportListView* m_pImport = nullptr;
    CExportListView* m_pExport = nullptr;
    CProperyView* m_pProperty = nullptr;
    // Ideal sizes: what the layout gives a pane whenever there is room for it.
    int m_nTopIdeal = 0;
    int m_nTreeIdeal = 0;
    int m_nImportIdeal = 0;
};
