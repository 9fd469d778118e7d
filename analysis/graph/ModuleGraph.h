#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/assembly/SxsAssembly.h"
#include "analysis/module/ModuleInfo.h"
#include "analysis/pe/ExportTable.h"
#include "analysis/pe/FunctionInfo.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/pe/clr/ClrMetadata.h"
#include "analysis/search/SearchPath.h"

/// Every module one opened module needs, through its imports at every level:
/// each located and read once, with an edge per importer and supplier that
/// holds what the importer imports from it. Modules at every level are
/// searched as the opened module's own suppliers are (its folder first, as
/// the loader searches the program's folder for every DLL of the process) and
/// must be of its kind to load. A CModuleGraphBuilder makes it; once made it
/// does not change, and everything that reports on a program asks it: the
/// status of each module and edge, and the verdict.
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
        /// A row is forwarded to a function that is not there (the first
        /// level keeps such a row found, and says so on it).
        bool m_bForwardMissing = false;
    };

    /// The search path its modules were searched through.
    const CSearchPath& SearchPath() const { return m_searchPath; }
    /// The opened module's folder as it is searched (ending in '/'; see
    /// CSearchPath::ModuleFolderOf).
    const std::string& ProgramFolder() const { return m_strProgramFolder; }
    /// The assembly an Sxs edge's supplier comes from; null for other edges.
    const SxsAssembly* SxsOf(size_t e) const {
        auto it = m_mapEdgeSxs.find(e);
        return it == m_mapEdgeSxs.end() ? nullptr : &it->second;
    }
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
    /// True when the build was stopped before the whole graph was in (see
    /// CModuleGraphBuilder::SetCancel).
    bool Cancelled() const { return m_bCancelled; }
    /// True when module m is loaded when the program starts: reached from the
    /// opened module through load-time edges only.
    bool IsLoadTime(size_t m) const { return m < m_vecLoadTime.size() && m_vecLoadTime[m]; }

    /// The modules, in the order they were met (breadth first). They never
    /// move: a module's export names point into its own export table.
    const std::deque<Module>& Modules() const { return m_vecModules; }
    const std::vector<Edge>& Edges() const { return m_vecEdges; }
    /// Hands the modules and edges over, from a graph that is done with
    /// (for records made from them without copying their rows).
    struct Parts {
        std::deque<Module> m_vecModules;
        std::vector<Edge> m_vecEdges;
    };
    Parts Release() && { return {std::move(m_vecModules), std::move(m_vecEdges)}; }
    /// The edges into module m (those it is the supplier of), in edge order;
    /// none until the graph is built.
    std::span<const size_t> EdgesInto(size_t m) const {
        if (m + 1 >= m_vecIntoStart.size()) return {};
        return std::span<const size_t>(m_vecInto).subspan(
            m_vecIntoStart[m], m_vecIntoStart[m + 1] - m_vecIntoStart[m]);
    }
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
    /// The verdict on the program, the one every report and the window
    /// give: kVerdictAllFound when it starts with all it needs, else
    /// kVerdictSomethingMissing: a supplier it loads at start (through
    /// load-time and forward edges) is not loadable, or lacks a function
    /// imported from it (or forwarded on from it); a module it loads at
    /// start names a side-by-side assembly that is not found; or it is a
    /// .NET program and its run time is missing. Delay-load imports, and what
    /// only they lead to, do not count; nor do API sets and framework
    /// assemblies, which Windows and the run time supply.
    int Verdict() const;
    static constexpr int kVerdictAllFound = 0;
    static constexpr int kVerdictSomethingMissing = 1;
    /// True when edge e counts for the verdict: neither a delay-load edge
    /// nor one out of a module that only delay-load edges reach.
    bool CountsForVerdict(size_t e) const;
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
    friend class CModuleGraphBuilder;
    explicit CModuleGraph(CSearchPath searchPath) : m_searchPath(std::move(searchPath)) {}

    CSearchPath m_searchPath;
    std::string m_strProgramFolder;  // the opened module's folder, as searched
    std::deque<Module> m_vecModules;
    std::vector<Edge> m_vecEdges;
    std::unordered_map<std::string, size_t> m_mapByKey;
    std::vector<bool> m_vecLoadTime;
    std::vector<size_t> m_vecFirstImporter;
    std::vector<size_t> m_vecDepth;      // on the shortest chain; SIZE_MAX: not reached
    std::vector<size_t> m_vecChainHead;  // its chain's module at depth kChainEnd - 1 (or itself)
    std::vector<bool> m_vecFunctionMissing;  // per module: missing on an edge into it
    std::vector<size_t> m_vecIntoStart;      // per module (and one past): where its edges start
    std::vector<size_t> m_vecInto;           // the edges into each module, module by module
    bool m_bCancelled = false;
    std::unordered_map<size_t, SxsAssembly> m_mapEdgeSxs;
    std::unordered_map<size_t, ClrInfo::AssemblyName> m_mapEdgeAssembly;
    std::string m_strOpenError;
};
