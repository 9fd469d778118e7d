#include "cli/forms/AbiCheckForm.h"

#include <iostream>
#include <map>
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
#include "index/IndexQuestions.h"
#include "index/IndexRecordMaker.h"
#include "report/index/IndexReport.h"

namespace {

// The record of a DLL given to --abi-check, or why there is none.
std::optional<IndexRecord> DllRecord(const std::string& path, const CSearchPath& searchPath) {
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
    const std::optional<IndexRecord> newDll =
        oldDll ? DllRecord(newPath, searchPath) : std::nullopt;
    if (!oldDll || !newDll) return CExitStatus::kUsage;
    CIndexReport::AbiAnswer answer;
    answer.m_strOld = oldPath;
    answer.m_strNew = newPath;
    answer.m_strDll = oldDll->m_strPath.substr(oldDll->m_strPath.rfind('/') + 1);
    answer.m_vecChanges = CAbiCheck::Compare(*oldDll, *newDll);
    std::map<std::string, size_t> byName;
    std::map<uint32_t, size_t> byOrdinal;
    for (size_t i = 0; i < answer.m_vecChanges.size(); ++i) {
        const CAbiCheck::Change& c = answer.m_vecChanges[i];
        const bool ordinalBreaks = c.m_eKind != CAbiCheck::Change::Kind::ForwarderChanged;
        // A name still there (at another ordinal) is found by its importers.
        if (!c.m_strName.empty() && c.m_eKind != CAbiCheck::Change::Kind::OrdinalMoved)
            byName.emplace(c.m_strName, i);
        if (ordinalBreaks) byOrdinal.emplace(c.m_nOldOrdinal, i);
    }
    std::vector<std::string> names;
    for (const auto& [name, i] : byName) names.push_back(name);
    std::vector<uint32_t> ordinals;
    for (const auto& [ordinal, i] : byOrdinal) ordinals.push_back(ordinal);
    for (CIndexQuestions::Importer& imp : CIndexQuestions(index).ImportersOf(
             CArchiveIndex::DllKey(answer.m_strDll), names, ordinals)) {
        const size_t change =
            imp.m_optOrdinal ? byOrdinal.at(*imp.m_optOrdinal) : byName.at(imp.m_strFunction);
        answer.m_vecImporters.emplace_back(std::move(imp), change);
    }
    CIndexReport::WriteAbi(std::cout, request.m_bJson, answer);
    // A forwarder that leads elsewhere is shown with its importers; what
    // breaks is an export or an ordinal that is gone or stands for another.
    bool breaks = false;
    for (const auto& [imp, change] : answer.m_vecImporters)
        if (answer.m_vecChanges[change].m_eKind != CAbiCheck::Change::Kind::ForwarderChanged)
            breaks = true;
    return CExitStatus::Finished(breaks ? CExitStatus::kSomethingMissing : CExitStatus::kAllFound);
}
