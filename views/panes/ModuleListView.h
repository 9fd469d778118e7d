#pragma once

#include <QWidget>

#include "views/document/ViewBase.h"
#include "views/models/ModuleListModel.h"

class CTarvexorDoc;
class CSortCycle;
class QCheckBox;
class QLabel;
class QTableView;

/// The module list pane (View > Module List): every module of the document's
/// whole graph once, with "Only missing" to keep those not found or lacking
/// functions, sortable columns, a double click (or Enter) that selects the
/// module's first place in the tree, and "Copy" in its context menu.
class CModuleListView : public QWidget, public CViewBase {
    Q_OBJECT
public:
    explicit CModuleListView(QWidget* parent = nullptr);

    void OnInitialUpdate() override;
    void OnUpdate(CViewBase* sender, uint32_t hint) override;

    QTableView* Table() const { return m_pTable; }
    QCheckBox* OnlyMissingBox() const { return m_pOnlyMissing; }
    const CModuleListProxy& Proxy() const { return m_proxy; }
    /// The selected rows as tab-separated text, a header line first (as
    /// shown: filtered and sorted); empty when no row is selected.
    QString SelectedRowsText() const;
    /// Asks the tree to select the module of the list's row (as shown).
    void RevealRow(int row);
    /// Where the list stands among the panes.
    enum class Place {
        BelowTree,   ///< in the tree's column, below it
        BesideTree,  ///< in the tree's column, to its right
        Across,      ///< below the top row of panes, across the whole width
    };
    /// The place chosen in the list's menu; told to whoever lays the panes out.
    std::function<void(Place place)> m_fnPlace;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CTarvexorDoc* GetDocument() const;
    void ShowGraph();
    void ContextMenu(const QPoint& at);

    CModuleListModel m_model;
    CModuleListProxy m_proxy;
    QTableView* m_pTable = nullptr;
    QCheckBox* m_pOnlyMissing = nullptr;
    QLabel* m_pState = nullptr;
    CSortCycle* m_pSort = nullptr;
    /// Shows or hides the columns of the modules' mitigations (hidden at first).
    void ShowSecurityColumns(bool show);
    bool m_bSecurityColumns = false;
};
