#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "analysis/search/SearchPath.h"
#include "index/ArchiveIndex.h"

/// ornavue-cli --index P.db --system WINDOWS_FOLDER: a profile of a Windows
/// system. The modules of its System32 (and SysWOW64) folders go into the
/// index as a batch stores files (a folder's modules resolved against that
/// folder alone, as Windows resolves its own), and the system is recorded:
/// each folder with the kind and machine of its modules, its API-set schema
/// (apisetschema.dll), the KnownDLLs list of System32/config/SYSTEM, and
/// the assemblies of its WinSxS store (each manifest, and the files it lists).
class CSystemMaker {
public:
    /// What storing a system's files into the index came to.
    struct Stored {
        size_t m_nRead = 0;       ///< files read (new or changed)
        size_t m_nUnchanged = 0;  ///< files the index had as they are
        size_t m_nRemoved = 0;    ///< files gone, taken out of the index
        std::string m_strError;   ///< why the index could not be written; empty when it was
    };
    /// Stores the records of the files at paths into the index, each
    /// module's suppliers looked for through searchPath alone (a batch does).
    using Store =
        std::function<Stored(const CSearchPath& searchPath, const std::vector<std::string>& paths)>;
    struct Result {
        std::string m_strError;                  ///< why no profile was made; empty when one was
        std::vector<std::string> m_vecWarnings;  ///< what the profile lacks, and why
        CArchiveIndex::System m_system;
        std::vector<size_t> m_vecModules;  ///< modules of each folder
        Stored m_stored;
    };
    /// windowsFolder as given (made absolute against currentDir, ending in '/').
    /// The modules are stored by store.
    static Result Make(CArchiveIndex& index, const std::string& windowsFolder,
                       const std::string& currentDir, const Store& store);
};
