/*
 * Picks the MinGW driver whose folders a search path should use, by building a module graph per
 * driver and counting the functions its DLLs lack. Choose puts each driver into a copy of the
 * path, and MissingFromVariant scores that copy. The path comes back as given when it has no extra
 * folders, the image does not open or fewer than two drivers fit it.
 */
#include "analysis/graph/MingwChoice.h"

#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"

size_t CMingwChoice::MissingFromVariant(const std::string& path, const CSearchPath& searchPath,
                                        const CImageView* opened) {
    CModuleGraphBuilder graphBuilder(searchPath);
    graphBuilder.SetExportRows(false);
    graphBuilder.SetOpenedImage(opened);
    const CModuleGraph graph = graphBuilder.Build(path);
    size_t missing = 0;
    for (size_t e = 0; e < graph.Edges().size(); ++e) {
        const CModuleGraph::Edge& edge = graph.Edges()[e];
        if (edge.m_eKind == CModuleGraph::EdgeKind::DelayLoad ||
            !graph.IsLoadTime(edge.m_nImporter))
            continue;
        const ModuleInfo& supplier = graph.Modules()[edge.m_nSupplier].m_info;
        if (supplier.m_optFoundIn != FoundIn::MinGW) continue;
        // A supplier in any other state adds nothing, even one that does not load.
        if (graph.EdgeStatus(e) != kStatusFunctionMissing) continue;
        for (size_t i = 0; i < edge.m_arrRows.size(); ++i) missing += edge.m_arrRows.IsMissing(i);
    }
    return missing;
}

CSearchPath CMingwChoice::Choose(const std::string& path, const CSearchPath& searchPath,
                                 const CImageView* opened) {
    if (!searchPath.m_pExtra) return searchPath;
    std::optional<CImageView> own;
    // Declared at this level because opened points into it during every build below.
    if (!opened) {
        own = CImageView::Open(path);
        if (!own) return searchPath;
        opened = &*own;
    }
    const std::vector<std::string> drivers = searchPath.m_pExtra->MingwDrivers(opened->GetKind());
    if (drivers.size() < 2) return searchPath;
    // The default driver first: it wins a tie.
    std::optional<CSearchPath> best;
    size_t fewest = SIZE_MAX;
    for (const std::string& driver : drivers) {
        CSearchPath candidate = searchPath;
        candidate.m_pExtra = searchPath.m_pExtra->WithMingwDriver(driver);
        const size_t missing = MissingFromVariant(path, candidate, opened);
        // Strictly fewer, so the earlier driver keeps a tie: counts of 2, 1, 1 choose the second.
        // The first count is below SIZE_MAX, so best is set by the time it is dereferenced.
        if (missing < fewest) {
            fewest = missing;
            best = candidate;
        }
        if (missing == 0) break;
    }
    return *best;
}
