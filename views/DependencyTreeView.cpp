/*
 * Fills a tree widget from an analysis of the document's file and passes the user's selection on
 * to the other views. The initial update copies the analyzer's module map into the document before
 * it builds the items, as InsertChildren asks the document about each child to choose its icon. A
 * selection stores the item's label as the module name before the views are told.
 */
#include "DependencyTreeView.h"

#include <QStyledItemDelegate>

#include "DependencyAnalyzer.h"
#include "EditKeys.h"
#include "FunctionInfo.h"
#include "IconFactory.h"
#include "TarvexorDoc.h"

namespace {

// Labels can be edited, but nothing takes the edit: the item keeps its name.
class DiscardEditDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class would write the editor's text into the item, and OnSelChanged would then
    // announce the edited label as a module name.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
};

}  // namespace

CDependencyTreeView::CDependencyTreeView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // The view does not take ownership of a delegate; the parent passed here is what deletes it.
    setItemDelegate(new DiscardEditDelegate(this));
    setIconSize(QSize(16, 16));
    connect(this, &QTreeWidget::itemSelectionChanged, this, &CDependencyTreeView::OnSelChanged);
}

CTarvexorDoc* CDependencyTreeView::GetDocument() const {
    return static_cast<CTarvexorDoc*>(GetDocumentBase());
}

void CDependencyTreeView::OnInitialUpdate() {
    CTarvexorDoc* doc = GetDocument();
    DependencyTree tree;
    if (!doc->m_strFilePath.empty()) {
        CDependencyAnalyzer analyzer;
        tree = analyzer.Analyze(doc->m_strFilePath);
        doc->CopyModuleMap(analyzer.GetModules());
    }
    FillTree(tree.GetRoot());
    // The items hold their own copies of the names, so the nodes can go once the tree is filled.
    tree.Free();
}

// The root node gets no item of its own: its children become the top-level items, with image 0.
void CDependencyTreeView::FillTree(const DependencyNode* root) {
    clear();
    if (!root) return;
    for (const auto& child : root->m_apChildren) {
        QTreeWidgetItem* item = InsertItem(child->m_strName, 0, nullptr);
        InsertChildren(*child, item);
    }
}

void CDependencyTreeView::InsertChildren(const DependencyNode& node, QTreeWidgetItem* parent) {
    CTarvexorDoc* doc = GetDocument();
    for (const auto& child : node.m_apChildren) {
        int status = 2;  // a name the document does not know
        FunctionInfoArray scratch;
        // The status is read right after the lookup, before the recursion below looks up other
        // modules. The exports in scratch are not used.
        if (doc->LookupExports(child->m_strName, scratch)) status = doc->m_nCurrentStatus;
        // Statuses 2 and 3 keep their own image and any other becomes 1, so image 0 stays with the
        // top-level items.
        QTreeWidgetItem* item = InsertItem(child->m_strName,
                                           status == 3   ? 3
                                           : status == 2 ? 2
                                                         : 1,
                                           parent);
        InsertChildren(*child, item);
    }
}

QTreeWidgetItem* CDependencyTreeView::InsertItem(const std::string& name, int image,
                                                 QTreeWidgetItem* parent) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, QString::fromStdString(name));
    item->setIcon(0, CIconFactory::TreeImage(image));
    item->setData(0, kImageRole, image);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

void CDependencyTreeView::OnSelChanged() {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // An emptied selection keeps the last module name and tells no view.
    if (selected.isEmpty()) return;
    m_strSelectedModule = selected.front()->text(0).toStdString();
    GetDocument()->UpdateAllViews(this, HINT_MODULE_SELECTED);
}

void CDependencyTreeView::keyPressEvent(QKeyEvent* event) {
    if (!IgnoreEditCommandKey(event)) QTreeWidget::keyPressEvent(event);
}
