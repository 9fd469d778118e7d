/*
 * Compares two builds of a DLL and finds who imports what changed, in an index the caller passes
 * or in one built on the spot from a folder's files. Run settles which index is asked; Check then
 * reads both DLLs, puts their differences into one answer and has the importers added to that same
 * answer. Text comes out in two parts around the importer search, JSON in one piece after it.
 */
#include "cli/forms/AbiCheckForm.h"

#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/search/FolderListings.h"
#include "analysis/text/NameText.h"
#include "analysis/text/TextList.h"
#include "cli/forms/ExitStatus.h"
#include "folder/FolderIndex.h"
#include "index/AbiCheck.h"
#include "index/ArchiveIndex.h"
#include "index/IndexRecordMaker.h"
#include "report/index/IndexReport.h"

namespace {

// The record of a DLL given to --abi-check, or why there is none.
std::optional<IndexRecord> DllRecord(const std::string& path, const CSearchPath& searchPath) {
    // A relative path is resolved against the search path's current directory, while the error
    // message keeps the path as the user typed it.
    const std::string absolute =
        CArchiveIndex::AbsolutePath(searchPath.m_strCurrentDirectory, path);
    IndexRecord record = CIndexRecordMaker(searchPath, {}).Make(absolute);
    if (!record.m_strError.empty()) {
        std::cerr << "ornavue-cli: " << CNameText::Escaped(path) << ": " << record.m_strError
                  << "\n";
        return std::nullopt;
    }
    return record;
}

}  // namespace

int CAbiCheckForm::Run(const Request& request, CArchiveIndex* index,
                       const CSearchPath& searchPath) {
    // A given index takes precedence: the request's folder and pattern are not looked at then.
    if (index) return Check(request, *index, searchPath);
    const std::string& folder = request.m_strFolder;
    const std::string dir = WithSlash(folder);
    std::string why;
    std::vector<std::string> paths = CFolderListings::ListMatching(
        dir, request.m_bPatternGiven ? request.m_strPattern : "*.exe,*.dll,*.ocx", &why);
    // A folder that cannot be read is said, as --depends-on says it, not
    // taken for one whose files break nothing.
    if (!why.empty()) {
        std::cerr << "ornavue-cli: " << CNameText::Escaped(folder) << ": " << why << "\n";
        return CExitStatus::kUsage;
    }
    // The listing holds names without their folder, so dir, which ends in a slash, goes in front:
    // "bin/" and "a.dll" give "bin/a.dll".
    for (std::string& name : paths) name = dir + name;
    const std::unique_ptr<CArchiveIndex> scanned = CFolderIndex::Build(paths, searchPath, why);
    if (!scanned) {
        std::cerr << "ornavue-cli: " << why << "\n";
        return CExitStatus::kUsage;
    }
    return Check(request, *scanned, searchPath);
}

int CAbiCheckForm::Check(const Request& request, CArchiveIndex& index,
                         const CSearchPath& searchPath) {
    const std::string& oldPath = request.m_strOld;
    const std::string& newPath = request.m_strNew;
    const std::optional<IndexRecord> oldDll = DllRecord(oldPath, searchPath);
    // NEW is read only once OLD has been, so at most one of the two is reported as unreadable.
    const std::optional<IndexRecord> newDll =
        oldDll ? DllRecord(newPath, searchPath) : std::nullopt;
    if (!oldDll || !newDll) return CExitStatus::kUsage;
    CAbiCheck::Answer answer = CAbiCheck::Changes(*oldDll, *newDll);
    answer.m_strOld = oldPath;
    answer.m_strNew = newPath;
    // The changes are shown while the index is asked who imports them.
    if (!request.m_bJson) CIndexReport::WriteAbiChanges(std::cout, answer);
    CAbiCheck::FindImporters(index, answer);
    if (request.m_bJson)
        CIndexReport::WriteAbi(std::cout, true, answer);
    else
        CIndexReport::WriteAbiImporters(std::cout, answer);
    // Asked only after FindImporters has filled the answer, since the status depends on the
    // imports that break, not on the changes alone.
    const bool breaks = answer.Breaks();
    return CExitStatus::Finished(breaks ? CExitStatus::kSomethingMissing : CExitStatus::kAllFound);
}
