#pragma once

#include <QPersistentModelIndex>
#include <QTreeWidget>
#include <optional>
#include <string>
#include <unordered_map>

#include "analysis/graph/GraphSearch.h"
#include "analysis/module/DependencyNode.h"
#include "views/document/ViewBase.h"

class CTarvexorDoc;
class QMenu;
class QTimer;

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
    /// Items added from the whole graph: the edge from the parent's module
    /// (int) and the module (its index in the graph).
    static constexpr int kEdgeRole = Qt::UserRole + 3;
    static constexpr int kGraphModuleRole = Qt::UserRole + 4;
    /// True on an item for a delay-load import.
    static constexpr int kDelayRole = Qt::UserRole + 5;
    /// True on an item for a .NET reference (a managed or P/Invoke edge).
    static constexpr int kDotNetRole = Qt::UserRole + 15;
    /// True on an item whose own imports are shown under it.
    static constexpr int kShownRole = Qt::UserRole + 6;
    /// True on an item of a module whose imports "Show All Imports" shows
    /// under another item (marked, "(see above)" or "(see below)" as that item
    /// lies above or below it; a double click goes there).
    static constexpr int kRepeatedRole = Qt::UserRole + 7;
    /// True on an item of a module loaded for forwarded exports (a forward edge).
    static constexpr int kForwardRole = Qt::UserRole + 8;
    /// True on an item at kMaxTreeDepth whose module's imports are not shown.
    static constexpr int kTooDeepRole = Qt::UserRole + 9;
    /// On an item whose module has something missing below it in the whole
    /// graph: how many (int), through load-time and forward edges, and the
    /// delay-load and .NET ones while the tree shows them.
    static constexpr int kMissingBelowRole = Qt::UserRole + 10;
    /// On an item with that mark: its picture without the mark (QIcon).
    static constexpr int kPlainIconRole = Qt::UserRole + 16;
    /// How deep the tree goes (the opened module is at 0): an item there shows
    /// no imports of its own, and says so in its tooltip.
    static constexpr int kMaxTreeDepth = 64;

    explicit CDependencyTreeView(QWidget* parent = nullptr);

    void OnInitialUpdate() override;
    /// Selects the module the module list asks for (HINT_REVEAL_MODULE).
    void OnUpdate(CViewBase* sender, uint32_t hint) override;
    /// The key of the item selected last: an upper-cased module name.
    std::string GetSelectedModule() const { return m_strSelectedModule; }

    /// The item's context menu: "Show Imports", "Show All Imports", "Open
    /// Module", "Copy Name", "Copy Path", and the checkable "Show Delay-Load
    /// Imports" and "Show .NET References". The caller owns it.
    QMenu* ContextMenuFor(QTreeWidgetItem* item);
    /// Adds the module's own imports under item (from the whole graph).
    void ShowImports(QTreeWidgetItem* item);
    /// The same for the whole subtree: each module's imports once, at its
    /// shallowest place (breadth first, ties in tree order); its other
    /// places are marked. item is expanded.
    void ShowAllImports(QTreeWidgetItem* item);
    /// How many parents item has (the opened module's item: 0).
    static int Depth(const QTreeWidgetItem* item);
    /// Selects the item that shows the imports of a marked item's module.
    void GoToExpanded(QTreeWidgetItem* item);
    /// Shows (or hides) the delay-load imports, after the load-time ones,
    /// under the opened module and every module whose imports are shown.
    void SetShowDelayLoad(bool show);
    /// Shows (or hides) a .NET assembly's references, the assemblies it
    /// references and the DLLs it calls through P/Invoke, after the other
    /// imports, and keeps the choice in the document.
    void SetShowDotNet(bool show);
    /// The module's file path, or empty when it was not found.
    std::string PathOf(QTreeWidgetItem* item);

    /// Selects and shows the item of a search hit's module, adding the
    /// imports of each module on its shortest chain from the opened module
    /// as needed (delay-load ones too when the chain passes one); for an
    /// import hit, the item of the edge whose row it is. Then tells the panes
    /// the rows found. False when no item could be reached (deeper than the
    /// tree goes: the deepest item on the way is selected).
    bool Reveal(const CGraphSearch::Hit& hit);
    /// Expands the tree to the first item, in tree order, whose module is not
    /// found or lacks a function (statuses 2 and 3), and selects it, so that
    /// the panes show its rows. The items shown are looked at now; when none
    /// of them is such an item, the modules marked with something missing
    /// below are opened once the whole graph is in, down to the first one.
    /// Nothing is said, and nothing changes, when there is none, or when the
    /// user has selected an item meanwhile.
    void RevealFirstMissing();
    /// What the tree shows, by module keys from the opened module down: the
    /// items whose imports are shown or that are expanded, and the selection.
    struct State {
        std::vector<std::vector<QByteArray>> m_vecShown;  ///< parents before children
        std::vector<std::vector<QByteArray>> m_vecCollapsed;
        std::vector<QByteArray> m_vecSelected;
    };
    State SaveState() const;
    /// Shows again what state showed, where its items still exist (deeper
    /// levels once the whole graph is in).
    void RestoreState(const State& state);
    /// Once the document's whole graph is built: marks each item with
    /// something missing below it, and tells the other panes.
    void OnGraphReady();

    /// Brings the item at index into view both ways: down to its row and
    /// sideways to its label, however deep it lies.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    /// The same for an item (QTreeWidget's own passes scrollTo by).
    void scrollToItem(const QTreeWidgetItem* item, ScrollHint hint = EnsureVisible) {
        scrollTo(indexFromItem(item), hint);
    }

protected:
    void resizeEvent(QResizeEvent* event) override;
    /// An item with something missing below it names the nearest of it in
    /// its tooltip, worked out when the tooltip is asked for.
    bool viewportEvent(QEvent* event) override;
    /// F2 edits the current item's label; every other key cancels an edit
    /// that a click was about to start.
    void keyPressEvent(QKeyEvent* event) override;
    /// A click (press and release) on the label of the item already selected
    /// edits it once the double-click interval has passed with no double
    /// click, key, menu or other click meanwhile.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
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
    /// The graph's index of item's module, if the graph has it.
    std::optional<size_t> GraphModuleOf(QTreeWidgetItem* item);
    /// Adds under item the edges of module m of one kind (delay or not).
    /// The items an edge of a kind makes, each shown on its own choice.
    enum class Items { LoadTime, DelayLoad, DotNet };
    static Items ItemsOf(CModuleGraph::EdgeKind kind);
    void AddEdgeItems(QTreeWidgetItem* item, size_t m, Items items);
    /// Removes every item of items (those marked with role) and, with show,
    /// adds them again under each item whose imports are shown.
    void ReplaceItems(Items items, int role, bool show);
    /// Marks item when its module has something missing below it (by the
    /// edges shown), and takes the mark away when not.
    void MarkMissingBelow(QTreeWidgetItem* item);
    void MarkAllMissingBelow();
    /// ShowImports without setting the marked items' words (for callers that
    /// add many items and set them once).
    void AddImports(QTreeWidgetItem* item);
    /// Marks item as a module whose imports another item shows.
    void MarkRepeated(QTreeWidgetItem* item);
    /// For each module, the item that shows its imports: the first in
    /// breadth-first order that is not marked and has items under it.
    std::unordered_map<size_t, QTreeWidgetItem*> ExpandedItems();
    /// Whether a comes before b in the tree's order (from the top down).
    static bool ComesBefore(const QTreeWidgetItem* a, const QTreeWidgetItem* b);
    /// Gives each marked item's tooltip "(see above)" or "(see below)", as
    /// the item its double click goes to lies now.
    void UpdateRepeatedWords();
    bool m_bAnyRepeated = false;

    std::string m_strSelectedModule;
    QTimer* m_pEditTimer = nullptr;
    QPersistentModelIndex m_pressIndex;  // pressed on while selected
    QPersistentModelIndex m_editIndex;   // to edit when m_pEditTimer ends
    QTimer* m_pGraphPoll = nullptr;
    std::optional<State> m_pendingState;   // restored when the graph is in
    bool m_bRevealMissingPending = false;  // RevealFirstMissing, once the graph is in
    /// The first item of a status 2 or 3 among those shown under item
    /// (item included), in tree order; with open, the imports of a module
    /// with something missing below it are added on the way down, each
    /// module's once.
    QTreeWidgetItem* FirstMissingItem(QTreeWidgetItem* item, bool open);
    void SelectRevealed(QTreeWidgetItem* item);
    /// The column as wide as its widest shown item (at least the pane), so
    /// that a deep item scrolls into view rather than losing its end.
    void FitColumn();
    QTimer* m_pFitColumn = nullptr;
    std::vector<QByteArray> KeysOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemAt(const std::vector<QByteArray>& keys, bool show);
    void ApplyState(const State& state);
};
