#pragma once
// --depends-on: the files of a folder that depend on a DLL.

#include <string>

#include "analysis/search/SearchPath.h"

class CArchiveIndex;

class CDependentsForm {
public:
    /// What --depends-on was given with.
    struct Request {
        std::string m_strTarget;  ///< DLL, or DLL!FUNCTION
        std::string m_strFolder;
        bool m_bFolderGiven = false;
        std::string m_strPattern;
        bool m_bJson = false;
        bool m_bProgress = false;  ///< how many files were tested, on standard error
    };

    /// Writes the files of the folder that depend on the DLL (DLL!FUNCTION:
    /// on a function of it) to standard output; with an index, the question
    /// is asked of the index. Returns the exit status: 1 when no file
    /// depends on it, 2 (said on standard error) when the folder cannot be
    /// read or no function follows '!'.
    static int Run(const Request& request, const CSearchPath& searchPath, CArchiveIndex* index,
                   const std::string& indexPath);
};
