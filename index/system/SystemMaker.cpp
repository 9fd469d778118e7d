#include "index/system/SystemMaker.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "analysis/assembly/Manifest.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/ResourceTable.h"
#include "analysis/search/ApiSetSchema.h"
#include "analysis/search/FileProbe.h"
#include "analysis/search/FolderListings.h"
#include "analysis/search/ModuleLocator.h"
#include "analysis/text/TextList.h"
#include "index/system/SystemHive.h"

namespace fs = std::filesystem;

namespace {

// The entry of folder called name, found as the loader finds a file (the
// exact name, else in any letter case), that passes test; empty when none does.
std::string Child(const std::string& folder, const std::string& name,
                  const CFileProbe::Test& test = {}) {
    return CFileProbe().Find(WithSlash(folder), name, test).value_or(std::string());
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The real path of path (every link resolved), or empty when it has none.
std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out(real);
    std::free(real);
    return out;
}

// A profile holds what a copy of Windows holds: the files inside its folder.
// A link is followed only where it stays inside; one that leads elsewhere
// (to a file of this machine) is left out, with a warning.
class CInside {
public:
    explicit CInside(const std::string& root) : m_strRoot(WithSlash(RealPath(root))) {}
    /// True when path lies inside the folder; else warns (in warnings) and
    /// gives false.
    bool Check(const std::string& path, std::vector<std::string>& warnings) {
        const std::string real = RealPath(path);
        if (!real.empty() && m_strRoot.size() > 1 &&
            (WithSlash(real) == m_strRoot || real.rfind(m_strRoot, 0) == 0))
            return true;
        if (m_nOut++ < kSaid)
            warnings.push_back(path + " leads out of the Windows folder" +
                               (real.empty() ? std::string() : " (to " + real + ")") +
                               ": left out");
        return false;
    }
    /// One line for those not said one by one.
    void Summary(std::vector<std::string>& warnings) const {
        if (m_nOut > kSaid)
            warnings.push_back(std::to_string(m_nOut - kSaid) +
                               " more paths lead out of the Windows folder: left out");
    }

private:
    static constexpr size_t kSaid = 10;
    std::string m_strRoot;
    size_t m_nOut = 0;
};

}  // namespace

CSystemMaker::Result CSystemMaker::Make(CArchiveIndex& index, const std::string& windowsFolder,
                                        const std::string& currentDir, const Store& store) {
    Result result;
    const std::string root = CArchiveIndex::FolderKey(currentDir, windowsFolder);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        result.m_strError = windowsFolder + ": not a folder";
        return result;
    }
    result.m_system.m_strRoot = root;
    CInside inside(root);
    std::vector<std::string>& warnings = result.m_vecWarnings;
    struct Wanted {
        const char* m_szRole;
        std::string m_strFolder;
        std::vector<std::string> m_vecFiles;
    };
    std::vector<Wanted> folders;
    for (const char* role : {"System32", "SysWOW64"}) {
        const std::string dir = Child(root, role, IsFolder);
        if (dir.empty() || !inside.Check(dir, warnings)) continue;
        Wanted w{role, WithSlash(dir), {}};
        // Each regular file of the folder itself (its subfolders hold no
        // module the loader finds by name).
        std::string why;
        w.m_vecFiles = CFolderListings::ListMatching(w.m_strFolder, "*", &why);
        if (!why.empty()) {
            result.m_strError = w.m_strFolder + ": " + why;
            return result;
        }
        std::vector<std::string> files;
        for (const std::string& name : w.m_vecFiles)
            if (inside.Check(w.m_strFolder + name, warnings)) files.push_back(w.m_strFolder + name);
        w.m_vecFiles = std::move(files);
        folders.push_back(std::move(w));
    }
    if (folders.empty()) {
        inside.Summary(warnings);
        result.m_strError = windowsFolder + ": no System32 folder in it";
        return result;
    }

    // Its WinSxS store: each manifest of WinSxS/Manifests, and the files it
    // lists in the store's folder of its name.
    std::vector<std::string> storeFiles;
    const std::string winsxs = Child(root, "WinSxS", IsFolder);
    const std::string manifests = winsxs.empty() || !inside.Check(winsxs, warnings)
                                      ? std::string()
                                      : Child(winsxs, "Manifests", IsFolder);
    if (!manifests.empty() && inside.Check(manifests, warnings)) {
        result.m_system.m_strWinSxs = WithSlash(winsxs);
        const std::string dir = WithSlash(manifests);
        std::vector<std::string> names = CFolderListings::ListMatching(dir, "*.manifest");
        // As many as the loader's resolver looks at.
        if (names.size() > 65536) {
            result.m_vecWarnings.push_back(dir +
                                           " holds more than 65,536 manifests: the first "
                                           "65,536 are kept");
            names.resize(65536);
        }
        for (const std::string& name : names) {
            if (!inside.Check(dir + name, warnings)) continue;
            const std::optional<std::string> text =
                CResourceTable::ManifestFile(dir + name, CResourceTable::kMaxManifestBytes);
            if (!text) continue;
            const std::string folder =
                result.m_system.m_strWinSxs + CArchiveIndex::StoreDir(name) + "/";
            for (const std::string& file : CManifest::Parse(*text, dir + name).m_vecFiles)
                if (CModuleLocator::IsPlainFileName(file))
                    if (std::string path = Child(folder, file);
                        !path.empty() && inside.Check(path, warnings))
                        storeFiles.push_back(std::move(path));
            result.m_system.m_vecAssemblies.emplace_back(name, *text);
        }
    }

    inside.Summary(warnings);
    // A system's modules are found in their own folder, as Windows finds
    // them: no current directory, no "Path", no folder of this machine.
    CSearchPath own;
    std::vector<std::string> all;
    for (const Wanted& w : folders) all.insert(all.end(), w.m_vecFiles.begin(), w.m_vecFiles.end());
    all.insert(all.end(), storeFiles.begin(), storeFiles.end());
    result.m_stored = store(own, all);
    if (!result.m_stored.m_strError.empty()) {
        result.m_strError = result.m_stored.m_strError;
        return result;
    }

    for (const Wanted& w : folders) {
        CArchiveIndex::System::Folder f;
        f.m_strFolder = w.m_strFolder;
        f.m_strRole = w.m_szRole;
        // The folder's kind: its ntdll's, else that of most of its modules.
        const std::vector<CArchiveIndex::KindCount> kinds = index.ModuleKindsIn(f.m_strFolder);
        if (kinds.empty()) {
            result.m_vecWarnings.push_back(w.m_strFolder + " holds no module: left out");
            continue;
        }
        size_t modules = 0;
        for (const CArchiveIndex::KindCount& k : kinds) modules += k.m_nModules;
        f.m_strKind = kinds.front().m_strKind;  // the most
        f.m_strMachine = kinds.front().m_strMachine;
        if (const auto ntdll = index.ModuleIn(f.m_strFolder, "NTDLL.DLL"))
            if (const std::optional<IndexRecord> r = index.Get(*ntdll)) {
                f.m_strKind = r->m_strKind;
                f.m_strMachine = r->m_strMachine;
            }
        // Its API-set schema, as its loader reads it.
        std::string schemaPath = Child(w.m_strFolder, "apisetschema.dll");
        if (!schemaPath.empty() && !inside.Check(schemaPath, warnings)) schemaPath.clear();
        if (schemaPath.empty()) {
            result.m_vecWarnings.push_back(w.m_strFolder +
                                           " has no apisetschema.dll: API sets of " + f.m_strRole +
                                           " are not resolved");
        } else {
            CImageView::OpenResult why;
            std::string error;
            std::optional<std::vector<uint8_t>> section;
            std::optional<CApiSetSchema> schema;
            if (std::optional<CImageView> image = CImageView::Open(schemaPath, &why))
                section = CApiSetSchema::Section(*image, error);
            else
                error = why.Describe();
            if (section) schema = CApiSetSchema::Parse(*section, error);
            if (schema) {
                f.m_nApiSetVersion = schema->Version();
                f.m_vecApiSets = schema->Rows();
                f.m_vecApiSetSection = std::move(*section);
            } else {
                result.m_vecWarnings.push_back(schemaPath + " is not read: " + error);
            }
        }
        result.m_vecModules.push_back(modules);
        result.m_system.m_vecFolders.push_back(std::move(f));
    }
    if (result.m_system.m_vecFolders.empty()) {
        result.m_strError = windowsFolder + ": its system folders hold no module";
        return result;
    }

    // The KnownDLLs list, from the registry hive of System32.
    const std::string system32 = folders.front().m_strFolder;
    const std::string config = Child(system32, "config", IsFolder);
    // Whatever is there is read as the hive (what it is not is said).
    std::string path = config.empty() ? std::string() : Child(config, "SYSTEM", Exists);
    if (!path.empty() && !inside.Check(path, warnings)) path.clear();
    if (path.empty()) {
        result.m_vecWarnings.push_back("no registry hive " + system32 +
                                       "config/SYSTEM: the profile has no KnownDLLs list");
    } else {
        std::string error;
        if (auto known = CSystemHive::KnownDlls(path, error)) {
            result.m_system.m_vecKnownDlls = std::move(*known);
            result.m_system.m_strHive = path;
        } else {
            result.m_vecWarnings.push_back("the registry hive " + path + " is not read (" + error +
                                           "): the profile has no KnownDLLs list");
        }
    }
    if (!index.Begin() || !index.PutSystem(result.m_system) || !index.Commit()) {
        result.m_strError = index.LastError();
        return result;
    }
    return result;
}
