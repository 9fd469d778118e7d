#include "index/IndexRecordMaker.h"

#include <atomic>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/pe/ImageView.h"
#include "analysis/signature/Authenticode.h"
#include "index/ArchiveIndex.h"

IndexRecord CIndexRecordMaker::Make(const std::string& path) const {
    IndexRecord record;
    record.m_strPath = path;
    CModuleGraphBuilder graphBuilder(m_searchPath);
    graphBuilder.SetExportRows(false);
    graphBuilder.SetManaged(true);
    graphBuilder.SetSideBySide(m_fnSxs, true);
    // Only the first level is wanted: the build stops once it is in.
    std::atomic<bool> stop{false};
    graphBuilder.SetCancel(&stop);
    graphBuilder.SetFirstLevelDone([&stop](const CModuleGraph&) { stop = true; });
    const CModuleGraph graph = graphBuilder.Build(path, true);
    if (!graph.OpenError().empty()) {
        record.m_strError = graph.OpenError();
        return record;
    }
    const CModuleGraph::Module& root = graph.Modules().front();
    if (root.m_kind) record.m_strKind = IndexRecord::KindName(root.m_kind->m_nMagic);
    if (root.m_info.m_nMachine)
        record.m_strMachine = CImageView::MachineName(*root.m_info.m_nMachine);
    if (root.m_info.m_optVersion)
        record.m_strVersion = root.m_info.m_optVersion->m_strFixedFileVersion;
    if (root.m_info.m_optSecurity) record.m_strSecurity = root.m_info.m_optSecurity->HeldKeys();
    const std::optional<SignatureInfo> signature = CAuthenticode::Of(root.m_info, false);
    record.m_strSignature = signature ? CAuthenticode::Summary(*signature) : "unsigned";

    const ExportList& exports = root.m_exports;
    record.m_vecExports.reserve(exports.m_vecEntries.size());
    for (const ExportEntry& e : exports.m_vecEntries) {
        if (e.m_nRva == 0) continue;  // no function at this ordinal
        record.m_vecExports.push_back({e.m_nOrdinal, std::string(exports.Text(e.m_nName)),
                                       std::string(exports.Text(e.m_nForwarder))});
    }
    // A function with more than one name is exported under each.
    for (const auto& [name, entry] : exports.m_vecNames) {
        if (entry >= exports.m_vecEntries.size()) continue;
        const ExportEntry& e = exports.m_vecEntries[entry];
        if (e.m_nRva == 0 || name == e.m_nName) continue;
        record.m_vecExports.push_back({e.m_nOrdinal, std::string(exports.Text(name)),
                                       std::string(exports.Text(e.m_nForwarder))});
    }

    const auto& edges = graph.Edges();
    for (size_t i = 0; i < edges.size(); ++i) {
        const CModuleGraph::Edge& edge = edges[i];
        if (edge.m_nImporter != 0 || edge.m_eKind == CModuleGraph::EdgeKind::Forward) continue;
        const CModuleGraph::Module& supplier = graph.Modules()[edge.m_nSupplier];
        IndexRecord::Edge out;
        out.m_strDll = supplier.m_strName;
        out.m_strKind = CModuleGraph::KindName(edge.m_eKind);
        out.m_nStatus = graph.EdgeStatus(i);
        if (!supplier.m_info.m_strPath.empty())
            out.m_strSupplier = CArchiveIndex::AbsolutePath(m_searchPath.m_strCurrentDirectory,
                                                            supplier.m_info.m_strPath);
        out.m_strReason = supplier.m_info.m_strReason;
        out.m_vecImports.reserve(edge.m_arrRows.size());
        const FunctionInfoArray& rows = edge.m_arrRows;
        for (size_t r = 0; r < rows.size(); ++r) {
            const FunctionInfoArray::Row& row = rows.RowAt(r);
            IndexRecord::Import imp;
            if (row.m_eKind == FunctionInfoArray::Row::kImportByOrdinal)
                imp.m_optOrdinal = row.m_nNumber;
            else if (row.m_eKind == FunctionInfoArray::Row::kText)
                imp.m_strFunction = rows.TextRow(row.m_nNumber).m_strFunctionName;
            else if (row.m_nName != FunctionInfoArray::kNone)
                imp.m_strFunction = rows.Text(row.m_nName);
            imp.m_bMissing = row.m_bMissing || row.m_bForwardMissing;
            out.m_vecImports.push_back(std::move(imp));
        }
        record.m_vecEdges.push_back(std::move(out));
    }
    return record;
}
