#include "cli/forms/FileForm.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <sstream>

#include "analysis/assembly/SideBySide.h"
#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/graph/MingwChoice.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/pe/ImageView.h"
#include "analysis/text/NameText.h"
#include "cli/forms/ExitStatus.h"
#include "index/system/IndexSystemProfile.h"
#include "report/GraphReport.h"
#include "report/SystemsReport.h"
#include "report/ship/ShipList.h"

static_assert(CExitStatus::kLacksMitigation == CReportWriter::kLacksMitigation);

bool CFileForm::OpenProfiles(const std::vector<std::string>& paths, Profiles& profiles) {
    for (const std::string& path : paths) {
        std::string why;
        std::shared_ptr<CIndexSystemProfile> profile = CIndexSystemProfile::Open(path, why);
        if (!profile) {
            std::cerr << "ornavue-cli: --against " << CNameText::Escaped(path) << ": "
                      << CNameText::Escaped(why) << "\n";
            return false;
        }
        profiles.push_back(std::move(profile));
    }
    return true;
}

int CFileForm::Run(const std::string& file, const CSearchPath& searchPath,
                   const CSearchFolders::Options& folders, const Profiles& profiles,
                   const Form& form) {
    // The analysis itself reports nothing; say here why a file gives no image.
    CImageView::OpenResult why;
    const std::optional<CImageView> image = CImageView::Open(file, &why);
    if (!image) {
        std::cerr << "ornavue-cli: " << CNameText::Escaped(file) << ": " << why.Describe() << "\n";
        return CExitStatus::kUsage;
    }
    // Wine's own modules as the Windows system: said once, as no prefix says it.
    if (folders.m_bWineModulesOnly)
        CExitStatus::Warn("Windows system searched: " +
                          searchPath.m_pExtra->SystemSearched(image->GetKind()));
    // The file is opened here once: every report of it reads this view.
    Form opened = form;
    opened.m_report.m_pImage = &*image;
    // A profile read out of an install image says which (a line of text
    // before the report; JSON keeps its own keys).
    const auto sourceLine = [&](const CIndexSystemProfile& profile) {
        const std::string source = profile.Source();
        return source.empty() || form.m_report.m_bJson
                   ? std::string()
                   : "System " + profile.Name() + " read from " + CNameText::Escaped(source) + "\n";
    };
    if (profiles.size() < 2) {
        if (profiles.size() == 1)
            if (const std::string line = sourceLine(*profiles.front()); !line.empty())
                std::cout << line << "\n";
        return CExitStatus::Finished(WriteForm(std::cout, file, searchPath, opened));
    }
    // One verdict per system: the form against each profile in turn.
    std::vector<CSystemsReport::Section> sections;
    int rc = CExitStatus::kAllFound;
    for (const std::shared_ptr<CIndexSystemProfile>& profile : profiles) {
        CSearchFolders::Options each = folders;
        each.m_pSystem = profile;
        CSearchPath against = searchPath;
        against.m_pExtra = std::make_shared<CSearchFolders>(each, CExitStatus::Warn);
        std::ostringstream report;
        report << sourceLine(*profile);
        rc = CExitStatus::Worse(rc, WriteForm(report, file, against, opened));
        sections.push_back({profile->Name(), report.str()});
    }
    if (form.m_report.m_bJson)
        CSystemsReport::WriteJson(std::cout, sections);
    else
        CSystemsReport::WriteText(std::cout, sections);
    return CExitStatus::Finished(rc);
}

// The report of file under searchPath, written to out; its exit status.
int CFileForm::WriteForm(std::ostream& out, const std::string& file, CSearchPath searchPath,
                         const Form& form) {
    // With more than one MinGW thread model installed, the one the program needs.
    searchPath = CMingwChoice::Choose(file, searchPath, form.m_report.m_pImage);
    if (!form.m_bShip) {
        const int rc = CReportWriter::Write(out, file, searchPath, form.m_report);
        return rc == 0 ? CExitStatus::kAllFound : rc;
    }
    CModuleGraphBuilder builder(searchPath);
    builder.SetExportRows(false);  // none is shown
    builder.SetOpenedImage(form.m_report.m_pImage);
    builder.SetManaged(form.m_report.m_bManaged);
    builder.SetSideBySide(CSideBySide::For(searchPath), true);
    const CModuleGraph graph = builder.Build(file, form.m_report.m_bDelay);
    CShipList shipList(graph, form.m_report.m_bDelay, &searchPath);
    shipList.SetDemangle(form.m_report.m_bDemangle);
    const std::string& copyTo = form.m_strCopyTo;
    std::vector<CShipList::Copy> copies;
    if (!copyTo.empty()) copies = shipList.CopyTo(copyTo, form.m_bForce);
    if (form.m_report.m_bJson)
        shipList.WriteJson(out, file, copyTo, copyTo.empty() ? nullptr : &copies);
    else if (copyTo.empty())
        shipList.WriteText(out);
    else
        shipList.WriteCopies(out, copies);
    bool ok = shipList.Missing().empty() && graph.Verdict() == CModuleGraph::kVerdictAllFound;
    for (const CShipList::Copy& c : copies)
        if (c.m_eAction == CShipList::Action::Refused || c.m_eAction == CShipList::Action::Failed)
            ok = false;
    return ok ? CExitStatus::kAllFound : CExitStatus::kSomethingMissing;
}
