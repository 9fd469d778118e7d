/*
 * Groups the modules of a graph into strongly connected components and orders them so that
 * suppliers in other components come before their importers. The constructor walks depth first
 * along the edges that Follows accepts, numbers a component when its walk is finished, then sorts
 * the modules by that number. Follows reads the graph and both flags, so they must be set before
 * the walk begins.
 */
#include "analysis/graph/GraphComponents.h"

#include <algorithm>
#include <cstdint>
#include <utility>

bool CGraphComponents::Follows(size_t e) const {
    switch (m_graph.Edges()[e].m_eKind) {
        case CModuleGraph::EdgeKind::DelayLoad:
            return m_bDelayLoad;
        case CModuleGraph::EdgeKind::Managed:
        case CModuleGraph::EdgeKind::PInvoke:
            return m_bDotNet;
        default:
            return true;
    }
}

CGraphComponents::CGraphComponents(const CModuleGraph& graph, bool delayLoad, bool dotNet)
    : m_graph(graph), m_bDelayLoad(delayLoad), m_bDotNet(dotNet) {
    // Tarjan's algorithm, its calls on a stack of their own.
    const auto& modules = graph.Modules();
    const size_t n = modules.size();
    constexpr size_t kNone = SIZE_MAX;
    std::vector<size_t> index(n, kNone), low(n, 0);
    m_vecComponent.assign(n, kNone);
    std::vector<bool> onStack(n, false);
    std::vector<size_t> stack;
    std::vector<std::pair<size_t, size_t>> calls;  // module, next edge position
    size_t counter = 0;
    auto enter = [&](size_t v) {
        index[v] = low[v] = counter++;
        stack.push_back(v);
        onStack[v] = true;
        calls.emplace_back(v, 0);
    };
    for (size_t root = 0; root < n; ++root) {
        if (index[root] != kNone) continue;
        enter(root);
        while (!calls.empty()) {
            const size_t v = calls.back().first;
            size_t& pos = calls.back().second;
            const std::vector<size_t>& edges = modules[v].m_vecEdges;
            while (pos < edges.size() && !Follows(edges[pos])) ++pos;
            if (pos < edges.size()) {
                // The position moves on before enter is called: enter appends to calls, which may
                // reallocate and leave pos dangling.
                const size_t w = graph.Edges()[edges[pos++]].m_nSupplier;
                if (index[w] == kNone)
                    enter(w);
                else if (onStack[w])
                    low[v] = std::min(low[v], index[w]);
                continue;
            }
            calls.pop_back();
            // A component closes when nothing below v reached an older module still on the stack.
            // With edges 0 to 1, 1 to 2 and 2 to 1, low[2] drops to 1, so 2 stays on the stack; 1
            // then pops both as component 0, and 0 becomes component 1.
            if (low[v] == index[v]) {
                size_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    m_vecComponent[w] = m_nCount;
                } while (w != v);
                ++m_nCount;
            }
            if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[v]);
        }
    }

    // The modules by component: a counting sort.
    std::vector<size_t> start(m_nCount + 1, 0);
    for (size_t c : m_vecComponent) ++start[c + 1];
    // Now start[c] is the first slot of component c: 0, 2, 3 in that example, which gives the
    // order 1, 2, 0.
    for (size_t c = 0; c < m_nCount; ++c) start[c + 1] += start[c];
    m_vecOrder.resize(n);
    for (size_t m = 0; m < n; ++m) m_vecOrder[start[m_vecComponent[m]]++] = m;
}
