#include "views/document/TarvexorDoc.h"

#include "analysis/assembly/SideBySide.h"
#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/search/FileProbe.h"
#include "host/ProcessEnvironment.h"
#include "views/document/CommandIds.h"

bool CTarvexorDoc::OnOpenDocument(const std::string& path, std::string& error) {
    error = CFileProbe::OpenForReadingError(path);
    if (!error.empty()) return false;
    m_strFilePath = path;
    return true;
}

const ModuleInfo* CTarvexorDoc::Find(const std::string& name) const {
    auto it = m_mapModules.find(name);
    return it == m_mapModules.end() ? nullptr : &it->second;
}

std::optional<CImageView::Kind> CTarvexorDoc::OpenedKind() const {
    const size_t slash = m_strFilePath.rfind('/');
    const ModuleInfo* opened = Find(CDependencyAnalyzer::ModuleKey(
        slash == std::string::npos ? m_strFilePath : m_strFilePath.substr(slash + 1)));
    if (!opened || !opened->m_nMachine) return std::nullopt;
    // The machine tells the width of every kind a Windows system runs.
    const uint16_t machine = *opened->m_nMachine;
    const bool is32 = machine == pe::kMachineI386 || machine == pe::kMachineArmNt;
    return CImageView::Kind{is32 ? pe::kOptionalHeader32Magic : pe::kOptionalHeader64Magic,
                            machine};
}

std::string CTarvexorDoc::ToolTipOf(const ModuleInfo& info) {
    std::string tip;
    switch (GetModuleStatus(info)) {
        case kStatusNotLoadable:
        case kStatusApiSet:
        case kStatusFramework:
            tip = info.m_strReason;
            break;
        default:
            if (info.m_optFoundIn) tip = "Found in " + FoundInLabel(info) + ": " + info.m_strPath;
    }
    // One line: the callers show its names escaped, a line break included.
    if (!info.m_strHost.empty())
        tip = "API set, resolved to " + info.m_strHost + (tip.empty() ? "" : "; ") + tip;
    if (!info.m_strNote.empty()) tip += (tip.empty() ? "" : "; ") + info.m_strNote;
    if (info.m_optSxs) tip += (tip.empty() ? "" : "; ") + info.m_optSxs->Note(info.m_strSxsPath);
    // Which version was found: what its version resource says of itself.
    if (info.m_optVersion) {
        const VersionInfo& version = *info.m_optVersion;
        std::string line = version.Value("FileVersion");
        if (line.empty()) line = version.m_strFixedFileVersion;
        if (!line.empty()) {
            line = "version " + line;
            const std::string product = version.Value("ProductName");
            if (!product.empty()) line += " of " + product;
            const std::string company = version.Value("CompanyName");
            if (!company.empty()) line += ", " + company;
            tip += (tip.empty() ? "" : "; ") + line;
        }
    }
    // What its tables' readers could not read.
    for (const std::string& line : info.m_vecDiagnostics) tip += (tip.empty() ? "" : "; ") + line;
    return tip;
}

CTarvexorDoc::~CTarvexorDoc() { StopGraph(); }

void CTarvexorDoc::StopGraph() {
    // A graph still being built stops at its next module.
    m_bGraphCancel = true;
    if (m_graphThread.joinable()) m_graphThread.join();
}

void CTarvexorDoc::Reset(std::optional<CSearchPath> searchPath) {
    StopGraph();
    m_pMissingBelow.reset();
    m_pGraph.reset();
    m_bGraphStarted = false;
    m_bGraphDone = false;
    m_bGraphCancel = false;
    m_bFirstLevelDone = false;
    m_firstTree = DependencyTree();
    m_firstRecords.clear();
    m_mapModules.clear();
    m_strOpenError.clear();
    m_strCurrentPath.clear();
    m_pCurrentInfo = nullptr;
    m_nSelectedEdge = -1;
    m_nFoundImportRow = m_nFoundExportRow = m_nRevealModule = -1;
    m_searchPath = std::move(searchPath);
}

void CTarvexorDoc::StartGraph() {
    if (m_bGraphStarted) return;
    m_bGraphStarted = true;
    auto builder = std::make_unique<CModuleGraphBuilder>(
        m_searchPath ? *m_searchPath : CProcessEnvironment::SearchPath());
    builder->SetCancel(&m_bGraphCancel);
    // With a .NET assembly's references: the tree shows them when asked to.
    builder->SetManaged(true);
    // The modules that side-by-side assemblies supply are noted; the search
    // still decides their files, as in the one-level view.
    builder->SetSideBySide(CSideBySide::For(builder->SearchPath()), false);
    m_bFirstLevelDone = false;
    builder->SetFirstLevelDone([this](const CModuleGraph& graph) {
        m_firstTree = CDependencyAnalyzer::FirstLevelOf(graph, m_strFilePath, m_firstRecords,
                                                        m_strFirstError);
        m_bFirstLevelDone.store(true, std::memory_order_release);
        m_firstLevelWait.Wake();
    });
    // The graph is the document's once the build says it is done.
    m_graphThread = std::thread([builder = std::move(builder), path = m_strFilePath, this] {
        // With the delay-load edges: the tree shows them when asked to.
        m_pGraph = std::make_unique<CModuleGraph>(builder->Build(path, true));
        m_bGraphDone.store(true, std::memory_order_release);
        m_firstLevelWait.Wake();  // a build that stopped before its first level
    });
}

DependencyTree CTarvexorDoc::TakeFirstLevel() {
    StartGraph();
    // Woken by the first level, or by the end of a build that never got there.
    m_firstLevelWait.Wait(
        [this] { return m_bFirstLevelDone.load(std::memory_order_acquire) || GraphReady(); });
    if (!m_bFirstLevelDone.load(std::memory_order_acquire)) {
        // A build stopped before its first level (it was cancelled).
        m_strOpenError = m_pGraph->OpenError();
        return DependencyTree();
    }
    m_mapModules = std::move(m_firstRecords);
    m_strOpenError = m_strFirstError;
    return std::move(m_firstTree);
}

const CModuleGraph& CTarvexorDoc::Graph() {
    StartGraph();
    if (!GraphReady() && m_graphThread.joinable()) m_graphThread.join();
    return *m_pGraph;
}

const CMissingBelow& CTarvexorDoc::MissingBelow() {
    // Counted along the edges the tree shows: delay-load and .NET ones when shown.
    const CMissingBelow::Follow follow{m_bShowDelayLoad, m_bShowDotNet};
    if (!m_pMissingBelow || m_missingBelowFollow.m_bDelayLoad != follow.m_bDelayLoad ||
        m_missingBelowFollow.m_bDotNet != follow.m_bDotNet) {
        m_pMissingBelow = std::make_unique<CMissingBelow>(Graph(), follow);
        m_missingBelowFollow = follow;
    }
    return *m_pMissingBelow;
}

bool CTarvexorDoc::LookupImports(const std::string& name, FunctionInfoArray& rows) {
    if (m_nSelectedEdge >= 0 && GraphReady()) {
        const CModuleGraph::Edge& edge = m_pGraph->Edges().at(static_cast<size_t>(m_nSelectedEdge));
        m_strCurrentPath = m_pGraph->Modules()[edge.m_nSupplier].m_info.m_strPath;
        m_pCurrentInfo = &m_pGraph->Modules()[edge.m_nSupplier].m_info;
        rows = edge.m_arrRows;
        return true;
    }
    const ModuleInfo* info = Find(name);
    if (!info) return false;
    m_strCurrentPath = info->m_strPath;
    m_pCurrentInfo = info;
    rows = info->m_arrImports;
    return true;
}

bool CTarvexorDoc::LookupExports(const std::string& name, FunctionInfoArray& rows) {
    if (m_nSelectedEdge >= 0 && GraphReady()) {
        const size_t e = static_cast<size_t>(m_nSelectedEdge);
        const ModuleInfo& info = m_pGraph->Modules()[m_pGraph->Edges().at(e).m_nSupplier].m_info;
        m_strCurrentPath = info.m_strPath;
        m_pCurrentInfo = &info;
        m_nCurrentStatus = m_pGraph->EdgeStatus(e);
        rows = info.m_arrExports;
        return true;
    }
    const ModuleInfo* info = Find(name);
    if (!info) return false;
    m_strCurrentPath = info->m_strPath;
    m_pCurrentInfo = info;
    m_nCurrentStatus = GetModuleStatus(*info);
    rows = info->m_arrExports;
    return true;
}

bool CTarvexorDoc::OnCmdMsg(int id, bool execute) {
    const std::function<void()>* handler = id == ID_FILE_CLOSE       ? &m_fnClose
                                           : id == ID_FOLDER_DEPENDS ? &m_fnFolderDepends
                                                                     : nullptr;
    if (!handler || !*handler) return false;
    if (execute) (*handler)();
    return true;
}
