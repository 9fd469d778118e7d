/*
 * Turns an index into the profile of a Windows system, read from a folder or from an install
 * image. The source is opened first, the maker then stores its modules in the index, and after
 * that the record of where the system came from is written or cleared. A last JSON line sums up
 * the folders and counts. An error at any of these steps ends the run with kUsage before that
 * line, and paths inside the private folder are reworded before they are shown.
 */
#include "cli/forms/SystemForm.h"

#include <algorithm>
#include <iostream>

#include "analysis/text/NameText.h"
#include "batch/BatchRunner.h"
#include "cli/forms/ExitStatus.h"
#include "index/ArchiveIndex.h"
#include "index/system/SystemMaker.h"
#include "index/system/SystemSource.h"
#include "index/system/SystemSourceOpener.h"
#include "index/system/TempFolder.h"
#include "report/JsonOut.h"

int CSystemForm::Run(CArchiveIndex& index, const std::string& indexPath, const std::string& windows,
                     const std::string& currentDir, unsigned jobs) {
    // An install image is read out into a private folder, removed when this returns.
    // (its files by as many workers as the modules are read by).
    CTempFolder::RemoveOnSignals();
    CWimReader::Limits limits;
    // At least one reader, even when jobs is 0.
    limits.m_nThreads = std::max(1u, jobs);
    // Has to live until Run returns: Make reads the modules from its folder, and the steps after
    // that still use its shown name and its source.
    const CSystemSourceOpener::Opened opened =
        CSystemSourceOpener::Open(windows, currentDir, limits);
    // Written before the error is looked at, so warnings show even when the opening failed.
    for (const std::string& warning : opened.m_vecWarnings)
        CExitStatus::Warn("--system: " + warning);
    if (!opened.m_strError.empty()) {
        std::cerr << "ornavue-cli: --system " << CNameText::Escaped(opened.m_strError) << "\n";
        for (const std::string& line : opened.m_vecDetails)
            std::cerr << "  " << CNameText::Escaped(line) << "\n";
        return CExitStatus::kUsage;
    }
    // Paths of the private folder are said as the image's.
    const auto said = [&](std::string text) {
        // With no private tree there is nothing to reword, and the text is passed back as it is.
        if (opened.m_strTree.empty()) return text;
        const std::string& temp = opened.m_strTree;
        // With the tree "/tmp/x/" shown as "a.iso", "/tmp/x/Windows" becomes "a.iso/Windows". The
        // search goes on behind the inserted name and its slash (the + 1), so a shown name that
        // itself holds the tree's path cannot make the loop run forever.
        for (size_t at = text.find(temp); at != std::string::npos;
             at = text.find(temp, at + opened.m_strShown.size() + 1))
            text.replace(at, temp.size(), opened.m_strShown + "/");
        return text;
    };
    CSystemMaker::Result made = CSystemMaker::Make(index, opened.m_strFolder, currentDir,
                                                   CBatchRunner::StoreInto(index, jobs));
    for (const std::string& warning : made.m_vecWarnings)
        CExitStatus::Warn("--system: " + said(warning));
    if (!made.m_strError.empty()) {
        std::cerr << "ornavue-cli: --system " << CNameText::Escaped(said(made.m_strError)) << "\n";
        return CExitStatus::kUsage;
    }
    // The profile says where its system came from; one made from a folder
    // again says nothing of an image it was made from before.
    if (opened.m_optSource) {
        // Make was given the folder that was read, so the root is replaced by the shown name both
        // here, for the line below, and in the index's "system_root".
        made.m_system.m_strRoot = opened.m_strShown;
        // The root and the source go into one transaction; the chain stops at the first step that
        // fails, so Commit runs only when both were stored.
        if (!index.Begin() || !index.SetMeta("system_root", opened.m_strShown) ||
            !CSystemSource::Put(index, *opened.m_optSource) || !index.Commit()) {
            std::cerr << "ornavue-cli: --system " << CNameText::Escaped(index.LastError()) << "\n";
            return CExitStatus::kUsage;
        }
    } else if (CSystemSource::Get(index) && !CSystemSource::Clear(index)) {
        std::cerr << "ornavue-cli: --system " << CNameText::Escaped(index.LastError()) << "\n";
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
            // m_vecModules runs parallel to m_vecFolders: entry i is the count for folder i, so
            // the two must keep the same order and length.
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
        // A system made without an image source has no "source" key at all, rather than an empty
        // one.
        if (const std::optional<CSystemSource::Source>& source = opened.m_optSource) {
            line.Key("source");
            line.StartObject();
            line.Text("file", source->m_strFile);
            line.Text("format", source->m_strFormat);
            line.Text("inner", source->m_strInner);
            line.Uint64("image", source->m_nImage);
            line.Text("name", source->m_strImageName);
            line.Text("edition", source->m_strEdition);
            line.Text("version", source->m_strVersion);
            line.Text("version_from", source->m_strVersionFrom);
            line.EndObject();
        }
        line.EndObject();
    }
    // Every failure has already returned kUsage, so this form never reports kSomethingMissing.
    return CExitStatus::Finished(CExitStatus::kAllFound);
}
