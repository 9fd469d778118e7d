#pragma once
// What each form is asked for, taken from the command line's options.

#include "cli/CliOptions.h"
#include "cli/forms/AbiCheckForm.h"
#include "cli/forms/BatchForm.h"
#include "cli/forms/DependentsForm.h"
#include "cli/forms/FileForm.h"

class CFormRequests {
public:
    static CDependentsForm::Request Dependents(const CliOptions& options);
    static CAbiCheckForm::Request AbiCheck(const CliOptions& options);
    /// The batch's form of each file; its index is set by the batch.
    static CBatchForm::Request Batch(const CliOptions& options);
    /// The form of one FILE's report; color when it is "auto" and standard
    /// output a terminal.
    static CFileForm::Form File(const CliOptions& options);

private:
    /// The report options that one FILE's report and each file of a batch share.
    static CReportWriter::Options Report(const CliOptions& options);
};
