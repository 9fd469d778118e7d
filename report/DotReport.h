#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "analysis/graph/ModuleGraph.h"

/// The whole dependency graph as Graphviz DOT: a node per module of the
/// graph (its name; an API set with its host), coloured and shaped by its
/// status, and an edge per edge of the graph, styled by its kind. The nodes
/// and edges are those of the JSON's "modules" and "edges", in their order.
/// A name too long for a label is cut there and kept whole in the node's
/// tooltip.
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
    /// text as a label shows it (Escape's form): when it is longer than
    /// kMaxLabelChars characters, its first and last characters around an
    /// ellipsis, kMaxLabelChars in all. Sets *cut when it was cut.
    static std::string LabelText(const std::string& text, bool* cut = nullptr);
    /// Which edges a transitive reduction keeps (true: kept), by edge index.
    std::vector<bool> ReducedEdges(bool* complete = nullptr) const;

    /// How many steps a reduction may take before it keeps the rest of the edges.
    static constexpr size_t kReduceBudget = 50'000'000;
    /// The most characters of a text in a node's label: dot refuses a node
    /// wider than 65535 points and a quoted string longer than 16384 bytes.
    static constexpr size_t kMaxLabelChars = 256;

private:
    const CModuleGraph& m_graph;
};
