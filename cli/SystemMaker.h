#pragma once

#include <string>
#include <vector>

#include "ArchiveIndex.h"
#include "BatchRunner.h"

/// ornavue-cli --index P.db --system WINDOWS_FOLDER: a profile of a Windows
/// system. The modules of its System32 (and SysWOW64) folders go into the
/// index as a batch stores files (a folder's modules resolved against that
/// folder alone, as Windows resolves its own), and the system is recorded:
/// each folder with the kind and machine of its modules, its API-set schema
/// (apisetschema.dll), the KnownDLLs list of System32/config/SYSTEM, and
/// the assemblies of its WinSxS store (each manifest, and the files it lists).
class CSystemMaker {
public:
    struct Result {
        std::string m_strError;                  ///< why no profile was made; empty when one was
        std::vector<std::string> m_vecWarnings;  ///< what the profile lacks, and why
        CArchiveIndex::System m_system;
        std::vector<size_t> m_vecModules;  ///< modules of each folder
        CBatchRunner::Result m_batch;
    };
    /// windowsFolder as given (made absolute against currentDir, ending in '/').
    static Result Make(CArchiveIndex& index, const std::string& windowsFolder,
                       const std::string& currentDir, unsigned jobs);
};
