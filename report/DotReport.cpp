#include "report/DotReport.h"

#include <algorithm>

#include "analysis/graph/GraphComponents.h"
#include "analysis/text/NameText.h"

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

namespace {

// Shown text (CNameText::Escaped's form) in a DOT string: its quotes and
// backslashes escaped.
std::string DotEscapes(std::string_view shown) {
    std::string out;
    out.reserve(shown.size() + 8);
    for (char c : shown) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A DOT string of escaped text (as Escape gives it), in quoted pieces joined
// by '+': dot refuses a quoted string longer than 16384 bytes. No piece ends
// inside an escape or a UTF-8 sequence.
void WriteQuoted(std::ostream& out, const std::string& escaped) {
    constexpr size_t kPiece = 8192;
    size_t at = 0;
    do {
        size_t end = std::min(escaped.size(), at + kPiece);
        while (end < escaped.size() && (static_cast<unsigned char>(escaped[end]) & 0xC0) == 0x80)
            --end;
        // An odd run of backslashes before the cut would escape the quote.
        size_t slashes = 0;
        while (end - slashes > at && escaped[end - slashes - 1] == '\\') ++slashes;
        if (slashes % 2 != 0) --end;
        if (at > 0) out << " + ";
        out << '"';
        out.write(escaped.data() + at, static_cast<std::streamsize>(end - at));
        out << '"';
        at = end;
    } while (at < escaped.size());
}

}  // namespace

std::string CDotReport::Escape(const std::string& text) {
    // Escaped keeps UTF-8 and shows controls and bad bytes as \xHH; DOT then
    // needs its own escapes for quotes and backslashes.
    return DotEscapes(CNameText::Escaped(text));
}

std::string CDotReport::LabelText(const std::string& text, bool* cut) {
    const std::string shown = CNameText::Escaped(text);
    // Escaped gives well-formed UTF-8: a character starts at each byte that
    // does not continue one.
    std::vector<size_t> starts;
    for (size_t i = 0; i < shown.size(); ++i)
        if ((static_cast<unsigned char>(shown[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (cut) *cut = starts.size() > kMaxLabelChars;
    if (starts.size() <= kMaxLabelChars) return DotEscapes(shown);
    const size_t head = kMaxLabelChars / 2, tail = kMaxLabelChars - head - 1;
    const std::string_view whole(shown);
    return DotEscapes(whole.substr(0, starts[head])) + "\u2026" +
           DotEscapes(whole.substr(starts[starts.size() - tail]));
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
        // An API set shows its host on a second line. A name too long for a
        // label is cut there, and kept whole in the tooltip.
        bool cutName = false, cutHost = false;
        out << "  m" << m << " [label=\"" << LabelText(modules[m].m_strKey, &cutName);
        if (!info.m_strHost.empty()) out << "\\n\u2192 " << LabelText(info.m_strHost, &cutHost);
        out << '"';
        if (cutName || cutHost) {
            std::string whole = Escape(modules[m].m_strKey);
            if (!info.m_strHost.empty()) whole += "\\n\u2192 " + Escape(info.m_strHost);
            out << ", tooltip=";
            WriteQuoted(out, whole);
        }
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
