/*
 * Fills an archive index from JSON Lines files and from other index shards, then reports the
 * totals as one JSON line on standard output. Run loads the line files first and merges the shards
 * after them, and the first file or shard that fails ends the run with kUsage. Each line file is a
 * transaction of its own, begun and committed in LoadLines. The loaded and refused counters pass
 * by reference from file to file, so the totals and the exit status cover them all.
 */
#include "cli/forms/IndexLoadForm.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "analysis/text/NameText.h"
#include "cli/forms/ExitStatus.h"
#include "index/ArchiveIndex.h"
#include "report/JsonOut.h"
#include "report/index/RecordJson.h"

std::unique_ptr<CArchiveIndex> CIndexLoadForm::Open(const std::string& path) {
    std::string why;
    std::unique_ptr<CArchiveIndex> index = CArchiveIndex::Open(path, why);
    if (!index) std::cerr << "ornavue-cli: " << CNameText::Escaped(path) << ": " << why << "\n";
    return index;
}

std::optional<int> CIndexLoadForm::Run(CArchiveIndex& index, const std::string& indexPath,
                                       const std::vector<std::string>& loadFiles,
                                       const std::vector<std::string>& mergeShards, bool more) {
    size_t loaded = 0, refused = 0;
    for (const std::string& lines : loadFiles)
        if (!LoadLines(index, lines, loaded, refused)) return CExitStatus::kUsage;
    for (const std::string& shard : mergeShards) {
        std::string error;
        if (!index.Merge(shard, error)) {
            std::cerr << "ornavue-cli: --merge " << CNameText::Escaped(shard) << ": " << error
                      << "\n";
            return CExitStatus::kUsage;
        }
    }
    if (loadFiles.empty() && mergeShards.empty()) return std::nullopt;
    {
        CJsonOut line(std::cout, true);
        line.StartObject();
        line.Text("index", indexPath);
        line.Uint64("files", index.FileCount());
        line.Uint64("loaded", loaded);
        line.Uint64("refused", refused);
        // Counts shards, not records: a failed merge has returned above, so the size of the list
        // is the number merged.
        line.Uint64("merged", mergeShards.size());
        line.EndObject();
    }
    if (more) return std::nullopt;
    // A refused line does not stop the load but does change the status: 500 stored and 1 refused
    // gives kSomethingMissing.
    return CExitStatus::Finished(refused ? CExitStatus::kSomethingMissing : CExitStatus::kAllFound);
}

// The index records of a JSON Lines shard, stored. A line that is no record
// is said and passed over.
bool CIndexLoadForm::LoadLines(CArchiveIndex& index, const std::string& file, size_t& loaded,
                               size_t& refused) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "ornavue-cli: --load " << CNameText::Escaped(file) << ": "
                  << std::strerror(errno) << "\n";
        return false;
    }
    // A record holds at most 65,536 exports and the imports of a module:
    // far less than this, which bounds what a hostile line can take.
    constexpr size_t kMaxLine = size_t{64} << 20;
    std::string line;
    size_t number = 0;
    if (!index.Begin()) {
        std::cerr << "ornavue-cli: --load: " << index.LastError() << "\n";
        return false;
    }
    index.BeginBulk();  // into an empty index: its lookup indexes made at the end
    while (in) {
        line.clear();
        bool tooLong = false;
        // Read by character so that an overlong line is consumed up to its newline without being
        // kept: once line holds 64 MiB, further characters only set tooLong.
        for (char c; in.get(c) && c != '\n';) {
            if (line.size() < kMaxLine)
                line += c;
            else
                tooLong = true;
        }
        ++number;
        // Blank lines are neither loaded nor refused, yet number has counted them, so messages
        // give the true line. A file that ends in a newline makes one last empty pass through
        // here.
        if (line.empty() && !tooLong) continue;
        std::string error;
        const std::optional<IndexRecord> record =
            tooLong ? std::nullopt : CRecordJson::Read(line, error);
        if (tooLong) error = "longer than 64 MiB";
        if (!record) {
            // refused runs on across files, so at most ten of these messages are written in all,
            // though later refusals are still counted.
            if (refused++ < 10)
                std::cerr << "ornavue-cli: --load " << CNameText::Escaped(file) << " line "
                          << number << ": " << error << "; passed over\n";
            continue;
        }
        if (record->Gone() ? !index.Remove(record->m_strPath) : !index.Put(*record)) {
            std::cerr << "ornavue-cli: " << index.LastError() << "\n";
            return false;
        }
        ++loaded;
    }
    // The end of the file sets only eofbit and failbit, so bad() tells a read error from a normal
    // end, and the return comes before the commit.
    if (in.bad()) {
        std::cerr << "ornavue-cli: --load " << CNameText::Escaped(file) << ": reading failed\n";
        return false;
    }
    // The order matters: Commit is reached only when EndBulk has succeeded.
    return index.EndBulk() && index.Commit();
}
