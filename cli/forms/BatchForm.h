#pragma once
// --batch: one JSON line (or index record) for each of many files.

#include <string>
#include <vector>

#include "analysis/search/SearchPath.h"
#include "batch/BatchRunner.h"
#include "host/AddressSpace.h"

class CArchiveIndex;

class CBatchForm {
public:
    /// What --batch was given with.
    struct Request {
        CBatchRunner::Options m_options;      ///< m_pIndex is set by Run
        std::vector<std::string> m_vecFiles;  ///< the FILEs; "-" alone: paths on standard input
        bool m_bNulSeparated = false;         ///< -0: paths on standard input, NUL-separated
        bool m_bJobsGiven = false;
        bool m_bProgress = false;  ///< how many files are done, on standard error
    };

    /// Runs the batch over the files (or the paths read from standard
    /// input) and writes its lines, or stores its records in index and
    /// writes one line of what was stored. Under a limit of address space
    /// the workers are as many as fit, unless --jobs was given. Returns the
    /// exit status: 1 when any file had something missing or was no module,
    /// 2 (said on standard error) when the input could not be read or the
    /// output or the index written.
    static int Run(Request request, const CSearchPath& searchPath, const CAddressSpace& space,
                   CArchiveIndex* index, const std::string& indexPath);
};
