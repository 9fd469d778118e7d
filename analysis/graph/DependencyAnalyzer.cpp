#include "analysis/graph/DependencyAnalyzer.h"

#include <type_traits>
#include <unordered_map>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/text/RowFormatter.h"

CDependencyAnalyzer::CDependencyAnalyzer(CSearchPath searchPath)
    : m_searchPath(std::move(searchPath)) {}

namespace {

// The tree and records of a graph's first level: moved out of its modules
// and edges when they are handed over (not const), else copied.
template <class Modules, class Edges>
DependencyTree FirstLevel(Modules& modules, Edges& edges, const std::string& graphOpenError,
                          const std::string& path, ModuleInfoMap& records, std::string& openError) {
    constexpr bool take = !std::is_const_v<Modules>;
    DependencyTree tree;
    records.clear();
    openError.clear();
    const size_t slash = path.rfind('/');
    const std::string rootKey =
        CDependencyAnalyzer::ModuleKey(slash == std::string::npos ? path : path.substr(slash + 1));
    tree.InsertParts({std::string(), rootKey});
    ModuleInfo& record = records[rootKey];
    if (!graphOpenError.empty() || modules.empty()) {
        openError = graphOpenError;
        return tree;
    }
    const CModuleGraph::Module& opened = modules.front();
    record.m_strPath = opened.m_info.m_strPath;
    record.m_nMachine = opened.m_info.m_nMachine;
    record.m_vecDiagnostics = opened.m_info.m_vecDiagnostics;
    record.m_optVersion = opened.m_info.m_optVersion;
    record.m_optClr = opened.m_info.m_optClr;
    record.m_strRuntimePath = opened.m_info.m_strRuntimePath;
    record.m_strRuntimeMissing = opened.m_info.m_strRuntimeMissing;
    record.m_vecAssemblies = opened.m_info.m_vecAssemblies;
    record.m_vecSignature = opened.m_info.m_vecSignature;
    record.m_strSignatureError = opened.m_info.m_strSignatureError;
    record.m_vecMoreSignatures = opened.m_info.m_vecMoreSignatures;
    record.m_strMoreSignaturesError = opened.m_info.m_strMoreSignaturesError;
    record.m_strManifest = opened.m_info.m_strManifest;
    record.m_strManifestSource = opened.m_info.m_strManifestSource;
    record.m_optSecurity = opened.m_info.m_optSecurity;
    // A module that imports from itself: the supplier's record replaces the
    // opened module's own, and needs its exports too.
    record.m_arrExports = opened.m_info.m_arrExports;

    // One record per module, in import directory order; a module named by
    // several descriptors (in any letter case) is one record whose rows run
    // on. Delay-load edges of a whole graph are not the one-level analysis's.
    for (size_t e : opened.m_vecEdges) {
        auto& edge = edges[e];
        if (edge.m_eKind != CModuleGraph::EdgeKind::LoadTime) continue;
        auto& supplier = modules[edge.m_nSupplier];
        tree.InsertParts({std::string(), rootKey, supplier.m_strKey});
        ModuleInfo info;
        if constexpr (take) {
            info = edge.m_nSupplier == 0 ? supplier.m_info : std::move(supplier.m_info);
            info.m_arrImports = std::move(edge.m_arrRows);
        } else {
            info = supplier.m_info;
            info.m_arrImports = edge.m_arrRows;
        }
        // A whole graph marks a row whose forwarder reaches no function
        // missing; the one level keeps it found, with its note.
        info.m_bFound = true;
        for (size_t i = 0; i < info.m_arrImports.size(); ++i) {
            if (info.m_arrImports.IsForwardMissing(i) && info.m_arrImports.IsMissing(i))
                info.m_arrImports.ClearMissing(i);
            if (info.m_arrImports.IsMissing(i)) info.m_bFound = false;
        }
        records[supplier.m_strKey] = std::move(info);
    }
    return tree;
}

}  // namespace

DependencyTree CDependencyAnalyzer::Analyze(const std::string& path) {
    // The first level of the module graph: the opened module, each module
    // its import directory names (searched and judged by the opened
    // module's kind, each read once), and what it imports from each.
    CModuleGraphBuilder builder(m_searchPath);
    builder.SetSideBySide(m_fnSxs, false);
    builder.SetOpenedImage(m_pOpened);
    CModuleGraph graph = builder.BuildFirstLevel(path);
    m_nVerdict = graph.Verdict();
    const std::string graphOpenError = graph.OpenError();
    // The graph is done with: its records are moved out, not copied.
    CModuleGraph::Parts parts = std::move(graph).Release();
    // Each analysis starts from nothing; a tree handed out before keeps its nodes.
    m_tree = FirstLevel(parts.m_vecModules, parts.m_vecEdges, graphOpenError, path, m_mapModules,
                        m_strOpenError);
    return m_tree;
}

DependencyTree CDependencyAnalyzer::FirstLevelOf(const CModuleGraph& graph, const std::string& path,
                                                 ModuleInfoMap& records, std::string& openError) {
    return FirstLevel(graph.Modules(), graph.Edges(), graph.OpenError(), path, records, openError);
}

std::string CDependencyAnalyzer::OpenError(const std::string& path) {
    return CImageView::WhyNot(path);
}

std::string CDependencyAnalyzer::ModuleKey(std::string name) {
    // Module names compare without regard to ASCII case, as Windows compares them.
    return CFileProbe::ToUpper(std::move(name));
}
