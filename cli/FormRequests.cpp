#include "cli/FormRequests.h"

#include <unistd.h>

#include "analysis/pe/SecurityReader.h"
#include "cli/forms/ProgressLine.h"

CDependentsForm::Request CFormRequests::Dependents(const CliOptions& o) {
    CDependentsForm::Request request;
    request.m_strTarget = o.m_strDependsOn;
    request.m_strFolder = o.m_strFolder;
    request.m_bFolderGiven = o.Given("--folder");
    request.m_strPattern = o.m_strPattern;
    request.m_bJson = o.m_bJson;
    request.m_bProgress = !o.m_bQuiet && CProgressLine::StderrIsTerminal();
    return request;
}

CAbiCheckForm::Request CFormRequests::AbiCheck(const CliOptions& o) {
    CAbiCheckForm::Request request;
    request.m_strOld = o.m_vecAbiCheck[0];
    request.m_strNew = o.m_vecAbiCheck[1];
    request.m_strFolder = o.m_strFolder;
    request.m_bPatternGiven = o.Given("--pattern");
    request.m_strPattern = o.m_strPattern;
    request.m_bJson = o.m_bJson;
    return request;
}

CBatchForm::Request CFormRequests::Batch(const CliOptions& o) {
    CBatchForm::Request request;
    CBatchRunner::Options& options = request.m_options;
    options.m_nJobs = o.m_nJobs;
    options.m_bOrdered = !o.m_bUnordered;
    options.m_bHash = o.m_bHash;
    options.m_bHashRecords = o.m_bHash;  // the records' hash reads each whole file
    options.m_report = Report(o);        // the runner makes each one JSON
    options.m_report.m_bCompact = o.m_bCompact;
    options.m_bIndexLines = o.m_bIndexLines;
    request.m_vecFiles = o.m_vecFiles;
    request.m_bNulSeparated = o.m_bNulSeparated;
    request.m_bJobsGiven = o.Given("--jobs");
    request.m_bProgress = !o.m_bQuiet && CProgressLine::StderrIsTerminal();
    return request;
}

CFileForm::Form CFormRequests::File(const CliOptions& o) {
    CFileForm::Form form;
    form.m_bShip = o.m_bShip;
    form.m_bForce = o.m_bForce;
    form.m_strCopyTo = o.m_strCopyTo;
    form.m_report = Report(o);
    form.m_report.m_bJson = o.m_bJson;
    form.m_report.m_bAudit = o.m_bAudit;
    for (const std::string& name : o.m_vecAuditGate)
        if (const auto m = SecurityInfo::FromKey(name)) form.m_report.m_vecAuditGate.push_back(*m);
    form.m_report.m_bColor =
        o.m_strColor == "always" ||
        (o.m_strColor == "auto" && !o.m_bNoColorEnv && ::isatty(STDOUT_FILENO));
    return form;
}

CReportWriter::Options CFormRequests::Report(const CliOptions& o) {
    CReportWriter::Options options;
    options.m_bRecursive = o.m_bRecursive;
    options.m_bList = o.m_bList;
    options.m_bMissing = o.m_bMissing;
    options.m_bDelay = o.m_bDelay;
    options.m_bManaged = o.m_bManaged;
    options.m_bDemangle = o.m_bDemangle;
    options.m_bDot = o.m_bDot;
    options.m_bReduce = o.m_bReduce;
    options.m_bVerifySignature = o.m_bVerifySignature;
    options.m_strTrustFile = o.m_strTrustFile;
    return options;
}
