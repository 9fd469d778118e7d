#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "index/system/SystemSource.h"

/// Reads a Windows install image (a WIM, or an ESD: the same container with
/// solid LZMS resources) by wimlib, and extracts out of one of its images
/// only what a profile of its Windows reads: the files of Windows/System32
/// and Windows/SysWOW64 themselves (not their subfolders), the registry hive
/// System32/config/SYSTEM, the manifests of Windows/WinSxS/Manifests and the
/// store files they list. Every name comes from the image: one that is no
/// plain file name ("..", a slash) is left out, and so is every link and
/// reparse point; what is extracted is bounded in files and bytes before
/// any is written.
class CWimReader {
public:
    struct Limits {
        unsigned long long m_nMaxBytes = 16ULL << 30;  ///< bytes extracted, at most
        size_t m_nMaxFiles = 262144;                   ///< files extracted, at most
        size_t m_nMaxEntries = 4000000;                ///< directory entries looked at, at most
        unsigned m_nThreads = 4;                       ///< files extracted this many at once
    };
    struct Result {
        std::string m_strError;  ///< why nothing usable was extracted; empty when it was
        std::vector<std::string>
            m_vecImages;  ///< with an error of the image picked: "N  NAME" each
        std::vector<std::string> m_vecWarnings;  ///< what was left out, and why
        std::string m_strWindows;                ///< the extracted Windows folder, ending in '/'
        CSystemSource::Source m_source;
        size_t m_nFiles = 0;
        unsigned long long m_nBytes = 0;  ///< their sizes, as the image gives them
    };

    /// True when the file at path starts as a WIM or ESD does.
    static bool IsWim(const std::string& path);
    /// Extracts from the image of file that pick names (its number, or its
    /// name; empty: the only one) into the folder into, which exists and is
    /// empty. file is absolute.
    static Result Extract(const std::string& file, const std::string& pick, const std::string& into,
                          const Limits& limits);
};
