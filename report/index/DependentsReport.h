#pragma once

#include <ostream>
#include <string>

#include "folder/FolderScanner.h"

/// The files of a folder that depend on a DLL (--depends-on), as ornavue-cli
/// prints them: a line of counts and a table of names, or JSON.
class CDependentsReport {
public:
    CDependentsReport(const CFolderScanner::Request& request, const CFolderScanner::Result& result)
        : m_request(request), m_result(result) {}

    /// Answered from the index at path, of its whole (no folder asked for).
    void SetIndex(std::string path) { m_strIndex = std::move(path); }
    /// "Files of FOLDER matching PATTERN that depend on DLL: N of M", then
    /// "Count  Dependent Modules" and a row for each file.
    void WriteText(std::ostream& out) const;
    /// {"dll", "folder", "pattern", "files_tested", "rows": [{"count", "name"}]}
    void WriteJson(std::ostream& out) const;

private:
    const CFolderScanner::Request& m_request;
    const CFolderScanner::Result& m_result;
    std::string m_strIndex;
};
