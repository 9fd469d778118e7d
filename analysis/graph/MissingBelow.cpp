/*
 * Counts, for each module of a graph, the distinct modules and functions missing anywhere below
 * it, and names the nearest ones. The constructor numbers the missing things found by ItemsOf,
 * marks them as bits on the importers' components and passes the bits up from suppliers to
 * importers. Nearest does not use those bits: it walks the graph again from one module. Describe
 * joins the two, taking the total from the counts and the names from the walk.
 */
#include "analysis/graph/MissingBelow.h"

#include <bit>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "analysis/graph/GraphComponents.h"

namespace {

// The name of import row i of rows as an item shows it: its name, or "#N".
std::string RowName(const FunctionInfoArray& rows, size_t i) {
    const FunctionInfoArray::Row& row = rows.RowAt(i);
    if (row.m_eKind == FunctionInfoArray::Row::kImportByName) return rows.Text(row.m_nName);
    // An ordinal import without a known name reads "N/A" here and is shown by its number, such as
    // "#12".
    return rows[i].m_strFunctionName != "N/A" ? rows[i].m_strFunctionName
                                              : "#" + std::to_string(row.m_nNumber);
}

}  // namespace

// Has to accept the same edges as the load components built in the constructor; otherwise Nearest
// would name things that m_nLoad does not count.
bool CMissingBelow::Follows(size_t e) const {
    switch (m_graph.Edges()[e].m_eKind) {
        case CModuleGraph::EdgeKind::DelayLoad:
            return m_follow.m_bDelayLoad;
        case CModuleGraph::EdgeKind::Managed:
        case CModuleGraph::EdgeKind::PInvoke:
            return m_follow.m_bDotNet;
        default:
            return true;
    }
}

void CMissingBelow::ItemsOf(size_t e, std::vector<Item>& out) const {
    const CModuleGraph::Edge& edge = m_graph.Edges()[e];
    const ModuleStatus status = m_graph.EdgeStatus(e);
    // A supplier that does not load is one item with an empty function name, and its rows are not
    // listed besides.
    if (status == kStatusNotLoadable) {
        out.push_back(Item{edge.m_nSupplier, {}, edge.m_nImporter});
        return;
    }
    if (status != kStatusFunctionMissing) return;
    for (size_t i = 0; i < edge.m_arrRows.size(); ++i)
        if (edge.m_arrRows.IsMissing(i))
            out.push_back(Item{edge.m_nSupplier, RowName(edge.m_arrRows, i), edge.m_nImporter});
}

CMissingBelow::CMissingBelow(const CModuleGraph& graph) : CMissingBelow(graph, Follow()) {}

CMissingBelow::CMissingBelow(const CModuleGraph& graph, Follow follow)
    : m_graph(graph), m_follow(follow) {
    const auto& modules = graph.Modules();
    const auto& edges = graph.Edges();
    // Sized before the early return below, so a graph with nothing missing still has a zero count
    // for each module.
    m_vecCounts.assign(modules.size(), Counts{});

    // Number each distinct missing thing; note on which edge it is missing.
    std::unordered_map<std::string, size_t> numbers;
    std::vector<std::pair<size_t, size_t>> missingOn;  // edge, item
    std::vector<Item> items;
    for (size_t e = 0; e < edges.size(); ++e) {
        items.clear();
        ItemsOf(e, items);
        for (const Item& item : items) {
            // The importer is left out of the key, so a thing missing for several importers gets
            // one number. Module 3 itself is "3", its function inflate "3|inflate".
            std::string key = std::to_string(item.m_nModule);
            if (!item.m_strFunction.empty()) key += '|' + item.m_strFunction;
            // For a key already there, emplace changes nothing and returns the existing entry, so
            // numbers run from 0 without gaps.
            const size_t number = numbers.emplace(std::move(key), numbers.size()).first->second;
            missingOn.emplace_back(e, number);
        }
    }
    if (numbers.empty()) return;

    // The second set follows every kind of edge, so what a module reaches by load is also among
    // what it reaches by all.
    const CGraphComponents load(graph, follow.m_bDelayLoad, follow.m_bDotNet), all(graph, true);

    // Sixty-four missing things at a time, a bit each: each component's
    // bits are its own and those of the components it leads to, which come
    // before it in the order.
    auto propagate = [&](std::vector<uint64_t>& mask, const CGraphComponents& comps) {
        for (size_t m : comps.Order())
            for (size_t e : modules[m].m_vecEdges)
                if (comps.Follows(e)) {
                    const size_t s = comps.Of(edges[e].m_nSupplier);
                    // Modules of one component share a mask, so an edge inside it has nothing to
                    // pass on.
                    if (s != comps.Of(m)) mask[comps.Of(m)] |= mask[s];
                }
    };
    std::vector<uint64_t> loadMask, allMask;
    for (size_t first = 0; first < numbers.size(); first += 64) {
        loadMask.assign(load.Count(), 0);
        allMask.assign(all.Count(), 0);
        for (const auto& [e, number] : missingOn) {
            // Each round handles its own 64 numbers: item 70 is skipped in the first and becomes
            // bit 6 in the second, where first is 64.
            if (number < first || number >= first + 64) continue;
            const uint64_t bit = uint64_t{1} << (number - first);
            // The bit goes to the importer and not the supplier, which keeps a missing function
            // from counting against the module that lacks it.
            const size_t importer = edges[e].m_nImporter;
            allMask[all.Of(importer)] |= bit;
            if (load.Follows(e)) loadMask[load.Of(importer)] |= bit;
        }
        propagate(loadMask, load);
        propagate(allMask, all);
        for (size_t m = 0; m < modules.size(); ++m) {
            const uint64_t bits = loadMask[load.Of(m)];
            m_vecCounts[m].m_nLoad += static_cast<size_t>(std::popcount(bits));
            // Only bits absent from the load mask count here, so a thing reached both ways is
            // counted once, under m_nLoad.
            m_vecCounts[m].m_nDelay +=
                static_cast<size_t>(std::popcount(allMask[all.Of(m)] & ~bits));
        }
    }
}

std::vector<CMissingBelow::Item> CMissingBelow::Nearest(size_t m, size_t max) const {
    std::vector<Item> found;
    const auto& modules = m_graph.Modules();
    if (m >= modules.size() || max == 0) return found;
    // Each module is queued once, which ends the walk on import cycles.
    std::vector<bool> queued(modules.size(), false);
    std::unordered_set<std::string> seen;
    std::vector<size_t> queue{m};
    queued[m] = true;
    std::vector<Item> items;
    for (size_t q = 0; q < queue.size() && found.size() < max; ++q) {
        for (size_t e : modules[queue[q]].m_vecEdges) {
            if (!Follows(e)) continue;
            items.clear();
            ItemsOf(e, items);
            for (Item& item : items) {
                std::string key = std::to_string(item.m_nModule) + '|' + item.m_strFunction;
                // The size is tested again because one edge can yield more items than there is
                // room for. A thing met twice keeps the importer it was first met through.
                if (found.size() < max && seen.insert(std::move(key)).second)
                    found.push_back(std::move(item));
            }
            const size_t s = m_graph.Edges()[e].m_nSupplier;
            if (!queued[s]) {
                queued[s] = true;
                queue.push_back(s);
            }
        }
    }
    return found;
}

std::string CMissingBelow::Describe(size_t m) const {
    const Counts counts = Of(m);
    // Things reached only through edges that are not followed give no text, even when m_nDelay is
    // above zero.
    if (counts.m_nLoad == 0) return {};
    const auto& modules = m_graph.Modules();
    std::string text = std::to_string(counts.m_nLoad) + " missing below: ";
    const std::vector<Item> nearest = Nearest(m, 3);
    for (size_t i = 0; i < nearest.size(); ++i) {
        const Item& item = nearest[i];
        if (i > 0) text += ", ";
        text += modules[item.m_nModule].m_strKey;
        if (!item.m_strFunction.empty()) text += '!' + item.m_strFunction;
        // The importer is named only when it is not m itself, so a direct import shows no "via".
        if (item.m_nVia != m) text += " via " + modules[item.m_nVia].m_strKey;
    }
    // With 5 missing and 3 named, the dots stand for the other 2.
    if (counts.m_nLoad > nearest.size()) text += ", ...";
    return text;
}
