#pragma once

#include <QSize>
#include <QSplitter>
#include <functional>
#include <vector>

#include "views/panes/ModuleListView.h"

class CTarvexorDoc;
class CDependencyTreeView;
class CImportListView;
class CExportListView;
class CProperyView;

/// The pane layout of a document window: the tree, import and export panes
/// side by side in a nested splitter on top, the property pane below. The bars
/// can be dragged; the panes are fixed. Each pane keeps its ideal size when the
/// window is resized: the last column and the bottom row take the difference.
/// In proportional mode every column and row takes its share of a resize
/// instead, in proportion to its size when the mode began or a bar was dragged.
class CPaneSplitterWnd : public QSplitter {
    Q_OBJECT
public:
    using ModuleListPlace = CModuleListView::Place;

    explicit CPaneSplitterWnd(QWidget* parent = nullptr);

    /// Creates the four views of doc with the ideal sizes set beforehand.
    void CreatePanes(CTarvexorDoc& doc);

    // Ideal sizes of the tree and import panes; the export pane and the
    // property pane below take what is left.
    QSize m_sizeTree;
    QSize m_sizeImport;

    QSplitter* Nested() const { return m_pNested; }
    /// The module list, below the tree (or beside it, or across the whole
    /// width below the top row) when shown; hidden at first.
    CModuleListView* ModuleList() const { return m_pModuleList; }
    void ShowModuleList(bool show);
    bool IsModuleListShown() const;
    /// Puts the module list in place.
    void PlaceModuleList(ModuleListPlace place);
    ModuleListPlace ModuleListPlacement() const { return m_ePlace; }
    /// Told when the user chooses where the module list stands.
    std::function<void(ModuleListPlace)> m_fnModuleListPlaced;
    /// Proportional mode on or off; off keeps the sizes the panes have now
    /// as their ideal sizes.
    void SetProportional(bool on);
    bool IsProportional() const { return m_bProportional; }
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
    /// Each column's and row's part of the whole, as the panes stand now.
    void TakeShares();
    void TakeRowShares();
    void TakeColumnShares();
    bool IsAcross() const { return m_ePlace == ModuleListPlace::Across && IsModuleListShown(); }

    QSplitter* m_pNested = nullptr;
    QSplitter* m_pTreeColumn = nullptr;  // the tree and the module list
    CModuleListView* m_pModuleList = nullptr;
    CDependencyTreeView* m_pTree = nullptr;
    CImportListView* m_pImport = nullptr;
    CExportListView* m_pExport = nullptr;
    CProperyView* m_pProperty = nullptr;
    // Ideal sizes: what the layout gives a pane whenever there is room for it.
    int m_nTopIdeal = 0;
    int m_nListIdeal = 0;  // the module list across the width
    int m_nTreeIdeal = 0;
    int m_nImportIdeal = 0;
    ModuleListPlace m_ePlace = ModuleListPlace::BelowTree;
    bool m_bProportional = false;
    // Proportional mode: the rows' and the columns' shares; empty until taken.
    std::vector<double> m_vecRowShares;
    std::vector<double> m_vecColumnShares;
};
