/*
 * Answers two questions from an open index: which files export a function, and which imports do
 * not resolve or files are no modules. CIndexQuestions finds the rows, CIndexReport writes them to
 * standard output, and whether there were any decides the exit status. The two methods read an
 * empty answer in opposite ways: no exporter gives kSomethingMissing, while nothing missing gives
 * kAllFound.
 */
#include "cli/forms/IndexQuestionsForm.h"

#include <iostream>
#include <vector>

#include "cli/forms/ExitStatus.h"
#include "index/ArchiveIndex.h"
#include "index/IndexQuestions.h"
#include "report/index/IndexReport.h"

int CIndexQuestionsForm::WhoExports(CArchiveIndex& index, const std::string& indexPath,
                                    const std::string& function, bool json) {
    const std::vector<CIndexQuestions::Exporter> rows = CIndexQuestions(index).WhoExports(function);
    CIndexReport::WriteWhoExports(std::cout, json, indexPath, function, rows);
    return CExitStatus::Finished(rows.empty() ? CExitStatus::kSomethingMissing
                                              : CExitStatus::kAllFound);
}

int CIndexQuestionsForm::Missing(CArchiveIndex& index, const std::string& indexPath, bool json) {
    CIndexQuestions questions(index);
    // Text is written as the index is read: the first line comes at once.
    if (!json)
        return CExitStatus::Finished(CIndexReport::WriteMissingText(std::cout, indexPath, questions)
                                         ? CExitStatus::kSomethingMissing
                                         : CExitStatus::kAllFound);
    // Both lists are read whole before anything is written, and one row in either is enough for
    // kSomethingMissing.
    const auto rows = questions.Missing();
    const auto notModules = questions.NotModules();
    CIndexReport::WriteMissing(std::cout, json, indexPath, rows, notModules);
    return CExitStatus::Finished(rows.empty() && notModules.empty()
                                     ? CExitStatus::kAllFound
                                     : CExitStatus::kSomethingMissing);
}
