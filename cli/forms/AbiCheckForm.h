#pragma once
// --abi-check OLD NEW: what a DLL's new build drops or changes, and who
// imports it.

#include <string>

#include "analysis/search/SearchPath.h"

class CArchiveIndex;

class CAbiCheckForm {
public:
    /// What --abi-check was given with.
    struct Request {
        std::string m_strOld;
        std::string m_strNew;
        std::string m_strFolder;  ///< scanned when there is no index
        bool m_bPatternGiven = false;
        std::string m_strPattern;
        bool m_bJson = false;
    };

    /// Writes what NEW lacks of OLD and every import of it, of index when
    /// given, else of the files of the folder (matching the pattern, or
    /// *.exe,*.dll,*.ocx) and the modules they reach. Returns the exit
    /// status: 1 when an import breaks, 2 (said on standard error) when a
    /// DLL or the folder cannot be read.
    static int Run(const Request& request, CArchiveIndex* index, const CSearchPath& searchPath);

private:
    static int Check(const Request& request, CArchiveIndex& index, const CSearchPath& searchPath);
};
