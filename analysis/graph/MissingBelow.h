#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/graph/ModuleGraph.h"

/// What is missing somewhere below each module of a graph: the distinct
/// modules that do not load and the distinct functions that their suppliers
/// do not export, reachable from the module through its edges, whether or not
/// a tree shows them. A module whose own status is fine can still hide a
/// missing module four levels down; these counts tell so at every level.
/// A missing function counts for the modules that reach the edge it is
/// missing on, never for the supplier itself or a sibling branch.
class CMissingBelow {
public:
    /// The edges followed besides load-time, forward and side-by-side ones,
    /// as a tree that shows them: delay-load ones, .NET (managed, P/Invoke) ones.
    struct Follow {
        bool m_bDelayLoad = false;
        bool m_bDotNet = false;
    };
    /// Counts for every module of graph (the graph must outlive this).
    explicit CMissingBelow(const CModuleGraph& graph);
    CMissingBelow(const CModuleGraph& graph, Follow follow);

    /// What is missing below one module.
    struct Counts {
        /// Reached through load-time and forward edges (and those follow adds).
        size_t m_nLoad = 0;
        /// Reached only through paths with another edge on them (delay-load, .NET).
        size_t m_nDelay = 0;
    };
    /// The counts of module m (zero for an index the graph does not have).
    Counts Of(size_t m) const { return m < m_vecCounts.size() ? m_vecCounts[m] : Counts{}; }

    /// One thing missing below a module.
    struct Item {
        size_t m_nModule = 0;       ///< the missing module, or the supplier that lacks the function
        std::string m_strFunction;  ///< the function ("#12" by ordinal); empty: the module
        size_t m_nVia = 0;          ///< the importer it is missing for
    };
    /// Up to max of what is missing below module m through the edges
    /// m_nLoad counts, the nearest first (breadth first, in import order).
    std::vector<Item> Nearest(size_t m, size_t max) const;
    /// "3 missing below: ZLIB1.DLL via LIBPNG16.DLL, ZLIB1.DLL!inflate via
    /// APP.EXE, ..." for module m (names as the graph keys them, up to three
    /// named); empty when nothing is missing below it.
    std::string Describe(size_t m) const;

private:
    // The missing things of edge e, as items: the module when it does not
    // load, else each function missing on it.
    void ItemsOf(size_t e, std::vector<Item>& out) const;
    // Whether m_nLoad counts what lies past edge e.
    bool Follows(size_t e) const;

    const CModuleGraph& m_graph;
    Follow m_follow;
    std::vector<Counts> m_vecCounts;
};
