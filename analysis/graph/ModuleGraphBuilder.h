#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/assembly/AssemblyProbe.h"
#include "analysis/graph/ModuleGraph.h"
#include "analysis/module/ModuleCache.h"
#include "analysis/search/SearchPath.h"

/// Makes module graphs: each module located and read once, through one
/// module cache (the engine Folder Depends asks too). The options are set
/// first; each Build makes a new graph from nothing.
class CModuleGraphBuilder {
public:
    using Module = CModuleGraph::Module;
    using Edge = CModuleGraph::Edge;
    using EdgeKind = CModuleGraph::EdgeKind;

    /// Searches suppliers in the opened module's folder, then in searchPath.
    explicit CModuleGraphBuilder(CSearchPath searchPath);
    CModuleGraphBuilder(const CModuleGraphBuilder&) = delete;
    CModuleGraphBuilder& operator=(const CModuleGraphBuilder&) = delete;
    const CSearchPath& SearchPath() const { return m_searchPath; }

    /// Resolves each module's manifest's dependent assemblies with resolver.
    /// A module that an assembly supplies is noted so (its m_optSxs); with
    /// take, it is also taken from the assembly, as the loader takes it, and
    /// not searched for (its load-time edge is then of kind Sxs). The first
    /// level never takes it: the one-level view keeps the search's module.
    void SetSideBySide(SxsResolver resolver, bool take) {
        m_fnSxs = std::move(resolver);
        m_bTakeSxs = take;
    }
    /// Whether a .NET assembly's references are edges too: the assemblies it
    /// references (Managed, located as the run time probes for them) and the
    /// DLLs its P/Invoke declarations name (PInvoke, located as any DLL, each
    /// function checked as the run time binds it). Off by default.
    void SetManaged(bool managed) { m_bManaged = managed; }
    /// The opened module's file, open already: a build reads it through this
    /// view instead of opening it again (the view must outlive the builds).
    void SetOpenedImage(const CImageView* image) { m_pOpened = image; }
    /// Whether each module's export rows are made (its m_info.m_arrExports):
    /// a report that shows no export rows does without them. On by default.
    void SetExportRows(bool rows) { m_bExportRows = rows; }

    /// Builds the graph of the module at path. Module 0 is the opened module.
    /// With delay, the delay-load imports of every module are edges too.
    CModuleGraph Build(const std::string& path, bool delay = false) const;
    /// Builds only the first level: the opened module and the modules its
    /// import directory names, with their exports and what the opened module
    /// imports from each; their own imports are not read, nor forwarders
    /// followed; an export table is kept only while its rows are checked.
    /// The one-level analysis is this graph.
    CModuleGraph BuildFirstLevel(const std::string& path) const;
    /// Called once during Build, on its thread, when the first level is in:
    /// the opened module, the modules it imports (each read, with its
    /// exports), its edges with their rows checked and its forwarders
    /// followed (or when the opened module gave no image). The graph is
    /// consistent then; the build goes on when it returns.
    void SetFirstLevelDone(std::function<void(const CModuleGraph&)> done) {
        m_fnFirstLevelDone = std::move(done);
    }
    /// A build stops between modules once *cancel is true (the graph is then
    /// part of the whole, and its Cancelled() says so).
    void SetCancel(const std::atomic<bool>* cancel) { m_pCancel = cancel; }

private:
    static constexpr size_t kChainEnd = CModuleGraph::kChainEnd;
    static constexpr int kMaxForwards = CModuleGraph::kMaxForwards;
    /// A builder with this one's options and nothing built: one Build's.
    CModuleGraphBuilder(const CModuleGraphBuilder& options, bool fresh);
    /// Builds into m_graph.
    void Run(const std::string& path, bool delay, bool firstLevel);

    // What one import descriptor of a module asks for, read when the module
    // is read: its file is closed again at once, however large the graph.
    struct PendingImport {
        std::string m_strName;
        FunctionInfoArray m_rows;  ///< its entries as rows, not checked yet
        EdgeKind m_eKind = EdgeKind::LoadTime;
        std::vector<uint16_t> m_vecPInvokeFlags;        ///< PInvoke: each row's attributes
        std::optional<ClrInfo::AssemblyName> m_optRef;  ///< Managed: the reference
        std::string m_strOtherwise;  ///< PInvoke: the name tried when m_strName is not found
    };
    using Queue = std::vector<std::pair<size_t, std::vector<PendingImport>>>;
    // An imported function that its supplier forwards: the importer's row to
    // mark when the forwarder's target is missing.
    struct Forward {
        size_t m_nModule;             // the module that forwards
        const ExportEntry* m_pEntry;  // its export that forwards (the whole graph)
        std::string m_strForwarder;   // what that export says (the first level)
        size_t m_nEdge;               // the importer's edge and row
        size_t m_nRow;
    };
    /// Adds the forward edges of forwards, loading (and queueing) the
    /// modules they name; marks what they cannot reach.
    void FollowForwards(const std::vector<Forward>& forwards, Queue& queue);
    /// Follows the forwarder of export entry of module from, hop by hop: a
    /// row for each hop on its forward edge, once per forwarding export
    /// however many importers reach it. True when it ends at an export
    /// that is not forwarded (or in an API set).
    bool ResolveForward(size_t from, const ExportEntry* entry, Queue& queue);
    // Each forwarding export met: being followed, reached, or not reached.
    enum class ForwardState : uint8_t { Following, Reached, NotReached };
    std::unordered_map<const ExportEntry*, ForwardState> m_mapForwardStates;
    /// The first level: marks the rows of forwards whose forwarder reaches no
    /// export (the rows keep their status; the modules they pass through are
    /// read, not added to the graph).
    void MarkForwardsMissing(const std::vector<Forward>& forwards);
    /// The first level: the export rows of module m, when they are still to
    /// be made, made now from its table, whose texts they take.
    void MakeRowsLater(size_t m);
    std::unordered_set<size_t> m_setRowsLater;
    /// Marks the importer's row of f as forwarded to a missing function.
    void MarkForwardMissing(const Forward& f);
    /// What a forwarder names: its module and the function (by name or "#N").
    struct ForwarderTarget {
        std::string m_strModule;  ///< with ".DLL" when it had no extension
        ImportLookup m_lookup;    ///< the function, as an import of it
        uint32_t m_nOrdinal = 0;  ///< by ordinal: the number as written
        /// The export of exports that the forwarder names, or null.
        const ExportEntry* In(const ExportList& exports) const;
    };
    static std::optional<ForwarderTarget> ParseForwarder(const std::string& forwarder);
    /// A module a forwarder on the first level leads to, read when it is
    /// needed (not added to the graph).
    struct ForwardModule {
        std::optional<ExportList> m_exports;  ///< when it loads
        bool m_bApiSet = false;               ///< resolved by Windows, not checked
    };
    ForwardModule ForwardTarget(const std::string& name);
    /// What a .NET assembly references, as imports of the kinds Managed and PInvoke.
    static void AddClrImports(const ClrInfo& clr, std::vector<PendingImport>& imports);
    /// The module of a P/Invoke DLL that has a second name to try
    /// (m_strOtherwise): the first of its names that loads, else the module
    /// of its first name.
    size_t PInvokeModuleFor(const PendingImport& pending, Queue& queue, size_t importer);
    /// The module called name: the one met before, or a new one, read and queued.
    /// importer: the module that names it (an API set's host may depend on it).
    size_t ModuleFor(const std::string& name, Queue& queue, size_t importer,
                     const SxsAssembly* sxs = nullptr, const std::string& sxsPath = {});
    /// The assembly of importer's activation context (its own manifest's,
    /// then the program's) that supplies the DLL called name, and its file.
    const SxsAssembly* AssemblyFile(size_t importer, const std::string& name,
                                    std::string& path) const;
    size_t AddModule(const std::string& name, const std::string& key);
    /// The assembly ref names: the one met before, or a new one, probed for,
    /// read and queued.
    size_t AssemblyFor(const ClrInfo::AssemblyName& ref, Queue& queue);
    /// Reads module m's file: its exports, and what it imports. False when it
    /// gave no image. importer: the file name of the module that names it.
    bool Load(size_t m, const std::string& nameOrPath, std::vector<PendingImport>& imports,
              const std::string& importer = {}, bool byPath = false);

    CSearchPath m_searchPath;
    CModuleGraph m_graph;  // the graph being built
    const CImageView* m_pOpened = nullptr;
    std::optional<CModuleCache> m_cache;  // for one Build: each module located and read once
    std::optional<CImageView::Kind> m_wantKind;
    const std::atomic<bool>* m_pCancel = nullptr;
    std::function<void(const CModuleGraph&)> m_fnFirstLevelDone;
    std::unordered_map<std::string, size_t> m_mapForwardEdges;  // "S|F" -> edge

    bool m_bDelay = false;
    bool m_bFirstLevel = false;
    bool m_bExportRows = true;
    bool m_bManaged = false;
    SxsResolver m_fnSxs;
    bool m_bTakeSxs = false;
    std::optional<CAssemblyProbe> m_assemblyProbe;  // for one Build
};
