#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/search/SearchFolders.h"
#include "analysis/search/SearchPath.h"
#include "unpack/ArchiveUnpacker.h"
#include "unpack/PrivateFolder.h"

/// An installer or archive unpacked into a private folder, with the status
/// of every module of its tree. The folder lives as long as the last holder
/// of Folder(): documents opened from the tree keep it.
class CInstalledTree {
public:
    struct Module {
        std::string m_strInner;   ///< its path inside the installer ("bin/tool.exe")
        std::string m_strStatus;  ///< "all found", "missing NAME (not found), ..."
        bool m_bMissing = false;
    };
    struct Result {
        /// Why the file could not be opened as a tree; empty when it was.
        std::string m_strError;
        std::shared_ptr<CPrivateFolder> m_pFolder;
        std::string m_strTree;             ///< the tree's root in the folder, ending in '/'
        std::vector<Module> m_vecModules;  ///< in path order
        /// The tree's folders, then the user's: what its modules are searched in.
        CSearchPath m_searchPath;
    };

    /// The status of the module at path, searched in searchPath: "all
    /// found" or what is missing; nullopt when it is no PE image.
    static std::optional<Module> Judge(const std::string& path, const CSearchPath& searchPath);

    /// Unpacks file under tempBase (empty: /tmp) within limits and judges each
    /// module, searched in its own folder, the tree's other folders, then
    /// folders. An error leaves no folder behind.
    static Result Open(const std::string& file, const std::string& tempBase,
                       const CArchiveUnpacker::Limits& limits,
                       const CSearchFolders::Options& folders);
};
