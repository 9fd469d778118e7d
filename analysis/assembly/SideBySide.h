#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/assembly/Manifest.h"
#include "analysis/assembly/SxsAssembly.h"
#include "analysis/search/SearchPath.h"
#include "analysis/search/SystemProfile.h"

/// Resolves a manifest's dependent assemblies as the loader does (Wine's,
/// as its tests show it): a shared assembly (one with a public key token)
/// in the WinSxS store of the Windows system searched first, matched by
/// name, processor architecture, public key token, language and version
/// (the same major and minor version, the exact build if it is there, else
/// the lowest later one); then a private one in the application's folder:
/// NAME.dll (its manifest as resource 1), NAME.manifest, NAME/NAME.dll,
/// NAME/NAME.manifest, whose identity (name, public key token, version
/// and architecture) must match. Each folder is listed,
/// and each assembly's manifest read, once per resolver.
class CSideBySide {
public:
    /// windowsFolder: the Windows folder of the system searched, whose
    /// winsxs store is used ("PREFIX/drive_c/windows/"); empty for none.
    explicit CSideBySide(std::string windowsFolder);
    /// The store of a system profile (--against) instead of a folder's.
    explicit CSideBySide(std::shared_ptr<CSystemProfile> system);

    /// The dependent assemblies of manifest (its text) for a module in
    /// appFolder (ending in '/') of a process of machine, in its order.
    std::vector<SxsAssembly> Resolve(const std::string& manifest, const std::string& appFolder,
                                     uint16_t machine);
    /// A resolver for the Windows system of searchPath (--wine's prefix);
    /// one may serve several analyses at once (a batch's), each store listed
    /// and each manifest read once for all of them.
    static SxsResolver For(const CSearchPath& searchPath);

    /// Whether version have may serve for version want ("a.b.c.d"): the
    /// same major and minor, and a build and revision no lower.
    static bool VersionFits(const std::string& want, const std::string& have);
    /// "x86", "amd64", "arm64", "arm" for a machine.
    static std::string Architecture(uint16_t machine);

private:
    /// Whose store is searched: the Wine prefix, or the profile's name.
    std::string StoreOwner() const;
    std::optional<SxsAssembly> FromStore(const ManifestInfo::Assembly& want,
                                         const std::string& arch);
    std::optional<SxsAssembly> FromFolder(const ManifestInfo::Assembly& want,
                                          const std::string& arch, const std::string& appFolder);

    std::mutex m_mutex;                         // Resolve is called from several threads
    std::string m_strStore;                     // "WINDOWS/winsxs/", or empty
    std::shared_ptr<CSystemProfile> m_pSystem;  // or a profile's store
    std::optional<std::vector<std::string>> m_storeManifests;      // listed when first needed
    std::map<std::string, std::optional<ManifestInfo>> m_mapRead;  // manifests read, by path
};
