#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/assembly/AssemblyProbe.h"
#include "analysis/module/ModuleCache.h"
#include "analysis/module/ModuleInfo.h"
#include "analysis/pe/ExportTable.h"
#include "analysis/pe/FunctionInfo.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/search/SearchPath.h"

/// Every module one opened module needs, through its imports at every level:
/// each located and read once, with an edge per importer and supplier that
/// holds what the importer imports from it. Modules at every level are
/// searched as the opened module's own suppliers are (its folder first, as
/// the loader searches the program's folder for every DLL of the process) and
/// must be of its kind to load. Modules are located and read through one
/// module cache, the engine Folder Depends asks too.
class CModuleGraph {
public:
    /// One module of the graph.
    struct Module {
        std::string
            m_strName;  ///< as the first importer spells it (the opened module: its file name)
        std::string m_strKey;            ///< upper-cased name
        ModuleInfo m_info;               ///< path, machine, reason, exports (imports stay empty)
        std::vector<size_t> m_vecEdges;  ///< its imports, in import directory order
        ExportList m_exports;            ///< the export table, for the checks of its importers
        std::optional<CImageView::Kind> m_kind;  ///< when its file was read
    };
    /// How a module is loaded for its importer: by the loader, when the
    /// program starts (load time), at first call (delay load), for a
    /// forwarder; by the .NET run time, a referenced assembly (managed) or a
    /// DLL called through P/Invoke.
    /// Sxs: a load-time import that a side-by-side assembly supplies.
    enum class EdgeKind { LoadTime, DelayLoad, Forward, Managed, PInvoke, Sxs };
    /// The kind's name in reports and the index: "load", "delay", "forward",
    /// "managed", "pinvoke", "sxs".
    static const char* KindName(EdgeKind kind);
    /// What one module imports from another.
    struct Edge {
        size_t m_nImporter = 0;
        size_t m_nSupplier = 0;
        EdgeKind m_eKind = EdgeKind::LoadTime;
        FunctionInfoArray m_arrRows;  ///< its import rows, missing ones marked
        bool m_bFound = true;         ///< no row is missing
    };

    /// Searches suppliers in the opened module's folder, then in searchPath.
    explicit CModuleGraph(CSearchPath searchPath);
    const CSearchPath& SearchPath() const { return m_searchPath; }
    /// The opened module's folder as it is searched (ending in '/'; see
    /// CSearchPath::ModuleFolderOf).
    const std::string& ProgramFolder() const { return m_strProgramFolder; }

    /// Resolves each module's manifest's dependent assemblies with resolver.
    /// A module that an assembly supplies is noted so (its m_optSxs); with
    /// take, it is also taken from the assembly, as the loader takes it, and
    /// not searched for (its load-time edge is then of kind Sxs). The first
    /// level never takes it: the one-level view keeps the search's module.
    void SetSideBySide(SxsResolver resolver, bool take) {
        m_fnSxs = std::move(resolver);
        m_bTakeSxs = take;
    }
    /// The assembly an Sxs edge's supplier comes from; null for other edges.
    const SxsAssembly* SxsOf(size_t e) const {
        auto it = m_mapEdgeSxs.find(e);
        return it == m_mapEdgeSxs.end() ? nullptr : &it->second;
    }
    /// Whether a .NET assembly's references are edges too: the assemblies it
    /// references (Managed, located as the run time probes for them) and the
    /// DLLs its P/Invoke declarations name (PInvoke, located as any DLL, each
    /// function checked as the run time binds it). Off by default.
    void SetManaged(bool managed) { m_bManaged = managed; }
    /// The reference a Managed edge stands for; null for other edges.
    const ClrInfo::AssemblyName* AssemblyOf(size_t e) const {
        auto it = m_mapEdgeAssembly.find(e);
        return it == m_mapEdgeAssembly.end() ? nullptr : &it->second;
    }
    /// Checks P/Invoke row i of rows (a row given as texts) against the DLL's
    /// exports as the run time binds it: unless the declaration asks for its
    /// exact spelling, the name with W (Unicode, Auto) or A (ANSI) appended is
    /// tried too, W first for Unicode and after the name for ANSI; for a
    /// 32-bit x86 process and a stdcall function, then the decorated _NAME@N
    /// of each (the size N is not checked: any decorated export of the name
    /// counts). A name found under another spelling gets that export as its
    /// resolved name. Marks the row missing when none is exported.
    static const ExportEntry* CheckPInvokeRow(FunctionInfoArray& rows, size_t i,
                                              const ExportList& exports, uint16_t flags, bool x86);

    /// Whether each module's export rows are made (its m_info.m_arrExports):
    /// a report that shows no export rows does without them. On by default.
    void SetExportRows(bool rows) { m_bExportRows = rows; }

    /// Builds the graph of the module at path. Module 0 is the opened module.
    /// With delay, the delay-load imports of every module are edges too.
    void Build(const std::string& path, bool delay = false);
    /// Builds only the first level: the opened module and the modules its
    /// import directory names, with their exports and what the opened module
    /// imports from each; their own imports are not read, nor forwarders
    /// followed; an export table is kept only while its rows are checked.
    /// The one-level analysis is this graph.
    void BuildFirstLevel(const std::string& path);
    /// The modules from the opened module down to module m, each the first
    /// importer of the next on its shortest chain (breadth first over every
    /// edge, ties in import order); just {m} for a module not reached.
    std::vector<size_t> ChainTo(size_t m) const;
    /// How many modules each end of a cut chain keeps (see CutChain).
    static constexpr size_t kChainEnd = 12;
    /// Where CutChain leaves modules out.
    static constexpr size_t kChainCut = SIZE_MAX;
    /// The chain of what importer lacks from supplier: the shortest chain to
    /// importer (as ChainTo gives it), then supplier. One of more than
    /// 2 * kChainEnd names keeps its first and last kChainEnd, with
    /// kChainCut between them, so that the chains of every module of a
    /// graph together stay linear in it. length gets the whole chain's.
    /// Without a supplier, the chain is cut as if one followed: the caller
    /// names what importer lacks (an assembly, a run time) after it.
    std::vector<size_t> CutChain(size_t importer, std::optional<size_t> supplier,
                                 size_t& length) const;
    /// The importer of module m on its shortest chain; SIZE_MAX for the
    /// opened module or one not reached.
    size_t FirstImporter(size_t m) const {
        return m < m_vecFirstImporter.size() ? m_vecFirstImporter[m] : SIZE_MAX;
    }
    /// Called once during Build, on its thread, when the first level is in:
    /// the opened module, the modules it imports (each read, with its
    /// exports), its edges with their rows checked and its forwarders
    /// followed (or when the opened module gave no image). The graph is
    /// consistent then; the build goes on when it returns.
    void SetFirstLevelDone(std::function<void(const CModuleGraph&)> done) {
        m_fnFirstLevelDone = std::move(done);
    }
    /// A build stops between modules once *cancel is true (the graph is then
    /// part of the whole, and Cancelled() says so).
    void SetCancel(const std::atomic<bool>* cancel) { m_pCancel = cancel; }
    bool Cancelled() const { return m_bCancelled; }
    /// True when module m is loaded when the program starts: reached from the
    /// opened module through load-time edges only.
    bool IsLoadTime(size_t m) const { return m < m_vecLoadTime.size() && m_vecLoadTime[m]; }

    /// The modules, in the order they were met (breadth first). They never
    /// move: a module's export names point into its own export table.
    const std::deque<Module>& Modules() const { return m_vecModules; }
    const std::vector<Edge>& Edges() const { return m_vecEdges; }
    /// Hands the modules and edges over (for records made from them),
    /// leaving the graph empty.
    std::deque<Module> TakeModules() { return std::move(m_vecModules); }
    std::vector<Edge> TakeEdges() { return std::move(m_vecEdges); }
    /// The module of this upper-cased name, if the graph has one.
    std::optional<size_t> Find(const std::string& key) const {
        auto it = m_mapByKey.find(key);
        return it == m_mapByKey.end() ? std::nullopt : std::optional<size_t>(it->second);
    }
    /// The status of the supplier of edge e for its importer: 4 an API set
    /// that Windows resolves, 5 a framework assembly the run time supplies, 3 not loadable,
    /// 2 a function missing on this edge, 1 found.
    ModuleStatus EdgeStatus(size_t e) const;
    /// The status of module m itself, whoever imports it: 4 an API set that
    /// Windows resolves, 5 a framework assembly, 3 not loadable, 2 a function missing on an edge
    /// into it, 1 otherwise (the opened module: 1 when it loads).
    ModuleStatus Status(size_t m) const;
    /// Why the opened module gave no image; empty when it did.
    const std::string& OpenError() const { return m_strOpenError; }

    /// Checks import row i of rows as the loader checks it against its
    /// supplier's exports: a name must be among the export names (exactly),
    /// an ordinal must have a function (the row gets the name it resolves
    /// to); marks it missing when not. An API set's imports are not checked.
    /// Returns the export it resolves to, or null.
    static const ExportEntry* CheckRow(FunctionInfoArray& rows, size_t i, const ExportList& exports,
                                       bool apiSet);

    /// How many forwarders are followed from one export before it counts as
    /// missing: forwarders may point at each other.
    static constexpr int kMaxForwards = 16;

private:
    // What one import descriptor of a module asks for, read when the module
    // is read: its file is closed again at once, however large the graph.
    struct PendingImport {
        std::string m_strName;
        FunctionInfoArray m_rows;  ///< its entries as rows, not checked yet
        EdgeKind m_eKind = EdgeKind::LoadTime;
        std::vector<uint16_t> m_vecPInvokeFlags;        ///< PInvoke: each row's attributes
        std::optional<ClrInfo::AssemblyName> m_optRef;  ///< Managed: the reference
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
    /// What a forwarder names: its module and the function (by name or "#N").
    struct ForwarderTarget {
        std::string m_strModule;  ///< with ".DLL" when it had no extension
        ImportLookup m_lookup;    ///< the function, as an import of it
        uint32_t m_nOrdinal = 0;  ///< by ordinal: the number as written
        /// The export of exports that the forwarder names, or null.
        const ExportEntry* In(const ExportList& exports) const;
    };
    static std::optional<ForwarderTarget> ParseForwarder(const std::string& forwarder);
    /// A module a forwarder on the first level leads to, read once for the
    /// build (not added to the graph).
    struct ForwardModule {
        std::optional<ExportList> m_exports;  ///< when it loads
        bool m_bApiSet = false;               ///< resolved by Windows, not checked
    };
    const ForwardModule& ForwardTarget(const std::string& name);
    std::unordered_map<std::string, ForwardModule> m_mapForwardTargets;
    /// What a .NET assembly references, as imports of the kinds Managed and PInvoke.
    static void AddClrImports(const ClrInfo& clr, std::vector<PendingImport>& imports);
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
    std::string m_strProgramFolder;       // the opened module's folder, as searched
    std::optional<CModuleCache> m_cache;  // for one Build: each module located and read once
    std::optional<CImageView::Kind> m_wantKind;
    std::deque<Module> m_vecModules;
    std::vector<Edge> m_vecEdges;
    std::unordered_map<std::string, size_t> m_mapByKey;
    std::vector<bool> m_vecLoadTime;
    std::vector<size_t> m_vecFirstImporter;
    std::vector<size_t> m_vecDepth;      // on the shortest chain; SIZE_MAX: not reached
    std::vector<size_t> m_vecChainHead;  // its chain's module at depth kChainEnd - 1 (or itself)
    std::vector<bool> m_vecFunctionMissing;  // per module: missing on an edge into it
    const std::atomic<bool>* m_pCancel = nullptr;
    std::function<void(const CModuleGraph&)> m_fnFirstLevelDone;
    bool m_bCancelled = false;
    std::unordered_map<std::string, size_t> m_mapForwardEdges;  // "S|F" -> edge
    void Build(const std::string& path, bool delay, bool firstLevel);

    bool m_bDelay = false;
    bool m_bFirstLevel = false;
    bool m_bExportRows = true;
    bool m_bManaged = false;
    SxsResolver m_fnSxs;
    bool m_bTakeSxs = false;
    std::unordered_map<size_t, SxsAssembly> m_mapEdgeSxs;
    std::optional<CAssemblyProbe> m_assemblyProbe;  // for one Build
    std::unordered_map<size_t, ClrInfo::AssemblyName> m_mapEdgeAssembly;
    std::string m_strOpenError;
};
