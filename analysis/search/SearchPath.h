#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analysis/search/FolderListings.h"
#include "analysis/search/SearchFolders.h"

/// The folders searched for a module after the opened module's own folder:
/// the current directory, then the directories of the "Path" environment
/// variable, then any folders the user added. A value, made once where the program starts, so that
/// the search never reads process state itself.
struct CSearchPath {
    std::string m_strCurrentDirectory;       ///< ending in '/'; empty: not searched
    std::vector<std::string> m_vecPathDirs;  ///< each ending in '/'
    /// Searched after "Path" when given: --search, --wine and --mingw folders.
    std::shared_ptr<CSearchFolders> m_pExtra = nullptr;
    /// Folder listings shared by the analyses that search with this value
    /// (a batch's, a folder search's); none: each analysis lists its own.
    std::shared_ptr<CFolderListings> m_pListings = nullptr;

    /// The directories of a "Path" value: split at ';', surrounding blanks
    /// trimmed, empty entries skipped.
    static std::vector<std::string> SplitPathVariable(const std::string& value);
    /// True when a Windows system is searched: a Wine prefix or Wine's own
    /// modules (--wine, --wine-modules), or a system profile (--against).
    bool SearchesWindowsSystem() const;
    /// The folder of the opened module at path (ending in '/'): the part of
    /// path before its last '/'. A path without a folder has none, and its
    /// search starts at the current directory; but where a Windows system
    /// is searched, whose folders come before the current directory, the
    /// program's folder is the current directory, searched first, as the
    /// loader searches the folder the program was started from.
    std::string ModuleFolderOf(const std::string& path) const;
};
