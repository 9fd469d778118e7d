#include "analysis/graph/ModuleGraph.h"

#include <algorithm>

#include "analysis/pe/ExportTable.h"
#include "analysis/search/FileProbe.h"
#include "analysis/text/RowFormatter.h"

const char* CModuleGraph::KindName(EdgeKind kind) {
    switch (kind) {
        case EdgeKind::LoadTime:
            return "load";
        case EdgeKind::DelayLoad:
            return "delay";
        case EdgeKind::Forward:
            return "forward";
        case EdgeKind::Managed:
            return "managed";
        case EdgeKind::PInvoke:
            return "pinvoke";
        case EdgeKind::Sxs:
            return "sxs";
    }
    return "load";
}

const ExportEntry* CModuleGraph::CheckPInvokeRow(FunctionInfoArray& rows, size_t i,
                                                 const ExportList& exports, uint16_t flags,
                                                 bool x86) {
    const FunctionInfoArray::Row& row = rows.RowAt(i);
    const std::string name = row.m_eKind == FunctionInfoArray::Row::kText
                                 ? rows.TextRow(row.m_nNumber).m_strFunctionName
                                 : std::string(rows.Text(row.m_nName));
    std::vector<std::string> spellings{name};
    if (!(flags & ClrInfo::kNoMangle)) {
        const uint16_t charset = flags & ClrInfo::kCharSetMask;
        if (charset == ClrInfo::kCharSetUnicode || charset == ClrInfo::kCharSetAuto)
            spellings.insert(spellings.begin(), name + "W");
        else
            spellings.push_back(name + "A");
    }
    const ExportEntry* target = nullptr;
    std::string_view found;
    for (const std::string& spelling : spellings)
        if ((target = exports.ByName(spelling))) {
            found = spelling == name ? std::string_view() : exports.Text(target->m_nName);
            break;
        }
    if (!target && x86 && (flags & ClrInfo::kCallConvMask) != ClrInfo::kCallConvCdecl) {
        // _NAME@N: the names sort so that every decorated form of a name
        // follows "_NAME@" at once.
        const char* texts = exports.m_strTexts.c_str();
        for (const std::string& spelling : spellings) {
            const std::string prefix = "_" + spelling + "@";
            auto it = std::lower_bound(
                exports.m_vecNames.begin(), exports.m_vecNames.end(), prefix,
                [&](const auto& entry, const std::string& p) { return texts + entry.first < p; });
            for (; it != exports.m_vecNames.end(); ++it) {
                const std::string_view text(texts + it->first);
                if (text.rfind(prefix, 0) != 0) break;
                if (text.size() > prefix.size() &&
                    text.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos) {
                    target = &exports.m_vecEntries[it->second];
                    found = text;
                    break;
                }
            }
            if (target) break;
        }
    }
    if (!target) {
        rows.SetMissing(i);
        return nullptr;
    }
    if (!found.empty()) rows.SetResolvedName(i, found);
    return target;
}

const ExportEntry* CModuleGraph::CheckRow(FunctionInfoArray& rows, size_t i,
                                          const ExportList& exports, bool apiSet) {
    // Only the row's kind, number and name are needed: read alone, not as a whole row.
    const FunctionInfoArray::Row::Kind kind = rows.KindAt(i);
    const ExportEntry* target = nullptr;
    if (kind == FunctionInfoArray::Row::kImportByOrdinal) {
        target = exports.ByOrdinal(rows.ImportNumberAt(i));
        if (target && target->m_nName != ExportEntry::kNone)
            rows.SetResolvedName(i, exports.Text(target->m_nName));
    } else if (kind == FunctionInfoArray::Row::kImportByName) {
        target = exports.ByName(rows.Text(rows.NameAt(i)));
    }
    // An API set is resolved by Windows: its imports are not checked.
    if (!target && !apiSet) rows.SetMissing(i);
    return target;
}

ModuleStatus CModuleGraph::Status(size_t m) const {
    const bool missing = m < m_vecFunctionMissing.size() && m_vecFunctionMissing[m];
    return SupplierStatus(m_vecModules.at(m).m_info, !missing);
}

std::vector<size_t> CModuleGraph::ChainTo(size_t m) const {
    std::vector<size_t> chain{m};
    // Each step goes to a module met earlier: the chain ends at the opened module.
    while (chain.back() != 0 && chain.back() < m_vecFirstImporter.size() &&
           m_vecFirstImporter[chain.back()] != SIZE_MAX && chain.size() <= m_vecModules.size())
        chain.push_back(m_vecFirstImporter[chain.back()]);
    return {chain.rbegin(), chain.rend()};
}

std::vector<size_t> CModuleGraph::CutChain(size_t importer, std::optional<size_t> supplier,
                                           size_t& length) const {
    const bool reached = importer < m_vecDepth.size() && m_vecDepth[importer] != SIZE_MAX;
    length = (reached ? m_vecDepth[importer] + 1 : 1) + 1;
    if (!reached || length <= 2 * kChainEnd) {
        std::vector<size_t> chain = ChainTo(importer);
        if (supplier) chain.push_back(*supplier);
        return chain;
    }
    // The head from the module at depth kChainEnd - 1, the tail upwards from
    // the importer: neither walks the whole chain.
    std::vector<size_t> chain = ChainTo(m_vecChainHead[importer]);
    chain.push_back(kChainCut);
    const size_t at = chain.size();
    size_t m = importer;
    for (size_t i = 0; i + 1 < kChainEnd && m != SIZE_MAX; ++i, m = m_vecFirstImporter[m])
        chain.push_back(m);
    std::reverse(chain.begin() + static_cast<std::ptrdiff_t>(at), chain.end());
    if (supplier) chain.push_back(*supplier);
    return chain;
}

ModuleStatus CModuleGraph::EdgeStatus(size_t e) const {
    const Edge& edge = m_vecEdges[e];
    return SupplierStatus(m_vecModules[edge.m_nSupplier].m_info, edge.m_bFound);
}

bool CModuleGraph::CountsForVerdict(size_t e) const {
    // A delay-loaded DLL that is missing does not stop the program from
    // starting; nor does anything only such a DLL needs.
    const Edge& edge = m_vecEdges[e];
    return edge.m_eKind != EdgeKind::DelayLoad && IsLoadTime(edge.m_nImporter);
}

int CModuleGraph::Verdict() const {
    if (!m_vecModules.empty() && !m_vecModules[0].m_info.m_strRuntimeMissing.empty())
        return kVerdictSomethingMissing;
    // Windows refuses to start a program whose activation context names an
    // assembly it cannot find.
    for (size_t m = 0; m < m_vecModules.size(); ++m)
        if (IsLoadTime(m))
            for (const SxsAssembly& a : m_vecModules[m].m_info.m_vecAssemblies)
                if (a.Missing()) return kVerdictSomethingMissing;
    for (size_t e = 0; e < m_vecEdges.size(); ++e) {
        if (!CountsForVerdict(e)) continue;
        const ModuleStatus status = EdgeStatus(e);
        if (status == kStatusApiSet || status == kStatusFramework) continue;
        // Found, but forwarded to a missing function: the loader fails on it.
        if (status != kStatusFound || m_vecEdges[e].m_bForwardMissing)
            return kVerdictSomethingMissing;
    }
    return kVerdictAllFound;
}
