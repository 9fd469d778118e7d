#include "GraphReport.h"

#include <functional>

#include "AnalysisReport.h"
#include "ImageView.h"
#include "JsonOut.h"
#include "NameText.h"

namespace {

std::string Shown(const std::string& text) { return CNameText::Escaped(text); }

}  // namespace

bool CGraphReport::Counts(size_t e) const {
    // A delay-loaded DLL that is missing does not stop the program from
    // starting; nor does anything only such a DLL needs.
    const CModuleGraph::Edge& edge = m_graph.Edges()[e];
    return edge.m_eKind != CModuleGraph::EdgeKind::DelayLoad &&
           m_graph.IsLoadTime(edge.m_nImporter);
}

int CGraphReport::ExitCode() const {
    for (size_t e = 0; e < m_graph.Edges().size(); ++e)
        if (Counts(e) && m_graph.EdgeStatus(e) != kStatusFound &&
            m_graph.EdgeStatus(e) != kStatusApiSet)
            return 1;
    return 0;
}

CGraphReport::CGraphReport(const CModuleGraph& graph)
    : m_graph(graph), m_vecFirstImporter(graph.Modules().size(), SIZE_MAX) {
    for (const CModuleGraph::Edge& edge : graph.Edges())
        if (m_vecFirstImporter[edge.m_nSupplier] == SIZE_MAX && edge.m_nSupplier != 0)
            m_vecFirstImporter[edge.m_nSupplier] = edge.m_nImporter;
}

std::vector<size_t> CGraphReport::ChainTo(size_t m) const {
    const std::vector<size_t>& firstImporter = m_vecFirstImporter;
    std::vector<size_t> chain{m};
    // Each step goes to a module met earlier: the chain ends at the opened module.
    while (chain.back() != 0 && firstImporter[chain.back()] != SIZE_MAX &&
           chain.size() <= m_graph.Modules().size())
        chain.push_back(firstImporter[chain.back()]);
    return {chain.rbegin(), chain.rend()};
}

void CGraphReport::WriteTree(std::ostream& out) const {
    const auto& modules = m_graph.Modules();
    if (modules.empty()) return;
    out << Shown(modules[0].m_strKey) << "  " << Shown(modules[0].m_info.m_strPath) << "\n";
    WalkTree(
        [&](size_t e, size_t depth, bool cycle, bool seen) {
            const CModuleGraph::Module& supplier = modules[m_graph.Edges()[e].m_nSupplier];
            const ModuleStatus status = m_graph.EdgeStatus(e);
            std::string line(depth * 4, ' ');
            line += Shown(supplier.m_strKey);
            if (!supplier.m_info.m_strHost.empty())
                line += " \u2192 " + Shown(supplier.m_info.m_strHost);
            line += "  [" + std::to_string(status) + "] " + CAnalysisReport::StatusText(status);
            if (!supplier.m_info.m_strPath.empty())
                line += "  " + Shown(supplier.m_info.m_strPath);
            else
                line += CAnalysisReport::ReasonNote(supplier.m_info);
            if (m_graph.Edges()[e].m_eKind == CModuleGraph::EdgeKind::DelayLoad)
                line += "  (delay-load)";
            if (m_graph.Edges()[e].m_eKind == CModuleGraph::EdgeKind::Forward)
                line += "  (forwarded)";
            if (cycle)
                line += "  (cycle)";
            else if (seen && !supplier.m_vecEdges.empty())
                line += "  (see above)";
            out << line << "\n";
        },
        [] {});
}

void CGraphReport::WalkTree(const std::function<void(size_t, size_t, bool, bool)>& enter,
                            const std::function<void()>& leave) const {
    const auto& modules = m_graph.Modules();
    if (modules.empty()) return;
    // Depth first with a stack of its own: a file decides how deep it goes.
    struct Frame {
        size_t m_nModule;
        size_t m_nNext = 0;
    };
    std::vector<Frame> stack{{0}};
    std::vector<bool> onChain(modules.size(), false), expanded(modules.size(), false);
    onChain[0] = expanded[0] = true;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const auto& edges = modules[frame.m_nModule].m_vecEdges;
        if (frame.m_nNext == edges.size()) {
            onChain[frame.m_nModule] = false;
            stack.pop_back();
            if (!stack.empty()) leave();
            continue;
        }
        const size_t e = edges[frame.m_nNext++];
        const size_t s = m_graph.Edges()[e].m_nSupplier;
        const bool cycle = onChain[s];
        const bool seen = expanded[s];
        enter(e, stack.size(), cycle, seen);
        if (cycle || seen) continue;
        expanded[s] = onChain[s] = true;
        stack.push_back(Frame{s});
    }
}

void CGraphReport::WriteList(std::ostream& out) const {
    const auto& modules = m_graph.Modules();
    for (size_t m = 1; m < modules.size(); ++m) {
        const ModuleInfo& info = modules[m].m_info;
        out << Shown(modules[m].m_strName);
        if (!info.m_strHost.empty()) out << " \u2192 " << Shown(info.m_strHost);
        out << " => ";
        if (!info.m_strPath.empty()) {
            out << Shown(info.m_strPath);
            if (info.m_optFoundIn) out << "  (" << FoundInLabel(info) << ")";
            // What the search passed over, or a copy the loader does not take.
            if (!info.m_strNote.empty()) out << "  (" << Shown(info.m_strNote) << ")";
        } else if (info.m_bApiSet) {
            out << info.m_strReason;
        } else {
            out << "not found" << CAnalysisReport::ReasonNote(info);
        }
        if (!m_graph.IsLoadTime(m)) out << "  (delay-load)";
        out << "\n";
    }
}

void CGraphReport::WriteMissing(std::ostream& out) const {
    const auto& modules = m_graph.Modules();
    for (size_t e = 0; e < m_graph.Edges().size(); ++e) {
        const ModuleStatus status = m_graph.EdgeStatus(e);
        if (status == kStatusFound || status == kStatusApiSet) continue;
        const CModuleGraph::Edge& edge = m_graph.Edges()[e];
        const CModuleGraph::Module& supplier = modules[edge.m_nSupplier];
        // The chain: the importer's own, then the supplier.
        std::string chain;
        for (size_t m : ChainTo(edge.m_nImporter)) chain += Shown(modules[m].m_strKey) + " -> ";
        chain += Shown(supplier.m_strKey);
        out << chain << "  [" << status << "] " << CAnalysisReport::StatusText(status);
        out << CAnalysisReport::ReasonNote(supplier.m_info);
        if (!Counts(e)) out << "  (delay-load)";
        out << "\n";
        if (status != kStatusFunctionMissing) continue;
        FunctionInfo row;
        for (size_t i = 0; i < edge.m_arrRows.size(); ++i) {
            edge.m_arrRows.Get(i, row);
            if (!row.m_bMissing) continue;
            out << "    "
                << (row.m_strFunctionName != "N/A" ? Shown(row.m_strFunctionName)
                                                   : "ordinal " + row.m_strOrdinal)
                << "\n";
        }
    }
}

void CGraphReport::WriteJson(std::ostream& out, const std::string& path, bool missingOnly) const {
    const auto& modules = m_graph.Modules();
    const auto& edges = m_graph.Edges();
    CJsonOut json(out);
    json.StartObject();
    json.Text("file", path);
    auto kindText = [](const CModuleGraph::Edge& edge) {
        switch (edge.m_eKind) {
            case CModuleGraph::EdgeKind::DelayLoad:
                return "delay";
            case CModuleGraph::EdgeKind::Forward:
                return "forward";
            default:
                return "load";
        }
    };
    if (missingOnly) {
        json.Key("missing");
        json.StartArray();
        FunctionInfo row;
        for (size_t e = 0; e < edges.size(); ++e) {
            const ModuleStatus status = m_graph.EdgeStatus(e);
            if (status == kStatusFound || status == kStatusApiSet) continue;
            const CModuleGraph::Edge& edge = edges[e];
            json.StartObject();
            json.Key("chain");
            json.StartArray();
            std::vector<size_t> chain = ChainTo(edge.m_nImporter);
            chain.push_back(edge.m_nSupplier);
            for (size_t m : chain) {
                json.StartObject();
                json.Text("name", modules[m].m_strKey);
                json.EndObject();
            }
            json.EndArray();
            json.Int("status", status);
            json.Text("kind", kindText(edge));
            json.Bool("counts", Counts(e));
            if (status == kStatusNotLoadable)
                json.Text("reason", modules[edge.m_nSupplier].m_info.m_strReason);
            // The functions a found module lacks (a module not found lacks them all).
            json.Key("functions");
            json.StartArray();
            for (size_t i = 0; status == kStatusFunctionMissing && i < edge.m_arrRows.size(); ++i) {
                edge.m_arrRows.Get(i, row);
                if (!row.m_bMissing) continue;
                json.StartObject();
                json.Text("name", row.m_strFunctionName);
                json.Text("ordinal", row.m_strOrdinal);
                json.EndObject();
            }
            json.EndArray();
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
        return;
    }

    // The tree, nested: the same node shape at every level. A module expanded
    // higher up comes again with "repeated" and no children; one that closes
    // a cycle with "cycle".
    json.Key("tree");
    json.StartObject();
    json.Text("name", modules.empty() ? std::string() : modules[0].m_strKey);
    json.Key("children");
    json.StartArray();
    WalkTree(
        [&](size_t e, size_t, bool cycle, bool seen) {
            const size_t s = edges[e].m_nSupplier;
            json.StartObject();
            json.Text("name", modules[s].m_strKey);
            if (!modules[s].m_info.m_strHost.empty())
                json.Text("host", modules[s].m_info.m_strHost);
            json.Int("status", m_graph.EdgeStatus(e));
            if (edges[e].m_eKind != CModuleGraph::EdgeKind::LoadTime)
                json.Text("kind", kindText(edges[e]));
            if (cycle) json.Bool("cycle", true);
            if (seen && !cycle && !modules[s].m_vecEdges.empty()) json.Bool("repeated", true);
            json.Key("children");
            json.StartArray();
            if (cycle || seen) {  // not walked into: closed at once
                json.EndArray();
                json.EndObject();
            }
        },
        [&] {
            json.EndArray();
            json.EndObject();
        });
    json.EndArray();
    json.EndObject();

    json.Key("modules");
    json.StartObject();
    for (size_t m = 0; m < modules.size(); ++m) {
        const CModuleGraph::Module& module = modules[m];
        json.NameKey(module.m_strKey);
        json.StartObject();
        json.Text("path", module.m_info.m_strPath);
        if (!module.m_info.m_strReason.empty()) json.Text("reason", module.m_info.m_strReason);
        if (module.m_info.m_nMachine)
            json.Text("machine", CImageView::MachineName(*module.m_info.m_nMachine));
        if (module.m_info.m_optFoundIn)
            json.Text("found_in", FoundInKey(*module.m_info.m_optFoundIn));
        if (module.m_info.m_bApiSet || !module.m_info.m_strHost.empty()) json.Bool("api_set", true);
        if (!module.m_info.m_strHost.empty()) json.Text("host", module.m_info.m_strHost);
        if (!module.m_info.m_strMingwVariant.empty())
            json.Text("mingw_variant", module.m_info.m_strMingwVariant);
        if (!module.m_info.m_strNote.empty()) json.Text("note", module.m_info.m_strNote);
        json.Bool("load_time", m_graph.IsLoadTime(m));
        json.Uint64("exports", module.m_info.m_arrExports.size());
        json.EndObject();
    }
    json.EndObject();

    // One edge per importer and supplier (and kind), with its rows.
    json.Key("edges");
    json.StartArray();
    for (size_t e = 0; e < edges.size(); ++e) {
        const CModuleGraph::Edge& edge = edges[e];
        json.StartObject();
        json.Text("importer", modules[edge.m_nImporter].m_strKey);
        json.Text("supplier", modules[edge.m_nSupplier].m_strKey);
        json.Text("kind", kindText(edge));
        json.Int("status", m_graph.EdgeStatus(e));
        CAnalysisReport::WriteRowsJson(json, "imports", edge.m_arrRows, false);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}
