/*
 * Writes a module dependency graph as text or JSON: an indented tree, a flat list of where each
 * module was found, the gaps with the chain leading to each, or one JSON object. Module 0 is the
 * opened file and the root of everything. The text tree and the JSON tree both take their places
 * from WalkTree, which expands each module at one place at most. Both forms of the missing report
 * start from Gaps, which folds the graph's failing edges into entries, and MissingFunctions then
 * gathers the functions behind one entry.
 */
#include "report/GraphReport.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "analysis/graph/MissingBelow.h"
#include "analysis/search/FileProbe.h"
#include "analysis/text/Demangler.h"
#include "analysis/text/NameText.h"
#include "report/AnalysisReport.h"
#include "report/JsonOut.h"
#include "report/ReportJson.h"

namespace {

// Names, paths and messages go through this before text output, so that a control character shows
// as \xHH and cannot break a line. The JSON writer gets the raw strings instead.
std::string Shown(const std::string& text) { return CNameText::Escaped(text); }

}  // namespace

bool CGraphReport::Counts(size_t e) const { return m_graph.CountsForVerdict(e); }

CGraphReport::CGraphReport(const CModuleGraph& graph) : m_graph(graph) {}

// The root's line is written here because WalkTree reports edges and the root has none. Its
// imports therefore arrive at depth 1 and are indented four spaces.
void CGraphReport::WriteTree(std::ostream& out) const {
    const auto& modules = m_graph.Modules();
    if (modules.empty()) return;
    out << Shown(modules[0].m_strKey) << "  " << Shown(modules[0].m_info.m_strPath) << "\n";
    std::string line;
    WalkTree(
        [&](const Visit& v) {
            const size_t e = v.m_nEdge;
            const CModuleGraph::Module& supplier = modules[m_graph.Edges()[e].m_nSupplier];
            // The status is the edge's, not the module's: the same supplier may have all that one
            // importer needs and lack a function another asks for.
            const ModuleStatus status = m_graph.EdgeStatus(e);
            // Past kMaxTreeDepth a line is indented no further: its depth is
            // written out instead.
            line.assign(std::min(v.m_nDepth, kMaxTreeDepth) * 4, ' ');
            if (v.m_nDepth > kMaxTreeDepth) line += "[depth " + std::to_string(v.m_nDepth) + "] ";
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
            // AssemblyOf is dereferenced unchecked, so a Managed edge must have its assembly.
            if (m_graph.Edges()[e].m_eKind == CModuleGraph::EdgeKind::Managed)
                line += "  (managed " + Shown(m_graph.AssemblyOf(e)->m_strVersion) + ")";
            if (m_graph.Edges()[e].m_eKind == CModuleGraph::EdgeKind::PInvoke)
                line += "  (P/Invoke)";
            if (const SxsAssembly* sxs = m_graph.SxsOf(e))
                line += "  (side-by-side " + Shown(sxs->Identity()) + ")";
            // A cycle is reported first. The pointer to another place is added only for a module
            // with imports, as a leaf has nothing to look up elsewhere.
            if (v.m_bCycle)
                line += "  (cycle)";
            else if (v.m_bSeen && !supplier.m_vecEdges.empty())
                line += v.m_bBelow ? "  (see below)" : "  (see above)";
            line += '\n';
            out << line;
        },
        [] {});
}

// Calls enter for each place below the root, in depth-first order, and leave once the imports of
// an entered and expanded place are done. A place marked as cycle, seen or deeper gets no leave,
// and neither does the root, so a caller that opens something in enter must close it itself in
// those cases. Neither pass recurses, so a long import chain does not use up the call stack.
void CGraphReport::WalkTree(const std::function<void(const Visit&)>& enter,
                            const std::function<void()>& leave, size_t maxDepth) const {
    const auto& modules = m_graph.Modules();
    const auto& edges = m_graph.Edges();
    if (modules.empty()) return;
    // Which place of the tree shows each module's imports: its shallowest,
    // the first at that depth in tree order (breadth first), as the window's
    // "Show All Imports" expands them. A place is an edge met under a
    // module that is expanded; each module is expanded once, so there is a
    // place for each edge at most and the tree stays linear in the graph.
    struct Place {
        size_t m_nEdge;
        size_t m_nDepth;
        size_t m_nFirstChild = 0;  // its imports' places, when it is expanded
    };
    // Place 0 stands for the opened module and has no edge. Its SIZE_MAX must not be used as an
    // index, hence the test for q == 0 below.
    std::vector<Place> places{{SIZE_MAX, 0}};
    // For each module, the index of the place that shows its imports; SIZE_MAX until the module is
    // first met.
    std::vector<size_t> expandedAt(modules.size(), SIZE_MAX);
    expandedAt[0] = 0;
    for (size_t q = 0; q < places.size(); ++q) {
        const size_t m = q == 0 ? 0 : edges[places[q].m_nEdge].m_nSupplier;
        // Only the place that claimed the module goes on. If the root imports B and C, and B
        // imports C too, the places are 1 for B, 2 for C and 3 for C under B; C is claimed by 2,
        // so 3 gets no children.
        if (expandedAt[m] != q || places[q].m_nDepth >= maxDepth) continue;
        // The children are appended in one unbroken run, in the order of m_vecEdges, so the first
        // index is enough to find them all.
        places[q].m_nFirstChild = places.size();
        for (size_t e : modules[m].m_vecEdges) {
            places.push_back(Place{e, places[q].m_nDepth + 1});
            const size_t s = edges[e].m_nSupplier;
            // Claimed when queued, not when expanded: the queue runs by depth, so the first claim
            // is the shallowest. Claiming later would let a second place of the same module take
            // it over.
            if (expandedAt[s] == SIZE_MAX) expandedAt[s] = places.size() - 1;
        }
    }
    // Then the tree in its order, depth first with a stack of its own: once
    // to number the places in that order, once to walk it.
    struct Frame {
        size_t m_nPlace;
        size_t m_nModule;
        size_t m_nNext = 0;
    };
    std::vector<size_t> order(places.size(), SIZE_MAX);
    // One routine serves both passes, so the numbering and the real walk cannot differ in their
    // order.
    const auto walk = [&](const std::function<void(size_t, const Visit&)>& visit,
                          const std::function<void()>& left) {
        std::vector<Frame> stack{{0, 0}};
        std::vector<bool> onChain(modules.size(), false);
        onChain[0] = true;
        while (!stack.empty()) {
            // This reference is invalid once the stack grows, so the push at the end of the loop
            // has to stay the last step.
            Frame& frame = stack.back();
            if (frame.m_nNext == modules[frame.m_nModule].m_vecEdges.size()) {
                onChain[frame.m_nModule] = false;
                stack.pop_back();
                // Popping the root's frame empties the stack and reports nothing, since the root
                // was never entered.
                if (!stack.empty()) left();
                continue;
            }
            // Relies on the run of children laid down above: child n of a place is its first child
            // plus n.
            const size_t c = places[frame.m_nPlace].m_nFirstChild + frame.m_nNext++;
            const size_t e = places[c].m_nEdge;
            const size_t s = edges[e].m_nSupplier;
            // True when the supplier is open on the path from the root to here. Such a module was
            // expanded at an ancestor, so this cannot be its own place and the two flags exclude
            // each other.
            const bool cycle = onChain[s];
            const bool here = expandedAt[s] == c;
            const bool deeper =
                here && places[c].m_nDepth >= maxDepth && !modules[s].m_vecEdges.empty();
            // Seen means that the imports are shown at another place, which may still lie ahead.
            // With B and C under the root and C also under B, the order is B (0), C under B (1), C
            // (2): the entry under B has 2 > 1 and so points below.
            Visit v{e, places[c].m_nDepth, cycle, !here && !cycle, deeper};
            v.m_bBelow = v.m_bSeen && order[expandedAt[s]] > order[c];
            visit(c, v);
            // A leaf at its own place is pushed as well. Its frame ends at once and calls leave,
            // which keeps enter and leave paired for it.
            if (!here || deeper) continue;
            onChain[s] = true;
            stack.push_back(Frame{c, s});
        }
    };
    // The places numbered in tree order first ("below" needs the order of
    // places not met yet), then the walk itself.
    size_t next = 0;
    // In this pass the below flag is computed from unfinished numbers, so the visit is ignored and
    // only the place index is used.
    walk([&](size_t c, const Visit&) { order[c] = next++; }, [] {});
    walk([&](size_t, const Visit& v) { enter(v); }, leave);
}

void CGraphReport::WriteList(std::ostream& out) const {
    const auto& modules = m_graph.Modules();
    if (modules.empty()) return;
    // What the program needs beyond DLLs: its run time, then each module's
    // dependent assemblies after it (the program's first).
    const ModuleInfo& opened = modules[0].m_info;
    if (!opened.m_strRuntimePath.empty())
        out << CAnalysisReport::kRuntimeName << " => " << Shown(opened.m_strRuntimePath)
            << "  (Wine Mono)\n";
    if (!opened.m_strRuntimeMissing.empty())
        out << CAnalysisReport::kRuntimeName << " => not found ("
            << Shown(opened.m_strRuntimeMissing) << ")\n";
    const auto assemblies = Assemblies();
    size_t next = 0;
    // Moves one shared cursor through the assemblies, which Assemblies gives in module order. It
    // must be called for every module in rising order: a skipped module that has entries would
    // hold the cursor and suppress all later ones.
    const auto assembliesOf = [&](size_t m) {
        for (; next < assemblies.size() && assemblies[next].first == m; ++next) {
            const SxsAssembly& a = *assemblies[next].second;
            out << CAnalysisReport::AssemblyLabel(a) << " => "
                << Shown(a.Found() ? a.m_strFolder : a.m_strError);
            if (!m_graph.IsLoadTime(m)) out << "  (delay-load)";
            out << "\n";
        }
    };
    assembliesOf(0);
    for (size_t m = 1; m < modules.size(); ++m) {
        const ModuleInfo& info = modules[m].m_info;
        out << Shown(modules[m].m_strName);
        if (!info.m_strHost.empty()) out << " \u2192 " << Shown(info.m_strHost);
        out << " => ";
        // A path wins over everything else. Without one, an API set prints its reason alone, and
        // only the remaining modules are called not found.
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
        assembliesOf(m);
    }
}

// Lists each assembly once, with the first module that names it. The pointers lead into the
// graph's own modules, so they are good only while those stay unchanged.
std::vector<std::pair<size_t, const SxsAssembly*>> CGraphReport::Assemblies() const {
    std::vector<std::pair<size_t, const SxsAssembly*>> out;
    std::unordered_set<std::string> seen;
    const auto& modules = m_graph.Modules();
    for (size_t m = 0; m < modules.size(); ++m)
        for (const SxsAssembly& a : modules[m].m_info.m_vecAssemblies) {
            // Upper-casing makes the comparison ignore case. Two entries that differ only in
            // version or architecture remain separate.
            const std::string key =
                CFileProbe::ToUpper(a.m_strName + "|" + a.m_strVersion + "|" +
                                    a.m_strProcessorArchitecture + "|" + a.m_strPublicKeyToken);
            if (seen.insert(key).second) out.emplace_back(m, &a);
        }
    return out;
}

// A gap with several edges counts as soon as one of them does, so a module needed both at load
// time and by delay-load is not played down.
bool CGraphReport::GapCounts(const Gap& gap) const {
    if (gap.m_bRuntime) return true;
    if (gap.m_pAssembly) return m_graph.IsLoadTime(gap.m_nImporter);
    for (size_t e : gap.m_vecEdges)
        if (Counts(e)) return true;
    return false;
}

// The order is the run time, then assemblies by module, then modules by their first failing edge.
// The first two kinds have SIZE_MAX as module and no edges, which callers must test before using
// either.
std::vector<CGraphReport::Gap> CGraphReport::Gaps() const {
    std::vector<Gap> gaps;
    const size_t count = m_graph.Modules().size();
    if (count > 0 && !m_graph.Modules()[0].m_info.m_strRuntimeMissing.empty())
        gaps.push_back(Gap{0, SIZE_MAX, kStatusNotLoadable, {}, nullptr, true});
    // A module's manifest's assemblies are resolved before its imports.
    for (size_t m = 0; m < count; ++m)
        for (const SxsAssembly& a : m_graph.Modules()[m].m_info.m_vecAssemblies)
            if (a.Missing()) gaps.push_back(Gap{m, SIZE_MAX, kStatusNotLoadable, {}, &a, false});
    // A module that does not load: one gap. Functions: one per importer too.
    std::unordered_map<size_t, size_t> gapOf;  // importer * count + supplier -> gap
    for (size_t e = 0; e < m_graph.Edges().size(); ++e) {
        const ModuleStatus status = m_graph.EdgeStatus(e);
        if (status == kStatusFound || status == kStatusApiSet || status == kStatusFramework)
            continue;
        const CModuleGraph::Edge& edge = m_graph.Edges()[e];
        const size_t m = edge.m_nSupplier;
        const bool perImporter = status == kStatusFunctionMissing;
        // Importer and supplier are both below count, so pair keys stay under count * count and
        // the keys for a supplier alone start there. With 10 modules, importer 3 and supplier 7
        // give 37, while supplier 7 alone gives 107.
        const size_t key = perImporter ? edge.m_nImporter * count + m : count * count + m;
        // The size before the push is the index the new gap will get. An index is stored because
        // the vector may move its elements as it grows.
        auto [it, isNew] = gapOf.try_emplace(key, gaps.size());
        if (isNew) {
            size_t importer = edge.m_nImporter;
            // Such a gap stands for all importers of the module, so the graph's first importer is
            // preferred to that of whichever edge came first.
            if (!perImporter && m_graph.FirstImporter(m) != SIZE_MAX)
                importer = m_graph.FirstImporter(m);
            gaps.push_back(Gap{importer, m, status, {}, nullptr, false});
        }
        // Done for new and known gaps alike, so a module gap has at least one edge; WriteJson
        // takes front() on the strength of it.
        gaps[it->second].m_vecEdges.push_back(e);
    }
    return gaps;
}

namespace {

// The functions missing on a gap's edges, each once, in the order met.
std::vector<FunctionInfo> MissingFunctions(const CModuleGraph& graph,
                                           const std::vector<size_t>& edges) {
    std::vector<FunctionInfo> out;
    std::unordered_set<std::string> seen;
    FunctionInfo row;
    for (size_t e : edges) {
        const FunctionInfoArray& rows = graph.Edges()[e].m_arrRows;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!rows.IsMissing(i)) continue;
            rows.Get(i, row);
            // A function imported by ordinal has "N/A" as its name. Keyed by that, all such rows
            // would collapse into one, so the ordinal is used.
            const std::string key =
                row.m_strFunctionName != "N/A" ? row.m_strFunctionName : "#" + row.m_strOrdinal;
            if (seen.insert(key).second) out.push_back(row);
        }
    }
    return out;
}

}  // namespace

void CGraphReport::WriteMissing(std::ostream& out, bool beyondModules) const {
    const auto& modules = m_graph.Modules();
    std::string line;
    for (const Gap& gap : Gaps()) {
        if (beyondModules && !gap.m_pAssembly && !gap.m_bRuntime) continue;
        // The shortest chain to the importer, then the supplier; a long one cut.
        line.clear();
        size_t length = 0;
        const std::optional<size_t> module =
            gap.m_nModule == SIZE_MAX ? std::nullopt : std::optional<size_t>(gap.m_nModule);
        const std::vector<size_t> chain = m_graph.CutChain(gap.m_nImporter, module, length);
        // For an assembly or the run time the chain stops at the importer, and the last link is
        // added by hand; it is counted here because length includes it. One shown entry is the cut
        // mark itself: with a length of 20 and 9 shown, 8 are real and "12 more" is printed.
        const size_t shown = chain.size() + (module ? 0 : 1);
        for (size_t m : chain) {
            if (!line.empty()) line += " -> ";
            line += m == CModuleGraph::kChainCut
                        ? "... " + std::to_string(length - (shown - 1)) + " more ..."
                        : Shown(modules[m].m_strKey);
        }
        if (gap.m_pAssembly) line += " -> " + CAnalysisReport::AssemblyLabel(*gap.m_pAssembly);
        if (gap.m_bRuntime) line += std::string(" -> ") + CAnalysisReport::kRuntimeName;
        line += "  [" + std::to_string(gap.m_eStatus) + "] " +
                CAnalysisReport::StatusText(gap.m_eStatus);
        if (module) line += CAnalysisReport::ReasonNote(modules[gap.m_nModule].m_info);
        if (gap.m_pAssembly) line += " (" + Shown(gap.m_pAssembly->m_strError) + ")";
        if (gap.m_bRuntime) line += " (" + Shown(modules[0].m_info.m_strRuntimeMissing) + ")";
        if (!GapCounts(gap)) line += "  (delay-load)";
        line += '\n';
        out << line;
        if (gap.m_eStatus != kStatusFunctionMissing) continue;
        for (const FunctionInfo& row : MissingFunctions(m_graph, gap.m_vecEdges)) {
            line = "    ";
            line += row.m_strFunctionName != "N/A" ? Shown(row.m_strFunctionName)
                                                   : "ordinal " + row.m_strOrdinal;
            const std::string undecorated =
                m_bDemangle ? CDemangler::Undecorate(row.m_strFunctionName) : std::string();
            if (!undecorated.empty()) line += "  (" + Shown(undecorated) + ")";
            line += '\n';
            out << line;
        }
    }
}

// With missingOnly the object holds the gaps and ends there; otherwise it holds the tree, the
// modules and the edges. The file name and the caller's record members come first in both.
void CGraphReport::WriteJson(std::ostream& out, const std::string& path, bool missingOnly) const {
    const auto& modules = m_graph.Modules();
    const auto& edges = m_graph.Edges();
    CJsonOut json(out, m_fnJsonRecord != nullptr);
    json.StartObject();
    json.Text("file", path);
    if (m_fnJsonRecord) m_fnJsonRecord(json);
    auto kindText = [](const CModuleGraph::Edge& edge) {
        return CModuleGraph::KindName(edge.m_eKind);
    };
    if (missingOnly) {
        json.Key("missing");
        json.StartArray();
        for (const Gap& gap : Gaps()) {
            json.StartObject();
            json.Key("chain");
            json.StartArray();
            size_t length = 0;
            const std::optional<size_t> module =
                gap.m_nModule == SIZE_MAX ? std::nullopt : std::optional<size_t>(gap.m_nModule);
            const std::vector<size_t> chain = m_graph.CutChain(gap.m_nImporter, module, length);
            const size_t shown = chain.size() + (module ? 0 : 1);
            const std::string other = gap.m_pAssembly ? gap.m_pAssembly->Identity()
                                                      : std::string(CAnalysisReport::kRuntimeName);
            for (size_t m : chain) {
                json.StartObject();
                if (m == CModuleGraph::kChainCut)
                    json.Uint64("more", length - (shown - 1));
                else
                    CReportJson::WriteModuleName(json, "name", modules[m].m_strKey);
                json.EndObject();
            }
            if (!module) {
                json.StartObject();
                json.Text("name", other);
                json.EndObject();
            }
            json.EndArray();
            json.Uint64("depth", length);
            CReportJson::WriteModuleName(json, "importer", modules[gap.m_nImporter].m_strKey);
            if (module)
                CReportJson::WriteModuleName(json, "supplier", modules[gap.m_nModule].m_strKey);
            else
                json.Text("supplier", other);
            json.Int("status", gap.m_eStatus);
            // These gaps have no edges to take a kind from, so the entry is finished here, with an
            // empty functions array to keep that member present in all entries.
            if (!module) {
                json.Text("kind", gap.m_pAssembly ? "sxs" : "runtime");
                json.Bool("counts", GapCounts(gap));
                json.Text("reason", gap.m_pAssembly ? gap.m_pAssembly->m_strError
                                                    : modules[0].m_info.m_strRuntimeMissing);
                if (gap.m_pAssembly) CReportJson::WriteSxs(json, "assembly", *gap.m_pAssembly, {});
                json.Key("functions");
                json.StartArray();
                json.EndArray();
                json.EndObject();
                continue;
            }
            // The kind of the first edge that counts (else the first).
            size_t first = gap.m_vecEdges.front();
            // Looks for an edge that counts, so that a module needed at load time is not labelled
            // by a delay-load edge that happens to come first.
            for (size_t e : gap.m_vecEdges)
                if (Counts(e)) {
                    first = e;
                    break;
                }
            json.Text("kind", kindText(edges[first]));
            // The chosen edge counts exactly when any edge of the gap does, so this agrees with
            // GapCounts.
            json.Bool("counts", Counts(first));
            if (gap.m_eStatus == kStatusNotLoadable)
                json.Text("reason", modules[gap.m_nModule].m_info.m_strReason);
            // The functions a found module lacks (a module not found lacks them all).
            json.Key("functions");
            json.StartArray();
            if (gap.m_eStatus == kStatusFunctionMissing)
                for (const FunctionInfo& row : MissingFunctions(m_graph, gap.m_vecEdges)) {
                    json.StartObject();
                    json.Text("name", row.m_strFunctionName);
                    json.Text("ordinal", row.m_strOrdinal);
                    if (m_bDemangle) {
                        const std::string undecorated =
                            CDemangler::Undecorate(row.m_strFunctionName);
                        if (!undecorated.empty()) json.Text("undecorated", undecorated);
                    }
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
    // The root is opened even for an empty graph, with an empty name, and closed after the walk,
    // because WalkTree neither enters nor leaves it.
    CReportJson::TreeNode root;
    root.m_strName = modules.empty() ? std::string_view() : std::string_view(modules[0].m_strKey);
    root.m_bNameKey = true;
    CReportJson::StartTreeNode(json, root, false);
    WalkTree(
        [&](const Visit& v) {
            const size_t e = v.m_nEdge;
            const size_t s = edges[e].m_nSupplier;
            CReportJson::TreeNode node;
            node.m_strName = modules[s].m_strKey;
            node.m_bNameKey = true;
            node.m_strHost = modules[s].m_info.m_strHost;
            node.m_optStatus = m_graph.EdgeStatus(e);
            if (edges[e].m_eKind != CModuleGraph::EdgeKind::LoadTime)
                node.m_pKind = kindText(edges[e]);
            node.m_bCycle = v.m_bCycle;
            // A repeated leaf is closed like any other repeat but not marked, as no children were
            // left out.
            node.m_bRepeated = v.m_bSeen && !v.m_bCycle && !modules[s].m_vecEdges.empty();
            node.m_bDeeper = v.m_bDeeper;
            // Not walked into: closed at once.
            CReportJson::StartTreeNode(json, node, v.m_bCycle || v.m_bSeen || v.m_bDeeper);
        },
        [&] { CReportJson::EndTreeNode(json); }, kMaxTreeDepth);
    CReportJson::EndTreeNode(json);

    // What each module hides below it, expanded or not: the distinct missing
    // modules and functions it reaches.
    const CMissingBelow below(m_graph);
    json.Key("modules");
    json.StartObject();
    CReportJson::ModuleMembers members;
    members.m_bVerifySignatures = m_bVerifySignatures;
    members.m_strTrustFile = m_strTrustFile;
    // Created once and overwritten for each module, so every graph member has to be set in the
    // loop or it would carry over from the module before.
    members.m_optGraph.emplace();
    for (size_t m = 0; m < modules.size(); ++m) {
        members.m_optGraph->m_bLoadTime = m_graph.IsLoadTime(m);
        members.m_optGraph->m_nExports = modules[m].m_exports.m_vecEntries.size();
        members.m_optGraph->m_nMissingBelow = below.Of(m).m_nLoad;
        members.m_optGraph->m_nMissingBelowDelay = below.Of(m).m_nDelay;
        CReportJson::WriteModule(json, modules[m].m_strKey, modules[m].m_info, members);
    }
    json.EndObject();

    // One edge per importer and supplier (and kind), with its rows.
    json.Key("edges");
    json.StartArray();
    // All edges are written, including those whose importer the tree did not expand because of its
    // depth limit.
    for (size_t e = 0; e < edges.size(); ++e) CReportJson::WriteEdge(json, m_graph, e, m_bDemangle);
    json.EndArray();
    json.EndObject();
}
