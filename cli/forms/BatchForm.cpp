#include "cli/forms/BatchForm.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>

#include "analysis/text/NameText.h"
#include "cli/forms/ExitStatus.h"
#include "cli/forms/ProgressLine.h"
#include "report/JsonOut.h"

int CBatchForm::Run(Request request, const CSearchPath& searchPath, const CAddressSpace& space,
                    CArchiveIndex* index, const std::string& indexPath) {
    CBatchRunner::Options& options = request.m_options;
    options.m_pIndex = index;
    const std::vector<std::string>& files = request.m_vecFiles;
    const bool nulSeparated = request.m_bNulSeparated;
    const bool fromInput = nulSeparated || (files.size() == 1 && files[0] == "-");
    size_t at = 0;
    bool inputFailed = false;
    const auto next = [&](std::string& path) {
        if (!fromInput) {
            if (at == files.size()) return false;
            path = files[at++];
            return true;
        }
        // An empty NUL-separated record is a path that is not there: it
        // gets its line, so that the input's records and the output's
        // lines stay one for one (an index has nothing to record of it).
        return CBatchRunner::NextPath(std::cin, nulSeparated, path, inputFailed,
                                      nulSeparated && !index);
    };
    // Under a limit, each worker needs room for the file it reads: as
    // many as fit (one for each 32 MiB), unless --jobs says otherwise.
    unsigned jobs = options.m_nJobs;
    if (space.m_nLimit && !request.m_bJobsGiven)
        jobs = static_cast<unsigned>(
            std::clamp<uint64_t>(space.m_nLimit / (uint64_t{32} << 20), 1, jobs));
    options.m_nJobs = jobs;
    // Workers that share few arenas wait for each other's allocations.
    if (space.m_nLimit && jobs > static_cast<unsigned>(space.m_nArenas))
        CExitStatus::Warn(
            "--batch: the address space is limited to " + std::to_string(space.m_nLimit >> 20) +
            " MiB (ulimit -v): the " + std::to_string(jobs) + " workers share " +
            std::to_string(space.m_nArenas) + " memory arena" + (space.m_nArenas == 1 ? "" : "s") +
            ", which makes the run slower than without the limit");
    CProgressLine progress(request.m_bProgress);
    if (request.m_bProgress)
        options.m_fnProgress = [&](size_t done) {
            progress.Show("--batch: " + std::to_string(done) + " files done");
        };
    const CBatchRunner::Result result = CBatchRunner(searchPath, options).Run(next, std::cout);
    progress.Clear();
    if (!result.m_strRunError.empty()) {
        std::cerr << "ornavue-cli: --batch: " << result.m_strRunError << "\n";
        return CExitStatus::kUsage;
    }
    if (!result.m_strIndexError.empty()) {
        std::cerr << "ornavue-cli: " << CNameText::Escaped(indexPath) << ": "
                  << result.m_strIndexError << "\n";
        return CExitStatus::kUsage;
    }
    if (index) {
        CJsonOut line(std::cout, true);
        line.StartObject();
        line.Text("index", indexPath);
        line.Uint64("files", result.m_nRead + result.m_nUnchanged);
        line.Uint64("read", result.m_nRead);
        line.Uint64("unchanged", result.m_nUnchanged);
        line.Uint64("removed", result.m_nRemoved);
        line.Uint64("errors", result.m_nErrors);
        line.Uint64("reached", result.m_nReached);
        line.Uint64("rejudged", result.m_nRejudged);
        line.EndObject();
    }
    if (result.m_bOutputFailed || inputFailed) {
        std::cerr << "ornavue-cli: --batch: "
                  << (inputFailed ? "reading the paths failed" : "writing the lines failed")
                  << "\n";
        return CExitStatus::kUsage;
    }
    return result.m_bSomethingMissing ? CExitStatus::kSomethingMissing : CExitStatus::kAllFound;
}
