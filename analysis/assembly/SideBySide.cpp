/*
 * Resolves the dependent assemblies of a manifest to folders and file lists, first in a WinSxS
 * store and then in the application's folder. Resolve parses the manifest and, for each Win32
 * dependency, calls FromStore and, if that fails, FromFolder; what neither finds is still
 * reported, with an error text. The store is either a directory or a system profile, chosen by the
 * constructor. The list of store manifests and the parsed manifests are kept between calls, and
 * Resolve's lock guards both. For wraps one such object in a function that its users can share.
 */
#include "analysis/assembly/SideBySide.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <iterator>

#include "analysis/pe/ImageView.h"
#include "analysis/pe/PeFormat.h"
#include "analysis/pe/ResourceTable.h"
#include "analysis/search/FileProbe.h"
#include "analysis/search/ModuleLocator.h"
#include "analysis/search/SearchFolders.h"
#include "analysis/text/TextList.h"

namespace {

// "*" or nothing asks for any language: a neutral assembly.
bool LanguageFits(const std::string& want, const std::string& have) {
    // With no language asked for, only a neutral assembly fits: an empty language or "none", not
    // "en-us".
    if (want.empty() || want == "*") return have.empty() || CFileProbe::ToUpper(have) == "NONE";
    return CFileProbe::ToUpper(want) == CFileProbe::ToUpper(have);
}

// An empty or "*" request stands for the architecture of the process, so for an amd64 process it
// accepts "amd64" but not "x86". "msil" fits every request, and a candidate that gives no
// architecture fits only an empty request.
bool ArchitectureFits(const std::string& want, const std::string& arch, const std::string& have) {
    const std::string asked =
        want.empty() || want == "*" ? CFileProbe::ToUpper(arch) : CFileProbe::ToUpper(want);
    return CFileProbe::ToUpper(have) == asked || CFileProbe::ToUpper(have) == "MSIL" ||
           (have.empty() && want.empty());
}

// A .manifest file, parsed; none unless it is a regular file.
std::optional<ManifestInfo> ReadManifestFile(const std::string& path) {
    const std::optional<std::string> text =
        CResourceTable::ManifestFile(path, CResourceTable::kMaxManifestBytes);
    if (!text) return std::nullopt;
    return CManifest::Parse(*text, path);
}

}  // namespace

// An empty folder must leave m_strStore empty, because the other methods take that as having no
// store; adding "winsxs/" to it would give a relative path.
CSideBySide::CSideBySide(std::string windowsFolder)
    : m_strStore(windowsFolder.empty() ? std::string() : WithSlash(windowsFolder) + "winsxs/") {}

CSideBySide::CSideBySide(std::shared_ptr<CSystemProfile> system) : m_pSystem(std::move(system)) {}

std::string CSideBySide::Architecture(uint16_t machine) {
    switch (machine) {
        case pe::kMachineI386:
            return "x86";
        case pe::kMachineAmd64:
            return "amd64";
        case pe::kMachineArm64:
            return "arm64";
        case pe::kMachineArmNt:
            return "arm";
        default:
            // An unknown machine has no name, so a dependency that leaves its architecture open
            // then fits little beyond "msil" entries.
            return {};
    }
}

bool CSideBySide::VersionFits(const std::string& want, const std::string& have) {
    const auto w = VersionNumbers(want), h = VersionNumbers(have);
    if (w[0] != h[0] || w[1] != h[1]) return false;
    // Arrays compare element by element, so the revision matters only when the builds are equal.
    // For a wanted 6.0.2600.5512, 6.0.3000.0 fits because 3000 is above 2600, while 6.0.2600.1
    // does not.
    return std::array<unsigned long, 2>{h[2], h[3]} >= std::array<unsigned long, 2>{w[2], w[3]};
}

// Finds the best store manifest by its file name alone and then parses just that one for its file
// list. The caller must hold m_mutex, since both caches may be filled here.
std::optional<SxsAssembly> CSideBySide::FromStore(const ManifestInfo::Assembly& want,
                                                  const std::string& arch) {
    if ((m_strStore.empty() && !m_pSystem) || want.m_strPublicKeyToken.empty()) return std::nullopt;
    // The profile's list gets the same upper limit as the directory listing below, which is
    // skipped once this has set the optional.
    if (!m_storeManifests && m_pSystem) {
        m_storeManifests = m_pSystem->StoreManifests();
        if (m_storeManifests->size() > 65536) m_storeManifests->resize(65536);
    }
    if (!m_storeManifests) {
        // ARCH_NAME_TOKEN_VERSION_LANGUAGE_HASH.manifest, at most 65,536 of them.
        m_storeManifests.emplace();
        // The optional is set before the folder is opened, so a folder that can't be opened counts
        // as an empty list and is not tried again. Resolve relies on that empty list to report
        // "not checked".
        if (DIR* dir = opendir((m_strStore + "manifests").c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                // ".manifest" has nine characters; asking for more leaves a stem that is not
                // empty.
                if (name.size() > 9 &&
                    CFileProbe::ToUpper(name.substr(name.size() - 9)) == ".MANIFEST")
                    m_storeManifests->push_back(name);
                if (m_storeManifests->size() >= 65536) break;
            }
            closedir(dir);
        }
    }
    // This points into m_storeManifests, which must not change until the last use of best below.
    const std::string* best = nullptr;
    std::string bestVersion;
    for (const std::string& file : *m_storeManifests) {
        // Split from the right: a name may hold '_'.
        std::vector<std::string> parts;
        const std::string stem = file.substr(0, file.size() - 9);
        size_t end = stem.size();
        for (int i = 0; i < 4 && end != std::string::npos; ++i) {
            const size_t cut = stem.rfind('_', end - 1);
            if (cut == std::string::npos || cut == 0) break;
            parts.insert(parts.begin(), stem.substr(cut + 1, end - cut - 1));
            end = cut;
        }
        const size_t first = stem.find('_');
        // In the same example first is 3, so the name is the six characters "my_lib". When first
        // is not below end, as in "a_b_c_d_e", there is no room for both an architecture and a
        // name.
        if (parts.size() != 4 || first == std::string::npos || first >= end) continue;
        const std::string fileArch = stem.substr(0, first);
        const std::string name = stem.substr(first + 1, end - first - 1);
        const std::string& token = parts[0];
        const std::string& version = parts[1];
        const std::string& language = parts[2];
        if (CFileProbe::ToUpper(name) != CFileProbe::ToUpper(want.m_strName) ||
            CFileProbe::ToUpper(token) != CFileProbe::ToUpper(want.m_strPublicKeyToken) ||
            !ArchitectureFits(want.m_strProcessorArchitecture, arch, fileArch) ||
            !LanguageFits(want.m_strLanguage, language) || !VersionFits(want.m_strVersion, version))
            continue;
        // The exact version when it is there, else the lowest later one.
        if (VersionNumbers(version) == VersionNumbers(want.m_strVersion)) {
            best = &file;
            bestVersion = version;
            break;
        }
        if (!best || VersionNumbers(version) < VersionNumbers(bestVersion)) {
            best = &file;
            bestVersion = version;
        }
    }
    if (!best) return std::nullopt;
    const std::string stem = best->substr(0, best->size() - 9);
    const std::string manifestPath =
        m_pSystem ? CSystemProfile::StoreFolderOf(m_pSystem->Name(), "Manifests") + *best
                  : m_strStore + "manifests/" + *best;
    // The reference goes straight to the cache entry, so what is read below is kept for later
    // calls. An entry that stays empty is tried again next time.
    auto& read = m_mapRead[manifestPath];
    if (!read && m_pSystem) {
        if (const std::optional<std::string> text = m_pSystem->StoreManifest(*best))
            read = CManifest::Parse(*text, manifestPath);
    } else if (!read) {
        read = ReadManifestFile(manifestPath);
    }
    if (!read) return std::nullopt;
    SxsAssembly found;
    found.m_strName = want.m_strName;
    found.m_strVersion = bestVersion;
    found.m_strProcessorArchitecture = arch;
    found.m_strPublicKeyToken = want.m_strPublicKeyToken;
    found.m_strManifest = manifestPath;
    found.m_strFolder = m_pSystem ? CSystemProfile::StoreFolderOf(m_pSystem->Name(), stem)
                                  : m_strStore + stem + "/";
    found.m_vecFiles = read->m_vecFiles;
    found.m_bShared = true;
    return found;
}

// Looks for a private copy and accepts it only by the identity inside its manifest, as the file
// name proves no version or token. As with FromStore, the caller must hold m_mutex.
std::optional<SxsAssembly> CSideBySide::FromFolder(const ManifestInfo::Assembly& want,
                                                   const std::string& arch,
                                                   const std::string& appFolder) {
    // A name from the file never walks out of the program's folder.
    if (appFolder.empty() || !CModuleLocator::IsPlainFileName(want.m_strName)) return std::nullopt;
    CFileProbe probe;
    const std::string sub = appFolder + want.m_strName + "/";
    // The order is the priority: the first place whose manifest fits is returned, even if a later
    // one holds a higher version.
    const std::pair<std::string, std::string> places[] = {
        {appFolder, want.m_strName + ".dll"},
        {appFolder, want.m_strName + ".manifest"},
        {sub, want.m_strName + ".dll"},
        {sub, want.m_strName + ".manifest"},
    };
    for (const auto& [folder, file] : places) {
        const std::optional<std::string> path = probe.Find(folder, file);
        if (!path) continue;
        auto& read = m_mapRead[*path];
        // A DLL holds its assembly's manifest as its resource 1.
        if (!read)
            read = CFileProbe::ToUpper(file.substr(file.size() - 4)) == ".DLL"
                       ? CManifest::ReadFile(*path)
                       : ReadManifestFile(*path);
        // A manifest without an identity of its own can't be matched, so the search goes on to the
        // next place.
        if (!read || !read->m_optIdentity) continue;
        const ManifestInfo::Assembly& id = *read->m_optIdentity;
        // The tokens must be equal even when empty, so a request without a token does not take a
        // signed assembly. A manifest that states no architecture is accepted for any request.
        if (CFileProbe::ToUpper(id.m_strName) != CFileProbe::ToUpper(want.m_strName) ||
            CFileProbe::ToUpper(id.m_strPublicKeyToken) !=
                CFileProbe::ToUpper(want.m_strPublicKeyToken) ||
            !VersionFits(want.m_strVersion, id.m_strVersion) ||
            (!id.m_strProcessorArchitecture.empty() &&
             !ArchitectureFits(want.m_strProcessorArchitecture, arch,
                               id.m_strProcessorArchitecture)))
            continue;
        SxsAssembly found;
        found.m_strName = want.m_strName;
        found.m_strVersion = id.m_strVersion;
        found.m_strProcessorArchitecture = id.m_strProcessorArchitecture;
        found.m_strPublicKeyToken = id.m_strPublicKeyToken;
        found.m_strManifest = *path;
        found.m_strFolder = folder;
        found.m_vecFiles = read->m_vecFiles;
        return found;
    }
    return std::nullopt;
}

std::vector<SxsAssembly> CSideBySide::Resolve(const std::string& manifest,
                                              const std::string& appFolder, uint16_t machine) {
    std::vector<SxsAssembly> out;
    const ManifestInfo info = CManifest::Parse(manifest, {});
    // Parsing above touches no member and so runs outside the lock; from here on the caches may be
    // read and filled.
    std::lock_guard lock(m_mutex);
    const std::string arch = Architecture(machine);
    for (const ManifestInfo::Assembly& want : info.m_vecDependencies) {
        // An empty type counts as Win32; dependencies of other types are left out of the result.
        if (!want.m_strType.empty() && CFileProbe::ToUpper(want.m_strType) != "WIN32") continue;
        std::optional<SxsAssembly> found = FromStore(want, arch);
        if (!found) found = FromFolder(want, arch, appFolder);
        // A failed lookup still gives an entry made from the request, so the result keeps the
        // manifest's order without gaps. The choice of error text depends on FromStore having run,
        // since that is what fills m_storeManifests.
        if (!found) {
            found.emplace();
            found->m_strName = want.m_strName;
            found->m_strVersion = want.m_strVersion;
            found->m_strProcessorArchitecture = want.m_strProcessorArchitecture;
            found->m_strPublicKeyToken = want.m_strPublicKeyToken;
            // Only a shared assembly (with a public key token) is looked for
            // in the store; a private one only beside the program.
            if (want.m_strPublicKeyToken.empty()) {
                found->m_strError = "not found in the application folder";
            } else if ((m_strStore.empty() && !m_pSystem) ||
                       (m_storeManifests && m_storeManifests->empty())) {
                // No store, or one without a manifest (a profile of a folder
                // that had none): nothing to tell from.
                found->m_strError = "not checked: no WinSxS store searched";
                found->m_bNotChecked = true;
            } else {
                found->m_strError = "not found in the WinSxS store of " + StoreOwner() +
                                    " or the application folder";
            }
        }
        out.push_back(std::move(*found));
    }
    return out;
}

std::string CSideBySide::StoreOwner() const {
    if (m_pSystem) return m_pSystem->Name();
    // "PREFIX/drive_c/windows/winsxs/": the prefix.
    const std::string tail = "drive_c/windows/winsxs/";
    // For "/w/drive_c/windows/winsxs/", 26 characters with a tail of 23, the result is the first
    // 26 - 23 - 1 = 2 characters, "/w", without the slash.
    if (m_strStore.size() > tail.size() &&
        CFileProbe::ToUpper(m_strStore.substr(m_strStore.size() - tail.size())) ==
            CFileProbe::ToUpper(tail))
        return m_strStore.substr(0, m_strStore.size() - tail.size() - 1);
    // Any other layout is named by the store's own path, less its final slash.
    return m_strStore.substr(0, m_strStore.size() - 1);
}

SxsResolver CSideBySide::For(const CSearchPath& searchPath) {
    const std::shared_ptr<CSystemProfile> system =
        searchPath.m_pExtra ? searchPath.m_pExtra->GetOptions().m_pSystem : nullptr;
    // A prefix that is not there has no store to search.
    std::string windows =
        searchPath.m_pExtra ? searchPath.m_pExtra->WindowsFolder() : std::string();
    struct stat st {};
    // Clearing the path makes the resolver report "not checked" rather than "not found" for shared
    // assemblies. stat follows links, so a link to a folder is accepted.
    if (!windows.empty() && (::stat(windows.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        windows.clear();
    // A profile takes precedence over the Windows folder. The lambda holds the object through a
    // shared_ptr, so copies of the function use the same caches and lock and keep them alive.
    auto resolver =
        system ? std::make_shared<CSideBySide>(system) : std::make_shared<CSideBySide>(windows);
    return [resolver](const std::string& manifest, const std::string& appFolder, uint16_t machine) {
        return resolver->Resolve(manifest, appFolder, machine);
    };
}
