#pragma once
// The report of one FILE: the forms of CReportWriter or the ship list, once,
// or once for each --against system.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/search/SearchFolders.h"
#include "analysis/search/SearchPath.h"
#include "report/ReportWriter.h"

class CIndexSystemProfile;

class CFileForm {
public:
    /// What one FILE's report is: the ship list, or a report of CReportWriter.
    struct Form {
        bool m_bShip = false;
        bool m_bForce = false;
        std::string m_strCopyTo;
        /// The report's options; the ship list takes its delay-load and
        /// managed edges from them too.
        CReportWriter::Options m_report;
    };

    using Profiles = std::vector<std::shared_ptr<CIndexSystemProfile>>;

    /// Opens the system profile of each --against path into profiles;
    /// false, said on standard error, at the first that cannot be opened.
    static bool OpenProfiles(const std::vector<std::string>& paths, Profiles& profiles);

    /// Writes the report of file under searchPath to standard output; with
    /// more than one profile, one section for each, each searched with
    /// folders and that profile. Returns the exit status (the worst of the
    /// sections'): 2 (said on standard error) when file gives no image.
    static int Run(const std::string& file, const CSearchPath& searchPath,
                   const CSearchFolders::Options& folders, const Profiles& profiles,
                   const Form& form);

private:
    static int WriteForm(std::ostream& out, const std::string& file, CSearchPath searchPath,
                         const Form& form);
};
