#pragma once

#include <cstddef>
#include <vector>

#include "analysis/graph/ModuleGraph.h"

/// The strongly connected components of a module graph (modules that import
/// each other, directly or not), by the edges asked for. They are numbered
/// sinks first: every edge leads to a component of a lower or equal number.
/// Found without recursion: a graph may be a chain of a hundred thousand modules.
class CGraphComponents {
public:
    /// With delay, delay-load and .NET (managed, P/Invoke) edges count too;
    /// forward and load-time edges always do.
    CGraphComponents(const CModuleGraph& graph, bool delay)
        : CGraphComponents(graph, delay, delay) {}
    /// The same, with delay-load edges (delayLoad) and .NET edges (dotNet)
    /// asked for one by one.
    CGraphComponents(const CModuleGraph& graph, bool delayLoad, bool dotNet);

    /// Whether edge e is one of the edges these components were found by.
    bool Follows(size_t e) const;
    size_t Count() const { return m_nCount; }
    /// Module m's component.
    size_t Of(size_t m) const { return m_vecComponent[m]; }
    /// Every module, by component number (sinks first).
    const std::vector<size_t>& Order() const { return m_vecOrder; }

private:
    const CModuleGraph& m_graph;
    bool m_bDelayLoad;
    bool m_bDotNet;
    size_t m_nCount = 0;
    std::vector<size_t> m_vecComponent;
    std::vector<size_t> m_vecOrder;
};
