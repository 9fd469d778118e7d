#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/graph/ModuleGraph.h"
#include "report/JsonOut.h"

/// The whole dependency graph as ornavue-cli prints it: the tree of every
/// level, the list of every module once, or only what is missing.
class CGraphReport {
public:
    explicit CGraphReport(const CModuleGraph& graph);

    /// How deep the JSON "tree" nests: a node at this depth whose module has
    /// imports of its own carries "deeper": true in place of its children
    /// ("modules" and "edges" still hold the whole graph). Readers of JSON
    /// stop at a few hundred levels. The text tree goes on, indented no
    /// further, each line past this depth beginning with "[depth N]".
    static constexpr size_t kMaxTreeDepth = 64;

    /// Also shows decorated C++ names undecorated, where function names show.
    void SetDemangle(bool demangle) { m_bDemangle = demangle; }
    /// Checks each signed module's digest too (see CAnalysisReport).
    void SetVerifySignatures(bool verify) { m_bVerifySignatures = verify; }
    void SetTrustFile(std::string trustFile) { m_strTrustFile = std::move(trustFile); }

    /// Each module under each importer; a module expanded higher up is shown
    /// again without its imports, marked "(see above)", and one that closes a
    /// cycle is marked "(cycle)".
    void WriteTree(std::ostream& out) const;
    /// Each module once, in the order met: "NAME => PATH", or
    /// "NAME => not found (REASON)".
    void WriteList(std::ostream& out) const;
    /// Only what is missing anywhere: each module that is not found once, by
    /// its shortest chain of importers from the opened module; and for each
    /// importer and supplier that lacks functions for it, the shortest chain
    /// to the importer, then the supplier, with those functions. A chain of
    /// more than 24 modules shows its first and last 12.
    /// With beyondModules, only what is missing that is no module: the .NET
    /// run time and dependent assemblies (what the tree does not show).
    void WriteMissing(std::ostream& out, bool beyondModules = false) const;
    /// The graph as JSON: {"file", "tree", "modules", "edges"} (see --help);
    /// with list, "modules" is in the order met; with missing, only
    /// {"file", "missing"}.
    void WriteJson(std::ostream& out, const std::string& path, bool missingOnly) const;
    /// The JSON on one line, with record's members after "file" (as the
    /// one-level report's).
    void SetJsonRecord(JsonRecord record) { m_fnJsonRecord = std::move(record); }

private:
    /// One edge as the tree walk meets it.
    struct Visit {
        size_t m_nEdge;
        size_t m_nDepth;        ///< 1 for the opened module's own imports
        bool m_bCycle;          ///< its supplier is on the way down to it
        bool m_bSeen;           ///< its supplier is expanded at another place
        bool m_bDeeper;         ///< not descended into: maxDepth was reached
        bool m_bBelow = false;  ///< seen: its expanded place comes later in the tree
    };
    /// Walks the tree from the opened module in its order: enter(visit) for
    /// each edge, descending only where its supplier is expanded: at its
    /// shallowest place, the first of equal depth in tree order (breadth
    /// first), unless that is at maxDepth; elsewhere it is seen (shown above,
    /// or at the same depth before) or closes a cycle. leave() when a
    /// descended supplier's edges end.
    void WalkTree(const std::function<void(const Visit&)>& enter,
                  const std::function<void()>& leave, size_t maxDepth = SIZE_MAX) const;
    /// What one importer lacks from one supplier: the edges on which it is
    /// missing. A module that does not load is one gap, for the importer on
    /// its shortest chain.
    struct Gap {
        size_t m_nImporter;
        size_t m_nModule;        ///< the supplier; SIZE_MAX for an assembly or the run time
        ModuleStatus m_eStatus;  ///< not loadable, or a function missing
        std::vector<size_t> m_vecEdges;
        const SxsAssembly* m_pAssembly = nullptr;  ///< a dependent assembly not found
        bool m_bRuntime = false;                   ///< the .NET run time, not installed
    };
    /// The .NET run time when it is missing; each dependent assembly not
    /// found, once for each module whose manifest names it; each module that
    /// does not load once, and each importer and supplier with functions
    /// missing between them once, in the order of the first edge on which it
    /// is.
    std::vector<Gap> Gaps() const;
    /// Each module's dependent assemblies not listed for a module before it
    /// (module, assembly), in the order of the modules.
    std::vector<std::pair<size_t, const SxsAssembly*>> Assemblies() const;
    /// Whether what gap lacks stops the program from starting.
    bool GapCounts(const Gap& gap) const;
    /// True when edge e is needed for the program to start.
    bool Counts(size_t e) const;
    const CModuleGraph& m_graph;
    bool m_bDemangle = false;
    JsonRecord m_fnJsonRecord;
    bool m_bVerifySignatures = false;
    std::string m_strTrustFile;
};
