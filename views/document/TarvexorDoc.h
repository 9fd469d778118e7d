#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "analysis/graph/MissingBelow.h"
#include "analysis/graph/ModuleGraph.h"
#include "analysis/module/DependencyTree.h"
#include "analysis/module/ModuleInfo.h"
#include "analysis/search/SearchPath.h"
#include "views/document/CmdTarget.h"
#include "views/document/DocumentBase.h"
#include "views/document/PaintingWait.h"

/// One opened module file and its one dependency graph. It records the path
/// when opened; the tree view's first update starts the graph's build and
/// waits for its first level, whose one-level records answer the panes'
/// queries for the opened module's own suppliers; the deeper levels fill in
/// on the build's thread. It never changes the file.
class CTarvexorDoc : public CDocumentBase, public CCmdTarget {
public:
    /// Handles Close and Folder Depends.
    bool OnCmdMsg(int id, bool execute) override;
    /// What Close and Folder Depends do; set by whoever shows the document.
    std::function<void()> m_fnClose;
    /// Opens another file as its own document; set by whoever shows the document.
    std::function<void(const std::string& path)> m_fnOpenFile;
    std::function<void()> m_fnFolderDepends;
    /// The root certificates (a PEM file) Verify Signature checks the
    /// selected module's signatures against; unset or empty: none.
    std::function<std::string()> m_fnTrustFile;

    /// A new document is never made: there is nothing to create.
    bool OnNewDocument() override { return false; }
    /// Records path when it names a regular file that opens for reading;
    /// otherwise false with the reason in error. Nothing is analysed here.
    bool OnOpenDocument(const std::string& path, std::string& error) override;

    /// Forgets the analysis and the graph (a graph being built stops first),
    /// to analyse the file again with searchPath.
    void Reset(std::optional<CSearchPath> searchPath);
    /// Copies the rows of what the opened module imports from name into rows,
    /// and makes name the current module. False (nothing changed) when unknown.
    bool LookupImports(const std::string& name, FunctionInfoArray& rows);
    /// Copies name's export rows into rows, makes name the current module and
    /// sets m_nCurrentStatus. False (nothing changed) when unknown.
    bool LookupExports(const std::string& name, FunctionInfoArray& rows);
    /// The record of module name (an upper-cased file name); null when unknown.
    const ModuleInfo* Find(const std::string& name) const;
    /// The kind of the opened module, from its first-level record; none
    /// when its file gave no image.
    std::optional<CImageView::Kind> OpenedKind() const;
    /// What a module's tree item tells on hovering: why it is not loadable
    /// ("not found", "found PATH but it is a 32-bit x86 image where ..."),
    /// that Windows resolves it (an API set), or where it was found.
    static std::string ToolTipOf(const ModuleInfo& info);
    /// The record of the current module (the last looked up); null when unknown.
    const ModuleInfo* CurrentInfo() const { return m_pCurrentInfo; }
    /// The located path of the current module.
    std::string GetCurrentPath() const { return m_strCurrentPath; }

    std::string m_strFilePath;  ///< as opened; empty until an open succeeds
    /// Why the opened file gave no module ("not a PE image (...)"), in
    /// the words of the command-line report; empty when it did.
    std::string m_strOpenError;
    /// Where the analysis searches suppliers after the module's folder; empty:
    /// this process's current directory and "Path".
    std::optional<CSearchPath> m_searchPath;
    int m_nCurrentStatus = 0;  ///< 1, 2 or 3 after a successful LookupExports
    /// The rows a search found in the selected module's lists (in the order
    /// the lookups give them); -1: none.
    int m_nFoundImportRow = -1;
    int m_nFoundExportRow = -1;
    /// The graph module the module list asks the tree to select.
    int m_nRevealModule = -1;

    ~CTarvexorDoc() override;
    /// Starts building the whole dependency graph of the opened file (with
    /// the same search path, delay-load edges included) on a thread of its
    /// own, once; the window meanwhile shows the first level.
    void StartGraph();
    /// Waits (the windows painted meanwhile, the user's input held) until
    /// the graph's first level is in, then hands over the one-level tree made
    /// from it; its records are the document's from then on (starts the
    /// graph when it was not started).
    DependencyTree TakeFirstLevel();
    /// True once the whole graph is built: Graph() then answers at once.
    bool GraphReady() const { return m_bGraphDone.load(std::memory_order_acquire); }
    /// The whole dependency graph; waits for its build when it is not done
    /// (and starts it when it was not started).
    const CModuleGraph& Graph();
    /// What is missing below each module of the whole graph, through the
    /// edges the tree shows (delay-load and .NET ones as m_bShowDelayLoad and
    /// m_bShowDotNet say now).
    const CMissingBelow& MissingBelow();
    /// The graph edge whose supplier the tree has selected, for a module below
    /// the opened module's own suppliers; -1 otherwise. The lookups then answer
    /// with that edge's rows and that module's exports.
    int m_nSelectedEdge = -1;
    /// The tree shows delay-load imports too; whoever shows the document
    /// keeps the choice (m_fnShowDelayLoadChanged is told of each change).
    bool m_bShowDelayLoad = false;
    std::function<void(bool)> m_fnShowDelayLoadChanged;
    /// The tree shows a .NET assembly's references too (kept the same way).
    bool m_bShowDotNet = false;
    std::function<void(bool)> m_fnShowDotNetChanged;

private:
    std::unique_ptr<CModuleGraph> m_pGraph;  // set by m_graphThread, read once m_bGraphDone
    bool m_bGraphStarted = false;
    std::unique_ptr<CMissingBelow> m_pMissingBelow;
    CMissingBelow::Follow m_missingBelowFollow;  // what m_pMissingBelow was counted along
    void StopGraph();
    std::thread m_graphThread;
    std::atomic<bool> m_bGraphDone{false};
    // The one-level tree and records, made on the build's thread when its
    // first level is in; taken by the main thread once m_bFirstLevelDone.
    DependencyTree m_firstTree;
    ModuleInfoMap m_firstRecords;
    std::string m_strFirstError;
    std::atomic<bool> m_bFirstLevelDone{false};
    CPaintingWait m_firstLevelWait;
    std::atomic<bool> m_bGraphCancel{false};

    ModuleInfoMap m_mapModules;
    std::string m_strCurrentPath;
    const ModuleInfo* m_pCurrentInfo = nullptr;
};
