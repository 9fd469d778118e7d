#include "DependencyAnalyzer.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "ExportTable.h"
#include "ImportTable.h"
#include "ReadBudget.h"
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
    m_vecChain.clear();
    m_mapExportNames.clear();
    m_wantKind.reset();
    const size_t slash = path.rfind('/');
    m_strModuleName = slash == std::string::npos ? path : path.substr(slash + 1);
    m_strModuleFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    m_locator.emplace(m_strModuleFolder, SearchPath());

    PushChain(m_strModuleName);
    // The opened module is read once, for its exports and then for the walk.
    ModuleInfo opened;
    std::optional<CImageView> image;
    if (!path.empty() && LoadModule(path, image, opened.m_strPath)) {
        // Its own export names are not needed: a module that imports from
        // itself is read again as its supplier.
        CExportTable::Read(*image, opened.m_arrExports, nullptr);
        opened.m_nMachine = image->Machine();
        // Every supplier must be of the opened module's kind to load beside it.
        m_wantKind = image->GetKind();
    } else {
        m_strOpenError = OpenError(path);
    }
    m_mapExportNames.clear();
    m_strModuleName = ModuleKey(m_strModuleName);
    m_mapModules[m_strModuleName] = std::move(opened);

    if (image) WalkImports(*image);
    return m_tree;
}

bool CDependencyAnalyzer::LoadModule(const std::string& name, std::optional<CImageView>& image,
                                     std::string& located) {
    ModuleInfo info;
    image = LoadSupplier(name, info);
    located = image ? info.m_strPath : std::string();
    return image.has_value();
}

std::optional<CImageView> CDependencyAnalyzer::LoadSupplier(const std::string& name,
                                                            ModuleInfo& info) {
    if (!m_locator) m_locator.emplace(m_strModuleFolder, SearchPath());
    return OpenSupplier(*m_locator, name, m_wantKind, info);
}

std::optional<CImageView> CDependencyAnalyzer::OpenSupplier(
    CModuleLocator& locator, const std::string& name, const std::optional<CImageView::Kind>& want,
    ModuleInfo& info) {
    info.m_strPath.clear();
    std::optional<CModuleLocator::Located> found = locator.LocateImage(name, want);
    if (!found) {
        info.m_bApiSet = CModuleLocator::IsApiSetName(name);
        info.m_strReason = info.m_bApiSet ? "API set, resolved by Windows" : "not found";
        return std::nullopt;
    }
    info.m_optFoundIn = found->m_eFoundIn;
    if (found->m_kind) info.m_nMachine = found->m_kind->m_nMachine;
    if (!found->m_image) {
        info.m_strReason = std::move(found->m_strReason);
        return std::nullopt;
    }
    info.m_strPath = std::move(found->m_strPath);
    return std::move(found->m_image);
}

std::string CDependencyAnalyzer::OpenError(const std::string& path) {
    if (path.empty()) return std::strerror(ENOENT);
    CImageView::OpenResult why;
    return CImageView::Open(path, &why) ? std::string() : why.Describe();
}

void CDependencyAnalyzer::ReadExports(const std::string& name, FunctionInfoArray& exports,
                                      std::string& located) {
    m_mapExportNames.clear();
    std::optional<CImageView> image;
    if (!LoadModule(name, image, located)) return;
    CExportTable::Read(*image, exports, m_mapExportNames);
}

std::string CDependencyAnalyzer::ModuleKey(std::string name) {
    // Module names compare without regard to ASCII case, as Windows compares them.
    return CFileProbe::ToUpper(std::move(name));
}

bool CDependencyAnalyzer::AppendImportRows(const std::vector<ImportLookup>& entries,
                                           const ExportNameMap& exports, FunctionInfoArray& rows,
                                           const ExportList* ordinals) {
    bool found = true;
    rows.reserve(rows.size() + entries.size());
    for (const ImportLookup& entry : entries) {
        if (entry.m_bByOrdinal) {
            // The loader fails on an ordinal the supplier has no function for,
            // as on a missing name.
            const ExportEntry* target = ordinals ? ordinals->ByOrdinal(entry.m_nOrdinal) : nullptr;
            const bool missing = ordinals && !target;
            if (missing) found = false;
            CRowFormatter::AppendImportRow(entry, missing, rows,
                                           target ? ordinals->Text(target->m_nName) : "");
            continue;
        }
        // A name imported by name must be among the supplier's export names.
        const bool missing = exports.find(entry.m_strName) == exports.end();
        if (missing) found = false;
        CRowFormatter::AppendImportRow(entry, missing, rows);
    }
    return found;
}

void CDependencyAnalyzer::WalkImports(const CImageView& image) {
    ReadBudget budget = ReadBudget::ForFile(image.FileSize());
    const std::vector<CImportTable::Descriptor> descriptors =
        CImportTable::ReadDescriptors(image, budget);

    // Several descriptors may name one module (in any letter case): they make
    // one record whose rows run on. Such a module is read once, and its export
    // names are kept while later descriptors still need them.
    struct Pending {
        size_t m_nLeft = 0;
        bool m_bRead = false;
        uint32_t m_nNextCount = 1;
        ExportNameMap m_names;
        ExportList m_exports;  // the supplier's table, for imports by ordinal
    };
    std::unordered_map<std::string, Pending> pending;
    for (const auto& d : descriptors) ++pending[ModuleKey(d.m_strName)].m_nLeft;

    bool budgetLeft = true;
    for (const auto& d : descriptors) {
        const std::string key = ModuleKey(d.m_strName);
        Pending& state = pending[key];
        PushChain(d.m_strName);

        ModuleInfo& info = m_mapModules[key];
        const bool isNew = !state.m_bRead;
        if (isNew) {
            // A module that imports from itself: the supplier's record replaces
            // the opened module's own.
            state.m_bRead = true;
            info = ModuleInfo{};
            info.m_bFound = true;
            m_mapExportNames.clear();
            // A name from the image is a file name, never a path to follow.
            if (!CModuleLocator::IsPlainFileName(d.m_strName)) {
                info.m_strReason = "not searched: the name is not a plain file name";
            } else if (std::optional<CImageView> supplier = LoadSupplier(d.m_strName, info)) {
                state.m_exports = CExportTable::ReadEntries(*supplier, &m_mapExportNames);
                CRowFormatter::AppendExportRows(state.m_exports, info.m_arrExports);
            }
            if (state.m_nLeft > 1) state.m_names = m_mapExportNames;
        }
        const ExportNameMap& names = state.m_nLeft > 1 || !isNew ? state.m_names : m_mapExportNames;
        if (budgetLeft) {
            std::vector<ImportLookup> entries;
            budgetLeft = CImportTable::ReadEntries(image, d, entries, state.m_nNextCount, budget);
            if (info.m_bApiSet) {
                // Windows resolves an API set to a host module: nothing here to check against.
                for (const ImportLookup& entry : entries)
                    CRowFormatter::AppendImportRow(entry, false, info.m_arrImports);
            } else if (!AppendImportRows(entries, names, info.m_arrImports, &state.m_exports)) {
                info.m_bFound = false;
            }
        }
        if (--state.m_nLeft == 0) {
            state.m_names.clear();
            state.m_exports = ExportList{};
        }

        PopChain(d.m_strName);
    }
    m_mapExportNames.clear();
}

void CDependencyAnalyzer::PushChain(const std::string& name) {
    m_vecChain.push_back(name);
    // Every chain starts at the unnamed root; the parts are upper-cased names.
    std::vector<std::string> parts{std::string()};
    for (const std::string& part : m_vecChain) parts.push_back(ModuleKey(part));
    m_tree.InsertParts(parts);
}

void CDependencyAnalyzer::PopChain(const std::string& name) {
    if (!m_vecChain.empty() && m_vecChain.back().size() == name.size()) m_vecChain.pop_back();
}
