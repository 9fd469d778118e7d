#include "DependencyAnalyzer.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "ModuleGraph.h"
#include "RowFormatter.h"

CDependencyAnalyzer::CDependencyAnalyzer() = default;

CDependencyAnalyzer::CDependencyAnalyzer(CSearchPath searchPath)
    : m_searchPath(std::move(searchPath)) {}

CSearchPath CDependencyAnalyzer::SearchPath() const {
    return m_searchPath ? *m_searchPath : CSearchPath::FromProcess();
}

DependencyTree CDependencyAnalyzer::Analyze(const std::string& path) {
    // Each analysis starts from nothing; a tree handed out before keeps its nodes.
    m_tree = DependencyTree();
    m_mapModules.clear();
    m_strOpenError.clear();
    const size_t slash = path.rfind('/');
    const std::string rootKey =
        ModuleKey(slash == std::string::npos ? path : path.substr(slash + 1));
    m_tree.InsertParts({std::string(), rootKey});

    // The first level of the module graph: the opened module, each module
    // its import directory names (searched and judged by the opened
    // module's kind, each read once), and what it imports from each.
    CModuleGraph graph(SearchPath());
    graph.BuildFirstLevel(path);
    ModuleInfo& record = m_mapModules[rootKey];
    if (!graph.OpenError().empty()) {
        m_strOpenError = graph.OpenError();
        return m_tree;
    }
    std::vector<CModuleGraph::Edge> edges = graph.TakeEdges();
    std::deque<CModuleGraph::Module> modules = graph.TakeModules();
    CModuleGraph::Module& opened = modules.front();
    record.m_strPath = opened.m_info.m_strPath;
    record.m_nMachine = opened.m_info.m_nMachine;
    // A module that imports from itself: the supplier's record replaces the
    // opened module's own, and needs its exports too.
    record.m_arrExports = opened.m_info.m_arrExports;

    // One record per module, in import directory order; a module named by
    // several descriptors (in any letter case) is one record whose rows run on.
    for (size_t e : opened.m_vecEdges) {
        CModuleGraph::Edge& edge = edges[e];
        CModuleGraph::Module& supplier = modules[edge.m_nSupplier];
        m_tree.InsertParts({std::string(), rootKey, supplier.m_strKey});
        ModuleInfo info = edge.m_nSupplier == 0 ? supplier.m_info : std::move(supplier.m_info);
        info.m_arrImports = std::move(edge.m_arrRows);
        info.m_bFound = edge.m_bFound;
        m_mapModules[supplier.m_strKey] = std::move(info);
    }
    return m_tree;
}

std::string CDependencyAnalyzer::OpenError(const std::string& path) {
    if (path.empty()) return std::strerror(ENOENT);
    CImageView::OpenResult why;
    return CImageView::Open(path, &why) ? std::string() : why.Describe();
}

std::string CDependencyAnalyzer::ModuleKey(std::string name) {
    // Module names compare without regard to ASCII case, as Windows compares them.
    return CFileProbe::ToUpper(std::move(name));
}
