#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>

#include "folder/FolderScanner.h"

/// The files of a folder that depend on a DLL (--depends-on), as ornavue-cli
/// prints them: a line of counts and a table of names, or JSON.
class CArchiveIndex;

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

    /// WriteText's text of the request asked of index (of its files of
    /// folder, as CFolderScanner::Ask takes it; indexPath as SetIndex's),
    /// written as the answer is made: the first line, flushed, as soon as
    /// the rows are counted, then the rows. Returns how many rows.
    static size_t WriteTextAsAsked(std::ostream& out, CArchiveIndex& index,
                                   const CFolderScanner::Request& request,
                                   const std::string& folder, const std::string& indexPath);

private:
    /// The first line, its end included.
    static std::string FirstLine(const CFolderScanner::Request& request,
                                 const std::string& indexPath, size_t rows, size_t tested);
    /// Appends row number i: its name and, when given, its kinds (each set's
    /// text made once, in texts).
    static void AppendRow(std::string& block, size_t i, const std::string& name,
                          const std::optional<unsigned>& kinds,
                          std::unordered_map<unsigned, std::string>& texts);

    const CFolderScanner::Request& m_request;
    const CFolderScanner::Result& m_result;
    std::string m_strIndex;
};
