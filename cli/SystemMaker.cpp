#include "SystemMaker.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <system_error>

#include "ApiSetSchema.h"
#include "FileProbe.h"
#include "ImageView.h"
#include "Manifest.h"
#include "ResourceTable.h"
#include "SystemHive.h"

namespace fs = std::filesystem;

std::string CSystemMaker::ChildNamed(const std::string& folder, const std::string& name) {
    std::error_code ec;
    if (fs::exists(fs::path(folder) / name, ec)) return name;
    const std::string want = CFileProbe::ToUpper(name);
    std::string found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (CFileProbe::ToUpper(entry) == want && (found.empty() || entry < found)) found = entry;
    }
    return found;
}

CSystemMaker::Result CSystemMaker::Make(CArchiveIndex& index, const std::string& windowsFolder,
                                        const std::string& currentDir, unsigned jobs) {
    Result result;
    const std::string root = CArchiveIndex::FolderKey(currentDir, windowsFolder);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        result.m_strError = windowsFolder + ": not a folder";
        return result;
    }
    result.m_system.m_strRoot = root;
    struct Wanted {
        const char* m_szRole;
        std::string m_strFolder;
        std::vector<std::string> m_vecFiles;
    };
    std::vector<Wanted> folders;
    for (const char* role : {"System32", "SysWOW64"}) {
        const std::string name = ChildNamed(root, role);
        if (name.empty() || !fs::is_directory(root + name, ec)) continue;
        Wanted w{role, root + name + "/", {}};
        // Each regular file of the folder itself (its subfolders hold no
        // module the loader finds by name).
        for (fs::directory_iterator it(w.m_strFolder, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code kindError;
            if (it->is_regular_file(kindError))
                w.m_vecFiles.push_back(w.m_strFolder + it->path().filename().string());
        }
        if (ec) {
            result.m_strError = w.m_strFolder + ": " + ec.message();
            return result;
        }
        std::sort(w.m_vecFiles.begin(), w.m_vecFiles.end());
        folders.push_back(std::move(w));
    }
    if (folders.empty()) {
        result.m_strError = windowsFolder + ": no System32 folder in it";
        return result;
    }

    // Its WinSxS store: each manifest of WinSxS/Manifests, and the files it
    // lists in the store's folder of its name.
    std::vector<std::string> storeFiles;
    const std::string winsxs = ChildNamed(root, "WinSxS");
    const std::string manifests =
        winsxs.empty() ? std::string() : ChildNamed(root + winsxs, "Manifests");
    if (!manifests.empty()) {
        result.m_system.m_strWinSxs = root + winsxs + "/";
        const std::string dir = result.m_system.m_strWinSxs + manifests + "/";
        std::vector<std::string> names;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() > 9 && CFileProbe::ToUpper(name.substr(name.size() - 9)) == ".MANIFEST")
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        // As many as the loader's resolver looks at.
        if (names.size() > 65536) {
            result.m_vecWarnings.push_back(dir +
                                           " holds more than 65,536 manifests: the first "
                                           "65,536 are kept");
            names.resize(65536);
        }
        for (const std::string& name : names) {
            const std::optional<std::string> text =
                CResourceTable::ManifestFile(dir + name, CResourceTable::kMaxManifestBytes);
            if (!text) continue;
            const std::string folder =
                result.m_system.m_strWinSxs + CArchiveIndex::StoreDir(name) + "/";
            for (const std::string& file : CManifest::Parse(*text, dir + name).m_vecFiles) {
                if (file.empty() || file.find_first_of("/\\") != std::string::npos) continue;
                if (fs::is_regular_file(folder + file, ec)) storeFiles.push_back(folder + file);
            }
            result.m_system.m_vecAssemblies.emplace_back(name, *text);
        }
    }

    // A system's modules are found in their own folder, as Windows finds
    // them: no current directory, no "Path", no folder of this machine.
    CSearchPath own;
    CBatchRunner::Options options;
    options.m_nJobs = std::max(1u, jobs);
    options.m_pIndex = &index;
    std::vector<std::string> all;
    for (const Wanted& w : folders) all.insert(all.end(), w.m_vecFiles.begin(), w.m_vecFiles.end());
    all.insert(all.end(), storeFiles.begin(), storeFiles.end());
    std::ostringstream lines;  // an index batch writes none
    result.m_batch = CBatchRunner(own, options).Run(all, lines);
    if (!result.m_batch.m_strIndexError.empty()) {
        result.m_strError = result.m_batch.m_strIndexError;
        return result;
    }

    for (const Wanted& w : folders) {
        CArchiveIndex::System::Folder f;
        f.m_strFolder = w.m_strFolder;
        f.m_strRole = w.m_szRole;
        // The folder's kind: its ntdll's, else that of most of its modules.
        std::map<std::pair<std::string, std::string>, size_t> kinds;
        std::optional<std::pair<std::string, std::string>> ntdll;
        size_t modules = 0;
        for (const std::string& path : w.m_vecFiles) {
            const std::optional<IndexRecord> r = index.Get(path);
            if (!r || !r->m_strError.empty()) continue;
            ++modules;
            const auto kind = std::make_pair(r->m_strKind, r->m_strMachine);
            ++kinds[kind];
            if (CFileProbe::ToUpper(path.substr(w.m_strFolder.size())) == "NTDLL.DLL") ntdll = kind;
        }
        if (kinds.empty()) {
            result.m_vecWarnings.push_back(w.m_strFolder + " holds no module: left out");
            continue;
        }
        auto kind =
            ntdll ? *ntdll : std::max_element(kinds.begin(), kinds.end(), [](auto& a, auto& b) {
                                 return a.second < b.second;
                             })->first;
        f.m_strKind = kind.first;
        f.m_strMachine = kind.second;
        // Its API-set schema, as its loader reads it.
        const std::string schemaName = ChildNamed(w.m_strFolder, "apisetschema.dll");
        if (schemaName.empty()) {
            result.m_vecWarnings.push_back(w.m_strFolder +
                                           " has no apisetschema.dll: API sets of " + f.m_strRole +
                                           " are not resolved");
        } else {
            CImageView::OpenResult why;
            std::string error;
            std::optional<std::vector<uint8_t>> section;
            std::optional<CApiSetSchema> schema;
            if (std::optional<CImageView> image =
                    CImageView::Open(w.m_strFolder + schemaName, &why))
                section = CApiSetSchema::Section(*image, error);
            else
                error = why.Describe();
            if (section) schema = CApiSetSchema::Parse(*section, error);
            if (schema) {
                f.m_nApiSetVersion = schema->Version();
                f.m_vecApiSets = schema->Rows();
                f.m_vecApiSetSection = std::move(*section);
            } else {
                result.m_vecWarnings.push_back(w.m_strFolder + schemaName +
                                               " is not read: " + error);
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
    const std::string config = ChildNamed(system32, "config");
    const std::string hive =
        config.empty() ? std::string() : ChildNamed(system32 + config, "SYSTEM");
    if (hive.empty()) {
        result.m_vecWarnings.push_back("no registry hive " + system32 +
                                       "config/SYSTEM: the profile has no KnownDLLs list");
    } else {
        std::string error;
        const std::string path = system32 + config + "/" + hive;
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
