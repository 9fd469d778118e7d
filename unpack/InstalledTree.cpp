/*
 * Opens an installer as a folder tree: the probe's format picks the unpacker, which fills tree/ in
 * a private folder, and Judge then runs the dependency analysis on each unpacked file. All modules
 * share one search path, built from the unpacked files before the first is judged. The private
 * folder is handed to the result only at the end, so each early return drops its only holder.
 */
#include "unpack/InstalledTree.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/pe/ImageView.h"
#include "unpack/InstallerProbe.h"
#include "unpack/MsiUnpacker.h"
#include "unpack/ToolUnpacker.h"

namespace {

using Format = CInstallerProbe::Format;

}  // namespace

std::optional<CInstalledTree::Module> CInstalledTree::Judge(const std::string& path,
                                                            const CSearchPath& searchPath) {
    const std::optional<CImageView> image = CImageView::Open(path);
    if (!image) return std::nullopt;
    CInstalledTree::Module module;
    CDependencyAnalyzer analyzer(searchPath);
    // The analyzer gets a pointer to the image opened above. image is declared before analyzer and
    // so is destroyed after it.
    analyzer.SetOpenedImage(&*image);
    analyzer.Analyze(path);
    if (analyzer.Verdict() == 0) {
        module.m_strStatus = "all found";
        return module;
    }
    module.m_bMissing = true;
    std::vector<std::string> names;
    // The module's own key is left out of the names. It goes through ModuleKey so that it compares
    // equal to the keys of GetModules().
    const std::string self = CDependencyAnalyzer::ModuleKey(path.substr(path.rfind('/') + 1));
    for (const auto& [key, info] : analyzer.GetModules()) {
        if (key == self) continue;
        const ModuleStatus status = GetModuleStatus(info);
        if (status == kStatusNotLoadable)
            names.push_back(key + " (not found)");
        else if (status == kStatusFunctionMissing)
            names.push_back(key + " (a function missing)");
    }
    std::sort(names.begin(), names.end());
    module.m_strStatus = "missing ";
    for (size_t i = 0; i < names.size(); ++i) module.m_strStatus += (i ? ", " : "") + names[i];
    // A verdict other than 0 can come with neither of the two statuses listed above; the text then
    // replaces the bare "missing ".
    if (names.empty()) module.m_strStatus = "something missing";
    return module;
}

CInstalledTree::Result CInstalledTree::Open(const std::string& file, const std::string& tempBase,
                                            const CArchiveUnpacker::Limits& limits,
                                            const CSearchFolders::Options& folders) {
    Result result;
    const CInstallerProbe::Result probe = CInstallerProbe::Probe(file);
    if (!probe.m_strError.empty()) {
        result.m_strError = probe.m_strError;
        return result;
    }
    if (probe.m_eFormat == Format::None) {
        result.m_strError =
            "not an installer or archive (no ZIP, 7z, cabinet, ISO 9660 or MSI signature, and "
            "no installer's data or archive after a PE image)";
        return result;
    }
    std::string why;
    auto folder = std::make_shared<CPrivateFolder>(tempBase, why);
    if (folder->Path().empty()) {
        result.m_strError = why;
        return result;
    }
    // Work files go to stage/, apart from tree/, so that a copied cabinet is not taken for an
    // installed file.
    const std::string tree = folder->Path() + "tree/", stage = folder->Path() + "stage/";
    std::error_code ec;
    if (!std::filesystem::create_directory(tree, ec) ||
        !std::filesystem::create_directory(stage, ec)) {
        result.m_strError = "the private folder cannot be filled: " + ec.message();
        return result;
    }
    // NSIS and Inno files go whole to an outside tool. The archive branch passes the probe's
    // offset: 0 for a plain archive, past the stub for a self-extractor.
    CArchiveUnpacker::Result unpacked;
    if (probe.m_eFormat == Format::Msi)
        unpacked = CMsiUnpacker::Unpack(file, tree, stage, limits);
    else if (probe.m_eFormat == Format::Nsis || probe.m_eFormat == Format::Inno)
        unpacked = CToolUnpacker::Unpack(probe.m_eFormat == Format::Nsis
                                             ? CToolUnpacker::Tool::SevenZip
                                             : CToolUnpacker::Tool::InnoExtract,
                                         file, tree, limits);
    else
        unpacked = CArchiveUnpacker::Unpack(file, probe.m_nOffset, tree, limits, 1);
    // A partly unpacked tree is not judged, since modules would be reported missing that merely
    // had not been unpacked yet.
    if (!unpacked.m_strError.empty()) {
        result.m_strError = unpacked.m_strError;
        return result;
    }
    std::vector<std::string> files = unpacked.m_vecFiles;
    std::sort(files.begin(), files.end());
    std::set<std::string> own = {tree};
    // Collects each folder that directly holds a file: "bin/x/tool.exe" adds tree + "bin/x/" but
    // not tree + "bin/". The set drops repeats.
    for (const std::string& inner : files) {
        const size_t slash = inner.rfind('/');
        if (slash != std::string::npos) own.insert(tree + inner.substr(0, slash + 1));
    }
    CSearchFolders::Options options = folders;
    // Inserted at the front, so the installer's own folders come before the user's.
    options.m_vecSearch.insert(options.m_vecSearch.begin(), own.begin(), own.end());
    result.m_searchPath.m_pExtra =
        std::make_shared<CSearchFolders>(options, [](const std::string&) {});
    result.m_searchPath.m_pListings = std::make_shared<CFolderListings>();
    for (const std::string& inner : files) {
        std::optional<Module> module = Judge(tree + inner, result.m_searchPath);
        if (!module) continue;
        module->m_strInner = inner;
        result.m_vecModules.push_back(std::move(*module));
    }
    result.m_pFolder = std::move(folder);
    result.m_strTree = tree;
    return result;
}
