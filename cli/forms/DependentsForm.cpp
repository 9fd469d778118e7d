/*
 * Answers which files depend on a DLL, or on one function of it, by asking an index or by scanning
 * a folder. The target is split first, and both ways work from the same request. Text from an
 * index is written while the answer is found and returns early; the other cases collect a result
 * that one report writes at the end.
 */
#include "cli/forms/DependentsForm.h"

#include <iostream>
#include <string>

#include "analysis/text/NameText.h"
#include "cli/forms/ExitStatus.h"
#include "cli/forms/ProgressLine.h"
#include "folder/FolderScanner.h"
#include "index/ArchiveIndex.h"
#include "report/index/DependentsReport.h"

int CDependentsForm::Run(const Request& asked, const CSearchPath& searchPath, CArchiveIndex* index,
                         const std::string& indexPath) {
    const std::string& target = asked.m_strTarget;
    const std::string& folder = asked.m_strFolder;
    const size_t bang = target.find('!');
    // The first '!' splits the target: "a.dll!Foo" has it at 5, giving "a.dll" and "Foo". With no
    // '!', bang is npos and substr takes the whole target.
    CFolderScanner::Request request{target.substr(0, bang), folder, asked.m_strPattern, searchPath};
    if (bang != std::string::npos) request.m_strFunction = target.substr(bang + 1);
    // Refused here because an empty function would look just like a target without '!', and the
    // question would silently widen to the whole DLL.
    if (bang != std::string::npos && request.m_strFunction.empty()) {
        std::cerr << "ornavue-cli: --depends-on " << CNameText::Escaped(target)
                  << ": no function after '!'\n";
        return CExitStatus::kUsage;
    }
    CFolderScanner::Result result;
    if (index) {
        const std::string key = asked.m_bFolderGiven ? CArchiveIndex::FolderKey(
                                                           searchPath.m_strCurrentDirectory, folder)
                                                     : std::string();
        // The folder leaves the request along with the empty key, so that neither names a folder
        // the user did not give.
        if (!asked.m_bFolderGiven) request.m_strFolder.clear();
        // Text is written as the index answers: the first line comes once
        // the rows are counted, before they are sorted.
        if (!asked.m_bJson)
            return CExitStatus::Finished(
                CDependentsReport::WriteTextAsAsked(std::cout, *index, request, key, indexPath)
                    ? CExitStatus::kAllFound
                    : CExitStatus::kSomethingMissing);
        result = CFolderScanner::Ask(*index, request, key);
    } else {
        CProgressLine progress(asked.m_bProgress);
        CFolderScanner::Callbacks callbacks;
        // The callback holds progress by reference, so progress has to outlive the Scan call.
        callbacks.m_fnProgress = [&](size_t tested, size_t total) {
            progress.Show("--depends-on: " + std::to_string(tested) + " of " +
                          std::to_string(total) + " files tested");
        };
        result = CFolderScanner::Scan(request, callbacks);
    }
    // Tested before the rows, as an unreadable folder must end with kUsage and not pass for one
    // without dependents.
    if (!result.m_strFolderError.empty()) {
        std::cerr << "ornavue-cli: " << CNameText::Escaped(folder) << ": "
                  << result.m_strFolderError << "\n";
        return CExitStatus::kUsage;
    }
    CDependentsReport report(request, result);
    if (index) report.SetIndex(indexPath);
    if (asked.m_bJson)
        report.WriteJson(std::cout);
    else
        report.WriteText(std::cout);
    return CExitStatus::Finished(result.m_vecRows.empty() ? CExitStatus::kSomethingMissing
                                                          : CExitStatus::kAllFound);
}
