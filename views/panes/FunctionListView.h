#pragma once

#include <QTableView>
#include <string>

#include "views/document/ViewBase.h"
#include "views/models/FunctionTableModel.h"

class CTarvexorDoc;
class CSortCycle;
class QMenu;

/// A function pane: five columns, grid lines, whole rows selected, refilled on
/// every selection in the tree. The import and export panes differ only in
/// their lookup, two titles and whether missing rows are red.
class CFunctionListView : public QTableView, public CViewBase {
    Q_OBJECT
public:
    void OnInitialUpdate() override;
    void OnUpdate(CViewBase* sender, uint32_t hint) override;

    const CFunctionTableModel& Model() const { return m_model; }
    /// The selected rows as tab-separated text, a header line first; empty
    /// when no row is selected. The pane's context menu ("Copy") puts it on
    /// the clipboard.
    QString SelectedRowsText() const;

    /// The column titles' context menu: the extra columns to show, "Missing
    /// First" (the import pane), and "File Order". The caller owns it.
    QMenu* HeaderMenu();
    CFunctionTableModel& Model() { return m_model; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    CFunctionListView(const QString& ordinalTitle, const QString& nameTitle, bool colorMissing,
                      QWidget* parent);
    CTarvexorDoc* GetDocument() const;
    /// Copies the module's rows into rows; false when the document does not know it.
    virtual bool Lookup(const std::string& name, FunctionInfoArray& rows) = 0;
    /// The row a search found in this pane (in lookup order); -1: none.
    virtual int FoundRow() const = 0;

private:
    CFunctionTableModel m_model;
    CSortCycle* m_pSort = nullptr;
    bool m_bColorMissing;
};
