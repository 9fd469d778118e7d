#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ModuleGraph.h"

/// The whole dependency graph as Graphviz DOT: a node per module of the
/// graph (its name; an API set with its host), coloured and shaped by its
/// status, and an edge per edge of the graph, styled by its kind. The nodes
/// and edges are those of the JSON's "modules" and "edges", in their order.
class CDotReport {
public:
    explicit CDotReport(const CModuleGraph& graph);

    /// With reduce, an edge between two modules is left out when its supplier
    /// is reached from its importer through other modules too (the
    /// transitive reduction), so that a large graph can be read; edges
    /// within a cycle stay. A graph too large to reduce in bounded time is
    /// written whole from where the budget ran out, and says so in a comment.
    void Write(std::ostream& out, bool reduce = false) const;

    /// How an edge of kind is drawn ("solid", "dashed", "dotted", ...).
    static const char* EdgeStyle(CModuleGraph::EdgeKind kind);
    /// text for a DOT string literal: its quotes and backslashes escaped,
    /// controls and bytes that are not UTF-8 shown as \xHH.
    static std::string Escape(const std::string& text);
    /// Which edges a transitive reduction keeps (true: kept), by edge index.
    std::vector<bool> ReducedEdges(bool* complete = nullptr) const;

    /// How many steps a reduction may take before it keeps the rest of the edges.
    static constexpr size_t kReduceBudget = 50'000'000;

private:
    const CModuleGraph& m_graph;
};
