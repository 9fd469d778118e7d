/*
 * Searches the module keys, import rows and export rows of a graph for one name and records where
 * each match sits. Find upper-cases the query once, then takes module after module: its key, the
 * rows of the edges into it, its exports. Hits hold indices and not names, so ExportRowOf must be
 * given the graph that the hit came from.
 */
#include "analysis/graph/GraphSearch.h"

#include <unordered_set>

namespace {

// Works on a to z by arithmetic, so other bytes pass unchanged whatever the locale.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

}  // namespace

bool CGraphSearch::Matches(std::string_view name, std::string_view upperQuery, bool substring) {
    // An empty query matches nothing, and the size check keeps the subtraction below from wrapping
    // around.
    if (upperQuery.empty() || name.size() < upperQuery.size()) return false;
    if (!substring && name.size() != upperQuery.size()) return false;
    // Without substring the sizes are equal, so last is 0 and one position is tried. A name of 10
    // characters and a query of 3 give positions 0 to 7.
    const size_t last = name.size() - upperQuery.size();
    for (size_t at = 0; at <= last; ++at) {
        size_t i = 0;
        while (i < upperQuery.size() && Upper(name[at + i]) == upperQuery[i]) ++i;
        if (i == upperQuery.size()) return true;
    }
    return false;
}

std::string_view CGraphSearch::RowName(const FunctionInfoArray& rows, size_t i) {
    const FunctionInfoArray::Row& row = rows.RowAt(i);
    switch (row.m_eKind) {
        case FunctionInfoArray::Row::kImportByName:
        case FunctionInfoArray::Row::kImportByOrdinal:
        case FunctionInfoArray::Row::kExportNamed:
            // A row without a name gives an empty view, which Matches rejects because it is
            // shorter than the query.
            return row.m_nName == FunctionInfoArray::kNone
                       ? std::string_view()
                       : std::string_view(rows.Text(row.m_nName));
        case FunctionInfoArray::Row::kExportUnnamed:
            return {};
        case FunctionInfoArray::Row::kText:
            return rows.TextRow(row.m_nNumber).m_strFunctionName;
    }
    return {};
}

std::vector<CGraphSearch::Hit> CGraphSearch::Find(const CModuleGraph& graph, std::string_view query,
                                                  bool substring) {
    std::vector<Hit> hits;
    const std::string upper = UpperCased(query);
    if (upper.empty()) return hits;
    const auto& modules = graph.Modules();
    const auto& edges = graph.Edges();

    std::unordered_set<std::string> imported;  // names matched on a module's imports
    auto add = [&](const Hit& hit) {
        // False tells the caller that the hit was not kept, and Find then returns what it has.
        if (hits.size() >= kMaxHits) return false;
        hits.push_back(hit);
        return true;
    };
    for (size_t m = 0; m < modules.size(); ++m) {
        if (Matches(modules[m].m_strKey, upper, substring) &&
            !add(Hit{Hit::Kind::Module, m, SIZE_MAX, SIZE_MAX}))
            return hits;
        // The set holds for one module: the same function name found at another supplier is a hit
        // of its own.
        imported.clear();
        for (size_t e : graph.EdgesInto(m)) {
            const FunctionInfoArray& rows = edges[e].m_arrRows;
            for (size_t i = 0; i < rows.size(); ++i) {
                const std::string_view name = RowName(rows, i);
                if (!Matches(name, upper, substring)) continue;
                imported.emplace(name);
                if (!add(Hit{Hit::Kind::Import, m, e, i})) return hits;
            }
        }
        const FunctionInfoArray& exports = modules[m].m_info.m_arrExports;
        for (size_t i = 0; i < exports.size(); ++i) {
            const std::string_view name = RowName(exports, i);
            // The set compares exact spelling, so an export is left out when an import row of this
            // module matched under the same name, but kept when the two differ in case.
            if (!Matches(name, upper, substring) || imported.count(std::string(name))) continue;
            if (!add(Hit{Hit::Kind::Export, m, SIZE_MAX, i})) return hits;
        }
    }
    return hits;
}

std::optional<size_t> CGraphSearch::ExportRowOf(const CModuleGraph& graph, const Hit& hit) {
    if (hit.m_eKind == Hit::Kind::Export) return hit.m_nRow;
    if (hit.m_eKind != Hit::Kind::Import) return std::nullopt;
    const FunctionInfoArray& rows = graph.Edges().at(hit.m_nEdge).m_arrRows;
    const FunctionInfoArray& exports = graph.Modules().at(hit.m_nModule).m_info.m_arrExports;
    // A missing import has no export to lead to.
    if (rows.IsMissing(hit.m_nRow)) return std::nullopt;
    const FunctionInfoArray::Row& row = rows.RowAt(hit.m_nRow);
    for (size_t i = 0; i < exports.size(); ++i) {
        const FunctionInfoArray::Row& e = exports.RowAt(i);
        // An import by ordinal is paired by number, as it may have no name. Others are paired by
        // name, and here letter case counts, unlike in the search.
        if (row.m_eKind == FunctionInfoArray::Row::kImportByOrdinal
                ? e.m_nNumber == row.m_nNumber
                : RowName(exports, i) == RowName(rows, hit.m_nRow))
            return i;
    }
    return std::nullopt;
}
