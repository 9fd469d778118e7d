#pragma once

#include <QTreeWidget>
#include <string>

#include "DependencyNode.h"
#include "ViewBase.h"

class CTarvexorDoc;

/// The top left pane: runs the analysis of the document's file in its initial
/// update, shows the opened module and the modules it imports with an image
/// for each one's status, and announces every selection to the other panes
/// with HINT_MODULE_SELECTED.
class CDependencyTreeView : public QTreeWidget, public CViewBase {
    Q_OBJECT
public:
    /// Item data role holding the item's image index (0 to 3).
    static constexpr int kImageRole = Qt::UserRole + 1;

    explicit CDependencyTreeView(QWidget* parent = nullptr);

    void OnInitialUpdate() override;
    /// The text of the item selected last: an upper-cased module name.
    std::string GetSelectedModule() const { return m_strSelectedModule; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CTarvexorDoc* GetDocument() const;
    void FillTree(const DependencyNode* root);
    void InsertChildren(const DependencyNode& node, QTreeWidgetItem* parent);
    QTreeWidgetItem* InsertItem(const std::string& name, int image, QTreeWidgetItem* parent);
    void OnSelChanged();

    std::string m_strSelectedModule;
};
