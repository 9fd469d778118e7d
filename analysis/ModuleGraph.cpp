#include "ModuleGraph.h"

#include <cerrno>
#include <cstring>

#include "DependencyAnalyzer.h"
#include "ImportTable.h"
#include "ReadBudget.h"
#include "RowFormatter.h"

CModuleGraph::CModuleGraph(CSearchPath searchPath) : m_searchPath(std::move(searchPath)) {}

size_t CModuleGraph::AddModule(const std::string& name, const std::string& key) {
    const size_t index = m_vecModules.size();
    m_vecModules.push_back(Module{});
    m_vecModules.back().m_strName = name;
    m_vecModules.back().m_strKey = key;
    m_mapByKey.emplace(key, index);
    return index;
}

bool CModuleGraph::Load(size_t m, const std::string& nameOrPath,
                        std::vector<PendingImport>& imports) {
    Module& module = m_vecModules[m];
    std::optional<CModuleLocator::Located> found = m_locator->LocateImage(nameOrPath, m_wantKind);
    if (!found) {
        module.m_info.m_strReason = "not found";
        return false;
    }
    if (found->m_kind) module.m_info.m_nMachine = found->m_kind->m_nMachine;
    module.m_kind = found->m_kind;
    if (!found->m_image) {
        module.m_info.m_strReason = std::move(found->m_strReason);
        return false;
    }
    const CImageView& image = *found->m_image;
    module.m_info.m_strPath = std::move(found->m_strPath);
    module.m_exports = CExportTable::ReadEntries(image, nullptr);
    CRowFormatter::AppendExportRows(module.m_exports, module.m_info.m_arrExports);
    for (const ExportEntry& e : module.m_exports.m_vecEntries)
        if (e.m_nNameIndex >= 0) module.m_setNames.insert(module.m_exports.Text(e.m_nName));

    ReadBudget budget = ReadBudget::ForFile(image.FileSize());
    auto read = [&](std::vector<CImportTable::Descriptor> descriptors, EdgeKind kind) {
        uint32_t count = 1;
        for (CImportTable::Descriptor& d : descriptors) {
            PendingImport pending{std::move(d.m_strName), {}, kind};
            const bool budgetLeft =
                CImportTable::ReadEntries(image, d, pending.m_vecEntries, count, budget);
            imports.push_back(std::move(pending));
            if (!budgetLeft) return;
        }
    };
    read(CImportTable::ReadDescriptors(image, budget), EdgeKind::LoadTime);
    if (m_bDelay) read(CImportTable::ReadDelayDescriptors(image, budget), EdgeKind::DelayLoad);
    return true;
}

void CModuleGraph::Build(const std::string& path, bool delay) {
    m_bDelay = delay;
    m_vecLoadTime.clear();
    m_vecModules.clear();
    m_vecEdges.clear();
    m_mapByKey.clear();
    m_strOpenError.clear();
    m_wantKind.reset();
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    m_locator.emplace(folder, m_searchPath);

    AddModule(name, CDependencyAnalyzer::ModuleKey(name));
    // Breadth-first over the modules: each is read once, when it is first met;
    // the queue grows only by new modules, so a cycle ends where a module was
    // met before, and no count from a file drives it past the files there are.
    std::vector<std::pair<size_t, std::vector<PendingImport>>> queue(1);
    queue[0].first = 0;
    if (path.empty() || !Load(0, path, queue[0].second)) {
        CImageView::OpenResult why;
        if (path.empty() || !CImageView::Open(path, &why)) m_strOpenError = why.Describe();
        if (path.empty()) m_strOpenError = std::strerror(ENOENT);
        return;
    }
    // The opened module's kind: every module of the graph must be of it.
    m_wantKind = m_vecModules[0].m_kind;

    for (size_t q = 0; q < queue.size(); ++q) {
        const size_t importer = queue[q].first;
        const std::vector<PendingImport> imports = std::move(queue[q].second);
        // (supplier, delay-load) -> this importer's edge
        std::unordered_map<size_t, size_t> edgeOf;
        for (const PendingImport& pending : imports) {
            const std::string key = CDependencyAnalyzer::ModuleKey(pending.m_strName);
            auto known = m_mapByKey.find(key);
            size_t supplier;
            if (known != m_mapByKey.end()) {
                supplier = known->second;
            } else {
                supplier = AddModule(pending.m_strName, key);
                std::vector<PendingImport> next;
                // A name from an image is a file name, never a path to follow.
                if (CModuleLocator::IsPlainFileName(pending.m_strName))
                    Load(supplier, pending.m_strName, next);
                else
                    m_vecModules[supplier].m_info.m_strReason =
                        "not searched: the name is not a plain file name";
                queue.emplace_back(supplier, std::move(next));
            }
            // Several descriptors naming one module make one edge of each kind.
            const size_t edgeKey =
                supplier * 2 + (pending.m_eKind == EdgeKind::DelayLoad ? 1u : 0u);
            auto [it, isNew] = edgeOf.emplace(edgeKey, m_vecEdges.size());
            if (isNew) {
                m_vecEdges.push_back(Edge{importer, supplier, pending.m_eKind, {}, true});
                m_vecModules[importer].m_vecEdges.push_back(it->second);
            }
            const Module& s = m_vecModules[supplier];
            Edge& edge = m_vecEdges[it->second];
            for (const ImportLookup& entry : pending.m_vecEntries) {
                bool missing;
                std::string_view resolved;
                if (entry.m_bByOrdinal) {
                    const ExportEntry* target = s.m_exports.ByOrdinal(entry.m_nOrdinal);
                    missing = !target;
                    if (target) resolved = s.m_exports.Text(target->m_nName);
                } else {
                    missing = !s.m_setNames.count(entry.m_strName);
                }
                if (missing) edge.m_bFound = false;
                CRowFormatter::AppendImportRow(entry, missing, edge.m_arrRows, resolved);
            }
        }
    }

    // What the program loads when it starts: reached through load-time edges.
    m_vecLoadTime.assign(m_vecModules.size(), false);
    m_vecLoadTime[0] = true;
    std::vector<size_t> todo{0};
    while (!todo.empty()) {
        const size_t m = todo.back();
        todo.pop_back();
        for (size_t e : m_vecModules[m].m_vecEdges) {
            const Edge& edge = m_vecEdges[e];
            if (edge.m_eKind != EdgeKind::LoadTime || m_vecLoadTime[edge.m_nSupplier]) continue;
            m_vecLoadTime[edge.m_nSupplier] = true;
            todo.push_back(edge.m_nSupplier);
        }
    }
}

ModuleStatus CModuleGraph::EdgeStatus(size_t e) const {
    const Edge& edge = m_vecEdges[e];
    if (m_vecModules[edge.m_nSupplier].m_info.m_strPath.empty()) return kStatusNotLoadable;
    return edge.m_bFound ? kStatusFound : kStatusFunctionMissing;
}
