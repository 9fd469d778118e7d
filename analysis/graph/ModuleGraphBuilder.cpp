#include "analysis/graph/ModuleGraphBuilder.h"

#include <algorithm>
#include <map>

#include "analysis/pe/CertificateTable.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/pe/ReadBudget.h"
#include "analysis/pe/ResourceTable.h"
#include "analysis/search/FileProbe.h"
#include "analysis/search/ModuleLocator.h"
#include "analysis/text/RowFormatter.h"

size_t CModuleGraphBuilder::AddModule(const std::string& name, const std::string& key) {
    const size_t index = m_graph.m_vecModules.size();
    m_graph.m_vecModules.push_back(Module{});
    m_graph.m_vecModules.back().m_strName = name;
    m_graph.m_vecModules.back().m_strKey = key;
    m_graph.m_mapByKey.emplace(key, index);
    return index;
}

bool CModuleGraphBuilder::Load(size_t m, const std::string& nameOrPath,
                               std::vector<PendingImport>& imports, const std::string& importer,
                               bool byPath) {
    Module& module = m_graph.m_vecModules[m];
    std::vector<std::string> diagnostics;  // of what is read here
    std::optional<VersionInfo> version;
    std::optional<ClrInfo> clr;
    std::vector<std::vector<uint8_t>> signatures;
    std::string signatureError, manifest, manifestSource;
    // What the graph needs beyond the cache's record is read while the file
    // is open: the export table, and every entry of each import descriptor.
    const auto read = [&](const CImageView& image, ReadBudget& budget,
                          std::vector<CImportTable::Descriptor>& descriptors) {
        module.m_exports = CExportTable::ReadEntries(image);
        diagnostics = std::move(module.m_exports.m_vecDiagnostics);
        version = CVersionResource::Read(image, &diagnostics);
        clr = CClrMetadata::Read(image, &diagnostics);
        // What the signature and manifest readers take, read while the file is open.
        signatures = CCertificateTable::Signatures(image, signatureError);
        manifest =
            CResourceTable::Manifest(image, CResourceTable::kMaxManifestBytes, manifestSource)
                .value_or(std::string());
        // The first level reads no supplier's imports; it makes a supplier's
        // rows when its table is done with, from the table's own texts.
        if (m_bFirstLevel && m != 0) {
            if (m_bExportRows) m_setRowsLater.insert(m);
            return;
        }
        if (m_bExportRows)
            CRowFormatter::AppendExportRows(module.m_exports, module.m_info.m_arrExports);
        bool budgetLeft = true;
        auto entries = [&](std::vector<CImportTable::Descriptor>& list, EdgeKind kind) {
            // Rows are numbered per supplier, running on across the
            // descriptors that name it. When the budget is spent, the
            // modules of the descriptors left are still imports, without rows.
            std::unordered_map<std::string, uint32_t> nextCount;
            const char* what = kind == EdgeKind::DelayLoad ? "delay-load" : "import";
            for (size_t index = 0; index < list.size(); ++index) {
                CImportTable::Descriptor& d = list[index];
                // A descriptor that gives no function at all says why.
                if (std::string why = CImportTable::ListsOutside(image, d, what, index);
                    !why.empty())
                    diagnostics.push_back(std::move(why));
                uint32_t& count =
                    nextCount.try_emplace(CFileProbe::ToUpper(d.m_strName), 1).first->second;
                PendingImport pending{std::move(d.m_strName), {}, kind, {}, {}, {}};
                if (budgetLeft) {
                    budgetLeft = CImportTable::ReadRows(image, d, pending.m_rows, count, budget);
                    if (!budgetLeft)
                        diagnostics.push_back("import entries after those of " +
                                              std::to_string(imports.size() + 1) +
                                              " descriptors not read: more than the file's size "
                                              "allows");
                }
                imports.push_back(std::move(pending));
            }
        };
        entries(descriptors, EdgeKind::LoadTime);
        if (m_bDelay && budgetLeft) {
            CImportTable::DescriptorList delayed =
                CImportTable::ReadDelayDescriptors(image, budget);
            diagnostics.insert(diagnostics.end(), delayed.m_vecDiagnostics.begin(),
                               delayed.m_vecDiagnostics.end());
            entries(delayed.m_vecItems, EdgeKind::DelayLoad);
        }
        if (m_bManaged && clr) AddClrImports(*clr, imports);
    };
    const size_t e = m == 0 || byPath
                         ? m_cache->File(nameOrPath, read, m == 0 ? m_pOpened : nullptr)
                         : m_cache->Supplier(nameOrPath, *m_wantKind, read, importer);
    const CModuleCache::Entry& entry = m_cache->Get(e);
    // The record without its rows: the export rows were read above.
    FunctionInfoArray exports = std::move(module.m_info.m_arrExports);
    module.m_info = entry.m_info;
    module.m_info.m_arrExports = std::move(exports);
    // The import directory's (read with the cache's record), then the rest.
    module.m_info.m_vecDiagnostics.insert(module.m_info.m_vecDiagnostics.end(), diagnostics.begin(),
                                          diagnostics.end());
    module.m_info.m_optVersion = std::move(version);
    module.m_info.m_optClr = std::move(clr);
    if (signatures.empty()) {
        module.m_info.m_strSignatureError = std::move(signatureError);
    } else {
        module.m_info.m_vecSignature = std::move(signatures.front());
        module.m_info.m_vecMoreSignatures.assign(std::make_move_iterator(signatures.begin() + 1),
                                                 std::make_move_iterator(signatures.end()));
        module.m_info.m_strMoreSignaturesError = std::move(signatureError);
    }
    // Without a manifest resource, the loader reads one beside the file.
    if (manifestSource.empty() && entry.m_kind)
        manifest = CResourceTable::ManifestBeside(module.m_info.m_strPath,
                                                  CResourceTable::kMaxManifestBytes, manifestSource)
                       .value_or(std::string());
    module.m_info.m_strManifest = std::move(manifest);
    module.m_info.m_strManifestSource = std::move(manifestSource);
    // The assemblies its manifest depends on: for its own imports, and the
    // program's for every module's.
    if (m_fnSxs && !module.m_info.m_strManifest.empty() && entry.m_kind) {
        const std::string& path = module.m_info.m_strPath;
        const size_t slash = path.rfind('/');
        module.m_info.m_vecAssemblies = m_fnSxs(
            module.m_info.m_strManifest,
            m == 0 ? m_graph.m_strProgramFolder
                   : (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)),
            entry.m_kind->m_nMachine);
    }
    module.m_kind = entry.m_kind;
    return entry.m_kind.has_value();
}

namespace {

// The files the run time tries for a P/Invoke declaration's DLL name, in
// order: the name as given, which the system's loader gives ".dll" when it
// has no extension; then, unless it ends in ".dll" or ".exe", the name with
// ".dll" appended. So "alpha" is alpha.dll alone, "alpha.dll" itself, and
// "winspool.drv" or "foo.bar" themselves first, then winspool.drv.dll or
// foo.bar.dll. The second is empty when there is none.
std::pair<std::string, std::string> PInvokeDlls(const std::string& name) {
    const std::string upper = CFileProbe::ToUpper(name);
    const auto endsWith = [&](const char* tail) {
        const size_t n = std::char_traits<char>::length(tail);
        return upper.size() > n && upper.compare(upper.size() - n, n, tail) == 0;
    };
    if (endsWith(".DLL") || endsWith(".EXE")) return {name, {}};
    // The extension is the base name's: a dot in a folder's name is none.
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {name + ".dll", {}};
    return {name, name + ".dll"};
}

}  // namespace

void CModuleGraphBuilder::AddClrImports(const ClrInfo& clr, std::vector<PendingImport>& imports) {
    // ModuleRefs that name one DLL ("alpha", "alpha.dll") are one import,
    // its rows numbered on.
    std::unordered_map<std::string, size_t> pendingOf;
    for (const ClrInfo::ModuleRef& ref : clr.m_vecModuleRefs) {
        // A ModuleRef without a name is the image's own native code (a
        // mixed-mode assembly's): no DLL is loaded for it.
        if (ref.m_strName.empty()) continue;
        auto [dll, otherwise] = PInvokeDlls(ref.m_strName);
        auto [it, isNew] = pendingOf.emplace(CFileProbe::ToUpper(dll), imports.size());
        if (isNew)
            imports.push_back(
                PendingImport{dll, {}, EdgeKind::PInvoke, {}, {}, std::move(otherwise)});
        PendingImport& pending = imports[it->second];
        for (const ClrInfo::PInvoke& function : ref.m_vecFunctions) {
            FunctionInfo row;
            row.m_strOrdinal = "N/A";
            row.m_strHint = "N/A";
            row.m_strFunctionName = function.m_strName;
            row.m_strCount = std::to_string(pending.m_rows.size() + 1);
            pending.m_rows.push_back(std::move(row));
            pending.m_vecPInvokeFlags.push_back(function.m_nFlags);
        }
    }
    for (const ClrInfo::AssemblyName& ref : clr.m_vecAssemblyRefs) {
        PendingImport pending{ref.m_strName, {}, EdgeKind::Managed, {}, ref, {}};
        imports.push_back(std::move(pending));
    }
}

CModuleGraphBuilder::CModuleGraphBuilder(CSearchPath searchPath)
    : m_searchPath(std::move(searchPath)), m_graph(m_searchPath) {}

CModuleGraphBuilder::CModuleGraphBuilder(const CModuleGraphBuilder& options, bool)
    : m_searchPath(options.m_searchPath),
      m_graph(options.m_searchPath),
      m_pOpened(options.m_pOpened),
      m_pCancel(options.m_pCancel),
      m_fnFirstLevelDone(options.m_fnFirstLevelDone),
      m_bExportRows(options.m_bExportRows),
      m_bManaged(options.m_bManaged),
      m_fnSxs(options.m_fnSxs),
      m_bTakeSxs(options.m_bTakeSxs) {}

CModuleGraph CModuleGraphBuilder::Build(const std::string& path, bool delay) const {
    CModuleGraphBuilder run(*this, true);
    run.Run(path, delay, false);
    return std::move(run.m_graph);
}

CModuleGraph CModuleGraphBuilder::BuildFirstLevel(const std::string& path) const {
    CModuleGraphBuilder run(*this, true);
    run.Run(path, false, true);
    return std::move(run.m_graph);
}

void CModuleGraphBuilder::Run(const std::string& path, bool delay, bool firstLevel) {
    m_bDelay = delay;
    m_bFirstLevel = firstLevel;
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = m_searchPath.ModuleFolderOf(path);
    m_graph.m_strProgramFolder = folder;
    // The graph reads each module's imports itself, with their entries.
    m_cache.emplace(folder, m_searchPath, false);
    if (m_bManaged)
        m_assemblyProbe.emplace(
            folder,
            m_searchPath.m_pExtra ? m_searchPath.m_pExtra->SearchDirs()
                                  : std::vector<std::string>(),
            m_searchPath.m_pExtra ? m_searchPath.m_pExtra->WindowsFolder() : std::string());

    AddModule(name, CFileProbe::ToUpper(name));
    // Breadth-first over the modules: each is read once, when it is first met;
    // the queue grows only by new modules, so a cycle ends where a module was
    // met before, and no count from a file drives it past the files there are.
    Queue queue(1);
    queue[0].first = 0;
    if (path.empty() || !Load(0, path, queue[0].second)) {
        m_graph.m_strOpenError = CImageView::WhyNot(path);
        if (m_fnFirstLevelDone) m_fnFirstLevelDone(m_graph);
        return;
    }
    // The opened module's kind: every module of the graph must be of it.
    m_wantKind = m_graph.m_vecModules[0].m_kind;
    // The opened module was given, not searched for.
    m_graph.m_vecModules[0].m_info.m_optFoundIn.reset();

    for (size_t q = 0; q < queue.size(); ++q) {
        if (m_pCancel && m_pCancel->load(std::memory_order_relaxed)) {
            m_graph.m_bCancelled = true;
            break;
        }
        const size_t importer = queue[q].first;
        std::vector<PendingImport> imports = std::move(queue[q].second);
        // (supplier, delay-load) -> this importer's edge
        std::unordered_map<size_t, size_t> edgeOf;
        std::vector<Forward> forwards;
        // The first level keeps a supplier's export table only while the
        // descriptors that name it still need it: a program's suppliers are
        // never all held at once.
        std::unordered_map<std::string, size_t> descriptorsLeft;
        if (m_bFirstLevel)
            for (const PendingImport& pending : imports)
                ++descriptorsLeft[CFileProbe::ToUpper(pending.m_strName)];
        for (PendingImport& pending : imports) {
            // A DLL that a side-by-side assembly of the importer supplies.
            std::string sxsPath;
            const SxsAssembly* sxs =
                pending.m_eKind == EdgeKind::LoadTime || pending.m_eKind == EdgeKind::DelayLoad
                    ? AssemblyFile(importer, pending.m_strName, sxsPath)
                    : nullptr;
            const size_t supplier =
                pending.m_optRef ? AssemblyFor(*pending.m_optRef, queue)
                : !pending.m_strOtherwise.empty()
                    ? PInvokeModuleFor(pending, queue, importer)
                    : ModuleFor(pending.m_strName, queue, importer, sxs, sxsPath);
            const bool taken =
                sxs && m_bTakeSxs && !m_bFirstLevel &&
                m_graph.m_vecModules[supplier].m_info.m_optFoundIn == FoundIn::SideBySide;
            const EdgeKind kind =
                taken && pending.m_eKind == EdgeKind::LoadTime ? EdgeKind::Sxs : pending.m_eKind;
            // Several descriptors naming one module make one edge of each kind.
            const size_t edgeKey = supplier * 8 + static_cast<size_t>(kind);
            auto [it, isNew] = edgeOf.emplace(edgeKey, m_graph.m_vecEdges.size());
            if (isNew) {
                m_graph.m_vecEdges.push_back(Edge{importer, supplier, kind, {}, true, false});
                m_graph.m_vecModules[importer].m_vecEdges.push_back(it->second);
                if (pending.m_optRef)
                    m_graph.m_mapEdgeAssembly.emplace(it->second, *pending.m_optRef);
                if (taken) m_graph.m_mapEdgeSxs.emplace(it->second, *sxs);
            }
            const Module& s = m_graph.m_vecModules[supplier];
            Edge& edge = m_graph.m_vecEdges[it->second];
            // The descriptor's rows become the edge's (another descriptor
            // naming the same module adds its rows after them), then each is
            // checked against the supplier's exports.
            const size_t first = edge.m_arrRows.size();
            if (first == 0)
                edge.m_arrRows = std::move(pending.m_rows);
            else
                edge.m_arrRows.Append(pending.m_rows);
            FunctionInfoArray().swap(pending.m_rows);
            const bool x86 = m_wantKind && m_wantKind->m_nMachine == pe::kMachineI386;
            for (size_t i = first; i < edge.m_arrRows.size(); ++i) {
                const ExportEntry* target =
                    pending.m_eKind == EdgeKind::PInvoke && !s.m_info.m_bApiSet
                        ? CModuleGraph::CheckPInvokeRow(edge.m_arrRows, i, s.m_exports,
                                                        pending.m_vecPInvokeFlags[i - first], x86)
                        : CModuleGraph::CheckRow(edge.m_arrRows, i, s.m_exports,
                                                 s.m_info.m_bApiSet);
                if (!target && !s.m_info.m_bApiSet) edge.m_bFound = false;
                if (target && target->m_nForwarder != ExportEntry::kNone)
                    forwards.push_back(
                        Forward{supplier, target,
                                // The first level frees the supplier's table before
                                // its forwards are looked at: what it says is kept.
                                m_bFirstLevel ? std::string(s.m_exports.Text(target->m_nForwarder))
                                              : std::string(),
                                it->second, i});
            }
            if (m_bFirstLevel && --descriptorsLeft[CFileProbe::ToUpper(pending.m_strName)] == 0) {
                // Swapped with empty ones: assigning would keep the capacity.
                Module& done = m_graph.m_vecModules[supplier];
                MakeRowsLater(supplier);
                ExportList().m_vecEntries.swap(done.m_exports.m_vecEntries);
                std::string().swap(done.m_exports.m_strTexts);
                decltype(done.m_exports.m_vecNames)().swap(done.m_exports.m_vecNames);
                std::vector<uint64_t>().swap(done.m_exports.m_vecNameHeads);
            }
        }
        // Rows of a module no descriptor was left to name.
        while (!m_setRowsLater.empty()) MakeRowsLater(*m_setRowsLater.begin());
        if (m_bFirstLevel)
            MarkForwardsMissing(forwards);
        else
            FollowForwards(forwards, queue);
        if (q == 0 && m_fnFirstLevelDone) m_fnFirstLevelDone(m_graph);
    }

    // What the program loads when it starts: reached through load-time edges.
    m_graph.m_vecLoadTime.assign(m_graph.m_vecModules.size(), false);
    m_graph.m_vecLoadTime[0] = true;
    std::vector<size_t> todo{0};
    while (!todo.empty()) {
        const size_t m = todo.back();
        todo.pop_back();
        for (size_t e : m_graph.m_vecModules[m].m_vecEdges) {
            const Edge& edge = m_graph.m_vecEdges[e];
            // A forwarder's module is loaded with the module that forwards.
            if (edge.m_eKind == EdgeKind::DelayLoad || m_graph.m_vecLoadTime[edge.m_nSupplier])
                continue;
            m_graph.m_vecLoadTime[edge.m_nSupplier] = true;
            todo.push_back(edge.m_nSupplier);
        }
    }

    // A .NET assembly runs on the system's run time: under Wine, Wine Mono,
    // which a prefix may lack.
    if (m_searchPath.m_pExtra && m_searchPath.m_pExtra->IsWine()) {
        bool managed = false;
        for (size_t m = 0; m < m_graph.m_vecModules.size() && !managed; ++m)
            managed =
                m_graph.m_vecLoadTime[m] && m_graph.m_vecModules[m].m_info.m_optClr.has_value();
        if (managed) {
            CSearchFolders::Runtime runtime = m_searchPath.m_pExtra->DotNetRuntime();
            m_graph.m_vecModules[0].m_info.m_strRuntimePath = std::move(runtime.m_strPath);
            m_graph.m_vecModules[0].m_info.m_strRuntimeMissing = std::move(runtime.m_strMissing);
        }
    }

    // Breadth first from the opened module over every edge, in each module's
    // import order: the importer that first reaches a module is the one on
    // its shortest chain.
    m_graph.m_vecFirstImporter.assign(m_graph.m_vecModules.size(), SIZE_MAX);
    m_graph.m_vecDepth.assign(m_graph.m_vecModules.size(), SIZE_MAX);
    m_graph.m_vecChainHead.assign(m_graph.m_vecModules.size(), SIZE_MAX);
    std::vector<size_t> bfs{0};
    m_graph.m_vecFirstImporter[0] = 0;
    m_graph.m_vecDepth[0] = 0;
    m_graph.m_vecChainHead[0] = 0;
    for (size_t q = 0; q < bfs.size(); ++q)
        for (size_t e : m_graph.m_vecModules[bfs[q]].m_vecEdges) {
            const size_t s = m_graph.m_vecEdges[e].m_nSupplier;
            if (m_graph.m_vecFirstImporter[s] != SIZE_MAX) continue;
            m_graph.m_vecFirstImporter[s] = bfs[q];
            m_graph.m_vecDepth[s] = m_graph.m_vecDepth[bfs[q]] + 1;
            m_graph.m_vecChainHead[s] =
                m_graph.m_vecDepth[s] < kChainEnd ? s : m_graph.m_vecChainHead[bfs[q]];
            bfs.push_back(s);
        }
    m_graph.m_vecFirstImporter[0] = SIZE_MAX;

    // The edges into each module, as one list: what a search of the graph
    // walks, module by module.
    const size_t modules = m_graph.m_vecModules.size();
    m_graph.m_vecIntoStart.assign(modules + 1, 0);
    for (const Edge& edge : m_graph.m_vecEdges) ++m_graph.m_vecIntoStart[edge.m_nSupplier + 1];
    for (size_t m = 0; m < modules; ++m) m_graph.m_vecIntoStart[m + 1] += m_graph.m_vecIntoStart[m];
    m_graph.m_vecInto.resize(m_graph.m_vecEdges.size());
    {
        std::vector<size_t> next(m_graph.m_vecIntoStart.begin(), m_graph.m_vecIntoStart.end() - 1);
        for (size_t e = 0; e < m_graph.m_vecEdges.size(); ++e)
            m_graph.m_vecInto[next[m_graph.m_vecEdges[e].m_nSupplier]++] = e;
    }

    m_graph.m_vecFunctionMissing.assign(m_graph.m_vecModules.size(), false);
    for (const Edge& edge : m_graph.m_vecEdges)
        if (!edge.m_bFound) m_graph.m_vecFunctionMissing[edge.m_nSupplier] = true;
}

size_t CModuleGraphBuilder::AssemblyFor(const ClrInfo::AssemblyName& ref, Queue& queue) {
    const std::string key = CFileProbe::ToUpper(ref.m_strName);
    if (auto known = m_graph.m_mapByKey.find(key); known != m_graph.m_mapByKey.end())
        return known->second;
    const size_t m = AddModule(ref.m_strName, key);
    std::vector<PendingImport> next;
    const auto candidates = m_assemblyProbe->Candidates(ref);
    if (candidates.empty()) {
        // Found nowhere: the framework's own are the run time's to supply.
        ModuleInfo& info = m_graph.m_vecModules[m].m_info;
        info.m_bFramework = CAssemblyProbe::IsFrameworkName(ref.m_strName);
        info.m_strReason = info.m_bFramework ? kReasonFramework : kReasonNotFound;
    } else {
        // The run time takes the first file its probing finds, and fails
        // there when that file is not the assembly asked for.
        const auto& [path, step] = candidates.front();
        const bool loads = Load(m, path, next, {}, true);
        ModuleInfo& info = m_graph.m_vecModules[m].m_info;
        info.m_optFoundIn = step;
        std::string why =
            loads ? CAssemblyProbe::Mismatch(path, info.m_optClr ? &*info.m_optClr : nullptr, ref)
                  : info.m_strReason;
        if (!why.empty()) {
            info.m_strReason = std::move(why);
            info.m_strPath.clear();
            next.clear();
        }
    }
    queue.emplace_back(m, std::move(next));
    return m;
}

const SxsAssembly* CModuleGraphBuilder::AssemblyFile(size_t importer, const std::string& name,
                                                     std::string& path) const {
    if (!m_fnSxs) return nullptr;
    const std::string key = CFileProbe::ToUpper(name);
    for (size_t context : {importer, size_t{0}}) {
        for (const SxsAssembly& assembly : m_graph.m_vecModules[context].m_info.m_vecAssemblies) {
            if (!assembly.Found()) continue;
            for (const std::string& file : assembly.m_vecFiles)
                if (CFileProbe::ToUpper(file) == key && CModuleLocator::IsPlainFileName(file)) {
                    path = assembly.m_strFolder + file;
                    return &assembly;
                }
        }
        if (context == 0) break;
    }
    return nullptr;
}

size_t CModuleGraphBuilder::PInvokeModuleFor(const PendingImport& pending, Queue& queue,
                                             size_t importer) {
    const auto loads = [&](size_t m) { return m_graph.m_vecModules[m].m_kind.has_value(); };
    const std::string key = CFileProbe::ToUpper(pending.m_strName);
    const bool isNew = !m_graph.m_mapByKey.contains(key);
    const size_t first = ModuleFor(pending.m_strName, queue, importer);
    if (loads(first) || pending.m_strOtherwise.empty()) return first;
    // The run time tries the other name next. A new module of the first
    // name is set aside meanwhile (it is the last one added, and queued
    // last): the graph keeps it only when the other does not load either.
    std::optional<std::pair<Module, Queue::value_type>> aside;
    if (isNew) {
        aside.emplace(std::move(m_graph.m_vecModules.back()), std::move(queue.back()));
        m_graph.m_vecModules.pop_back();
        queue.pop_back();
        m_graph.m_mapByKey.erase(key);
    }
    const std::string otherKey = CFileProbe::ToUpper(pending.m_strOtherwise);
    const bool otherIsNew = !m_graph.m_mapByKey.contains(otherKey);
    const size_t other = ModuleFor(pending.m_strOtherwise, queue, importer);
    if (loads(other)) return other;
    if (otherIsNew) {
        m_graph.m_vecModules.pop_back();
        queue.pop_back();
        m_graph.m_mapByKey.erase(otherKey);
    }
    if (!aside) return first;
    // Found under neither name: missing under the one the run time tries first.
    m_graph.m_vecModules.push_back(std::move(aside->first));
    queue.push_back(std::move(aside->second));
    m_graph.m_mapByKey.emplace(key, first);
    return first;
}

size_t CModuleGraphBuilder::ModuleFor(const std::string& name, Queue& queue, size_t importer,
                                      const SxsAssembly* sxs, const std::string& sxsPath) {
    const std::string key = CFileProbe::ToUpper(name);
    if (auto known = m_graph.m_mapByKey.find(key); known != m_graph.m_mapByKey.end())
        return known->second;
    const size_t module = AddModule(name, key);
    std::vector<PendingImport> next;
    if (sxs && m_bTakeSxs && !m_bFirstLevel) {
        // The loader takes it from the assembly, whatever the search would find.
        Load(module, sxsPath, next, m_graph.m_vecModules[importer].m_strName, true);
        ModuleInfo& info = m_graph.m_vecModules[module].m_info;
        info.m_optFoundIn = FoundIn::SideBySide;
    } else {
        // An API set is resolved for the first module that names it (the
        // graph holds one module per name).
        Load(module, name, next, m_graph.m_vecModules[importer].m_strName);
    }
    if (sxs) {
        m_graph.m_vecModules[module].m_info.m_optSxs = *sxs;
        m_graph.m_vecModules[module].m_info.m_strSxsPath = sxsPath;
    }
    queue.emplace_back(module, std::move(next));
    return module;
}

std::optional<CModuleGraphBuilder::ForwarderTarget> CModuleGraphBuilder::ParseForwarder(
    const std::string& forwarder) {
    // "NTDLL.RtlAllocateHeap" or "NTDLL.#12": the module and the function,
    // split at the last dot; a module without an extension is a DLL.
    const size_t dot = forwarder.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == forwarder.size()) return std::nullopt;
    ForwarderTarget target;
    target.m_strModule = forwarder.substr(0, dot);
    if (target.m_strModule.find('.') == std::string::npos) target.m_strModule += ".DLL";
    const std::string function = forwarder.substr(dot + 1);
    if (function[0] == '#') {
        target.m_lookup.m_bByOrdinal = true;
        uint32_t ordinal = 0;
        for (size_t i = 1;
             i < function.size() && function[i] >= '0' && function[i] <= '9' && ordinal < 0x10000;
             ++i)
            ordinal = ordinal * 10 + static_cast<uint32_t>(function[i] - '0');
        target.m_lookup.m_nOrdinal = static_cast<uint16_t>(ordinal);
        target.m_nOrdinal = ordinal;
    } else {
        target.m_lookup.m_strName = function;
    }
    return target;
}

const ExportEntry* CModuleGraphBuilder::ForwarderTarget::In(const ExportList& exports) const {
    return m_lookup.m_bByOrdinal ? exports.ByOrdinal(m_nOrdinal)
                                 : exports.ByName(m_lookup.m_strName);
}

void CModuleGraphBuilder::FollowForwards(const std::vector<Forward>& forwards, Queue& queue) {
    for (const Forward& f : forwards) {
        if (ResolveForward(f.m_nModule, f.m_pEntry, queue)) continue;
        // What the loader cannot resolve through the forwarder is missing
        // for the importer too (and said to be missing by its forwarder).
        m_graph.m_vecEdges[f.m_nEdge].m_arrRows.SetMissing(f.m_nRow);
        m_graph.m_vecEdges[f.m_nEdge].m_arrRows.SetForwardMissing(f.m_nRow);
        m_graph.m_vecEdges[f.m_nEdge].m_bFound = false;
        m_graph.m_vecEdges[f.m_nEdge].m_bForwardMissing = true;
    }
}

bool CModuleGraphBuilder::ResolveForward(size_t from, const ExportEntry* entry, Queue& queue) {
    // The exports followed on this walk: each gets the walk's result.
    std::vector<const ExportEntry*> path;
    bool reached = false;
    for (int hop = 0; hop < kMaxForwards; ++hop) {
        auto [state, isNew] = m_mapForwardStates.try_emplace(entry, ForwardState::Following);
        if (!isNew) {
            // Followed before; or on this very walk, which is a loop.
            reached = state->second == ForwardState::Reached;
            break;
        }
        path.push_back(entry);
        // A module's exports never move: the text stays put while modules are added.
        const ExportList& fromExports = m_graph.m_vecModules[from].m_exports;
        std::optional<ForwarderTarget> parsed =
            ParseForwarder(std::string(fromExports.Text(entry->m_nForwarder)));
        if (!parsed) break;
        // The export the row stands for: by its name, else its ordinal.
        const std::string standsFor = entry->m_nName != ExportEntry::kNone
                                          ? std::string(fromExports.Text(entry->m_nName))
                                          : "#" + std::to_string(entry->m_nOrdinal);
        const size_t to = ModuleFor(parsed->m_strModule, queue, from);
        // One forward edge per module and target, with a row per function.
        const std::string edgeKey = std::to_string(from) + "|" + std::to_string(to);
        auto [it, isNewEdge] = m_mapForwardEdges.emplace(edgeKey, m_graph.m_vecEdges.size());
        if (isNewEdge) {
            m_graph.m_vecEdges.push_back(Edge{from, to, EdgeKind::Forward, {}, true});
            m_graph.m_vecModules[from].m_vecEdges.push_back(it->second);
        }
        const Module& target = m_graph.m_vecModules[to];
        ImportLookup& lookup = parsed->m_lookup;
        const ExportEntry* next = parsed->In(target.m_exports);
        Edge& edge = m_graph.m_vecEdges[it->second];
        lookup.m_nCount = static_cast<uint32_t>(edge.m_arrRows.size()) + 1;
        // Forwarded to an API set: Windows resolves it.
        const bool apiSet = target.m_info.m_bApiSet;
        CRowFormatter::AppendImportRow(lookup, !apiSet && !next, edge.m_arrRows);
        edge.m_arrRows.SetForwardedFrom(edge.m_arrRows.size() - 1, standsFor);
        if (apiSet) {
            reached = true;
            break;
        }
        if (!next) {
            edge.m_bFound = false;
            break;
        }
        if (next->m_nForwarder == ExportEntry::kNone) {
            reached = true;
            break;
        }
        // Forwarded again: follow on, up to kMaxForwards.
        from = to;
        entry = next;
    }
    for (const ExportEntry* e : path)
        m_mapForwardStates[e] = reached ? ForwardState::Reached : ForwardState::NotReached;
    return reached;
}

CModuleGraphBuilder::ForwardModule CModuleGraphBuilder::ForwardTarget(const std::string& name) {
    ForwardModule module;
    const CModuleCache::Entry& entry = m_cache->Get(m_cache->Supplier(name, *m_wantKind));
    module.m_bApiSet = entry.m_info.m_bApiSet;
    if (entry.m_kind)
        m_cache->File(entry.m_info.m_strPath, [&](const CImageView& image, ReadBudget&,
                                                  std::vector<CImportTable::Descriptor>&) {
            module.m_exports = CExportTable::ReadEntries(image);
        });
    return module;
}

void CModuleGraphBuilder::MakeRowsLater(size_t m) {
    if (m_setRowsLater.erase(m) == 0) return;
    Module& module = m_graph.m_vecModules[m];
    CRowFormatter::AppendExportRows(std::move(module.m_exports), module.m_info.m_arrExports);
}

void CModuleGraphBuilder::MarkForwardMissing(const Forward& f) {
    Edge& edge = m_graph.m_vecEdges[f.m_nEdge];
    edge.m_arrRows.SetForwardMissing(f.m_nRow);
    edge.m_bForwardMissing = true;
}

void CModuleGraphBuilder::MarkForwardsMissing(const std::vector<Forward>& forwards) {
    // A forwarder reaches its end or not whoever imports it: each is followed
    // once. All are followed a hop at a time, module by module, so that one
    // module's export table is held at a time, however many a program's
    // forwarders lead to.
    std::unordered_map<std::string, bool> reachedBy;
    struct Walk {
        const std::string* m_pForwarder;  // the forwarder followed (a key of reachedBy)
        std::string m_strAt;              // the forwarder reached so far
    };
    std::vector<Walk> walks;
    for (const Forward& f : forwards) {
        auto [it, isNew] = reachedBy.emplace(f.m_strForwarder, false);
        if (isNew) walks.push_back({&it->first, f.m_strForwarder});
    }
    for (int hop = 0; hop < kMaxForwards && !walks.empty(); ++hop) {
        // The walks by the module their forwarder names next, in name order.
        std::map<std::string, std::vector<std::pair<size_t, ForwarderTarget>>> byModule;
        for (size_t w = 0; w < walks.size(); ++w)
            if (std::optional<ForwarderTarget> parsed = ParseForwarder(walks[w].m_strAt)) {
                const std::string key = CFileProbe::ToUpper(parsed->m_strModule);
                byModule[key].emplace_back(w, std::move(*parsed));
            }
        std::vector<Walk> next;
        for (const auto& [key, list] : byModule) {
            const ForwardModule target = ForwardTarget(list.front().second.m_strModule);
            for (const auto& [w, parsed] : list) {
                bool reached = target.m_bApiSet;  // resolved by Windows, not checked
                if (!reached && target.m_exports) {
                    const ExportEntry* entry = parsed.In(*target.m_exports);
                    if (entry && entry->m_nForwarder == ExportEntry::kNone)
                        reached = true;
                    else if (entry)
                        next.push_back({walks[w].m_pForwarder,
                                        std::string(target.m_exports->Text(entry->m_nForwarder))});
                }
                if (reached) reachedBy[*walks[w].m_pForwarder] = true;
            }
        }
        walks = std::move(next);
    }
    for (const Forward& f : forwards)
        if (!reachedBy[f.m_strForwarder]) MarkForwardMissing(f);
}
