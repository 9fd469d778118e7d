#include "cli/forms/SystemForm.h"

#include <iostream>

#include "analysis/text/NameText.h"
#include "batch/BatchRunner.h"
#include "cli/forms/ExitStatus.h"
#include "index/ArchiveIndex.h"
#include "index/system/SystemMaker.h"
#include "report/JsonOut.h"

int CSystemForm::Run(CArchiveIndex& index, const std::string& indexPath, const std::string& windows,
                     const std::string& currentDir, unsigned jobs) {
    const CSystemMaker::Result made =
        CSystemMaker::Make(index, windows, currentDir, CBatchRunner::StoreInto(index, jobs));
    for (const std::string& warning : made.m_vecWarnings) CExitStatus::Warn("--system: " + warning);
    if (!made.m_strError.empty()) {
        std::cerr << "ornavue-cli: --system " << CNameText::Escaped(made.m_strError) << "\n";
        return CExitStatus::kUsage;
    }
    {
        CJsonOut line(std::cout, true);
        line.StartObject();
        line.Text("index", indexPath);
        line.Text("system", made.m_system.m_strRoot);
        line.Key("folders");
        line.StartArray();
        for (size_t i = 0; i < made.m_system.m_vecFolders.size(); ++i) {
            const CArchiveIndex::System::Folder& f = made.m_system.m_vecFolders[i];
            line.StartObject();
            line.Text("folder", f.m_strFolder);
            line.Text("role", f.m_strRole);
            line.Text("kind", f.m_strKind);
            line.Text("machine", f.m_strMachine);
            line.Uint64("modules", made.m_vecModules[i]);
            line.Uint64("api_set_schema_version", f.m_nApiSetVersion);
            line.Uint64("api_sets", f.m_vecApiSets.size());
            line.EndObject();
        }
        line.EndArray();
        line.Uint64("known_dlls", made.m_system.m_vecKnownDlls.size());
        line.Uint64("read", made.m_stored.m_nRead);
        line.Uint64("unchanged", made.m_stored.m_nUnchanged);
        line.Uint64("removed", made.m_stored.m_nRemoved);
        line.EndObject();
    }
    return CExitStatus::Finished(CExitStatus::kAllFound);
}
