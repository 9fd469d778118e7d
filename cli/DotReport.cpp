#include "DotReport.h"

#include <algorithm>

#include "GraphComponents.h"
#include "NameText.h"

CDotReport::CDotReport(const CModuleGraph& graph) : m_graph(graph) {}

const char* CDotReport::EdgeStyle(CModuleGraph::EdgeKind kind) {
    switch (kind) {
        case CModuleGraph::EdgeKind::LoadTime:
        case CModuleGraph::EdgeKind::Sxs:
            return "solid";
        case CModuleGraph::EdgeKind::DelayLoad:
            return "dashed";
        case CModuleGraph::EdgeKind::Forward:
            return "dotted";
        case CModuleGraph::EdgeKind::Managed:
            return "bold";
        case CModuleGraph::EdgeKind::PInvoke:
            return "tapered";
    }
    return "solid";
}

std::string CDotReport::Escape(const std::string& text) {
    // Escaped keeps UTF-8 and shows controls and bad bytes as \xHH; DOT then
    // needs its own escapes for quotes and backslashes.
    const std::string shown = CNameText::Escaped(text);
    std::string out;
    for (char c : shown) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::vector<bool> CDotReport::ReducedEdges(bool* complete) const {
    const auto& edges = m_graph.Edges();
    std::vector<bool> keep(edges.size(), true);
    if (complete) *complete = true;
    // On the graph of components: an edge into component s is redundant
    // when s is reached from another successor of its importer's component.
    // Successors are searched from the nearest to the source first, so a
    // successor already marked is reached through another.
    const CGraphComponents comps(m_graph, true);
    std::vector<std::vector<size_t>> successors(comps.Count());
    for (size_t e = 0; e < edges.size(); ++e) {
        const size_t from = comps.Of(edges[e].m_nImporter), to = comps.Of(edges[e].m_nSupplier);
        if (from != to) successors[from].push_back(to);
    }
    for (auto& list : successors) {
        std::sort(list.begin(), list.end(), std::greater<>());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    std::vector<size_t> mark(comps.Count(), SIZE_MAX);
    std::vector<size_t> todo;
    size_t steps = 0;
    std::vector<std::vector<size_t>> redundantOf(comps.Count());
    for (size_t c = 0; c < comps.Count(); ++c) {
        if (successors[c].size() < 2) continue;
        for (size_t s : successors[c]) {
            if (mark[s] == c) {
                redundantOf[c].push_back(s);
                continue;
            }
            todo.assign(1, s);
            mark[s] = c;
            while (!todo.empty()) {
                const size_t x = todo.back();
                todo.pop_back();
                for (size_t y : successors[x])
                    if (mark[y] != c) {
                        mark[y] = c;
                        todo.push_back(y);
                    }
                steps += successors[x].size() + 1;
            }
        }
        if (steps > kReduceBudget) {
            // The rest keeps every edge: a bounded answer, said to be partial.
            if (complete) *complete = false;
            break;
        }
    }
    for (size_t e = 0; e < edges.size(); ++e) {
        const size_t from = comps.Of(edges[e].m_nImporter), to = comps.Of(edges[e].m_nSupplier);
        const std::vector<size_t>& gone = redundantOf[from];
        if (from != to && std::find(gone.begin(), gone.end(), to) != gone.end()) keep[e] = false;
    }
    return keep;
}

void CDotReport::Write(std::ostream& out, bool reduce) const {
    const auto& modules = m_graph.Modules();
    const auto& edges = m_graph.Edges();
    out << "digraph dependencies {\n"
           "  node [shape=box, style=filled, fontname=\"sans-serif\", fontsize=10];\n"
           "  edge [arrowsize=0.7];\n";
    for (size_t m = 0; m < modules.size(); ++m) {
        const ModuleInfo& info = modules[m].m_info;
        // An API set shows its host on a second line.
        out << "  m" << m << " [label=\"" << Escape(modules[m].m_strKey);
        if (!info.m_strHost.empty()) out << "\\n\u2192 " << Escape(info.m_strHost);
        out << '"';
        switch (m_graph.Status(m)) {
            case kStatusFound:
                out << ", fillcolor=\"#e3f2e1\", color=\"#3c7a3a\"";
                break;
            case kStatusFunctionMissing:
                out << ", fillcolor=\"#fff1c2\", color=\"#b07800\"";
                break;
            case kStatusNotLoadable:
                out << ", shape=octagon, fillcolor=\"#ffd6d6\", color=\"#c00000\"";
                break;
            case kStatusApiSet:
            case kStatusFramework:
                out << ", style=\"filled,dashed\", fillcolor=\"#eeeeee\", color=\"#707070\"";
                break;
        }
        if (m == 0) out << ", penwidth=2";
        out << "];\n";
    }
    bool complete = true;
    const std::vector<bool> keep =
        reduce ? ReducedEdges(&complete) : std::vector<bool>(edges.size(), true);
    if (!complete) out << "  // transitive reduction stopped early: the graph is too large\n";
    for (size_t e = 0; e < edges.size(); ++e) {
        if (!keep[e]) continue;
        const CModuleGraph::Edge& edge = edges[e];
        out << "  m" << edge.m_nImporter << " -> m" << edge.m_nSupplier
            << " [style=" << EdgeStyle(edge.m_eKind);
        if (edge.m_eKind == CModuleGraph::EdgeKind::Forward) out << ", arrowhead=empty";
        const ModuleStatus status = m_graph.EdgeStatus(e);
        if (status == kStatusFunctionMissing || status == kStatusNotLoadable)
            out << ", color=\"#c00000\"";
        out << "];\n";
    }
    out << "}\n";
}
