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
    /// Item data role holding the module's key in the document (QByteArray):
    /// the name's exact bytes, which the label may not keep.
    static constexpr int kKeyRole = Qt::UserRole + 2;

    explicit CDependencyTreeView(QWidget* parent = nullptr);

    void OnInitialUpdate() override;
    /// The key of the item selected last: an upper-cased module name.
    std::string GetSelectedModule() const { return m_strSelectedModule; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    /// Draws the lines that join each item to its parent and its siblings,
    /// then the style's expand button over them.
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;

private:
    CTarvexorDoc* GetDocument() const;
    void FillTree(const DependencyNode* root);
    void InsertChildren(const DependencyNode& node, QTreeWidgetItem* parent);
    QTreeWidgetItem* InsertItem(const std::string& name, int image, QTreeWidgetItem* parent);
    void OnSelChanged();

    std::string m_strSelectedModule;
};
