#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/search/SearchPath.h"
#include "index/IndexRecord.h"
#include "index/system/SystemMaker.h"
#include "report/ReportWriter.h"

class CArchiveIndex;

/// ornavue-cli --batch: many files, one JSON object a line (JSON Lines) for
/// each, the object --json gives (or a graph form's) with "size" and
/// "mtime" (and "sha256") after "file"; a file that cannot be read, or is no
/// module, gives a line with its "error" and the run goes on. Files are
/// analysed on worker threads, a fixed number of them in flight at once, so
/// memory does not grow with the number of files; lines come in input order,
/// or as they are done.
class CBatchRunner {
public:
    struct Options {
        unsigned m_nJobs = 1;
        bool m_bOrdered = true;
        bool m_bHash = false;  ///< also "sha256", the whole file's
        /// Each index record (m_pIndex, m_bIndexLines) carries the whole
        /// file's SHA-256, which reads every byte of it; ornavue-cli asks for
        /// it with --hash alone.
        bool m_bHashRecords = true;
        /// The form of each file's object (m_bJson is set for them).
        CReportWriter::Options m_report;
        /// How many files at most are read or waiting to be written, per job.
        size_t m_nInFlightPerJob = 4;
        /// Each file's index record goes into this index instead of a line:
        /// a file whose size, modification time, ctime and inode the index has
        /// already is not read again; one the index holds in a folder of the
        /// run's files that is gone is removed. Then every file whose edges
        /// name a file read again, gone or new is read again too. The index
        /// is committed in batches; a first build (an index that holds no
        /// files) on more than one job, once: the workers write its records
        /// into shards that go into the index at the end (CIndexShards).
        CArchiveIndex* m_pIndex = nullptr;
        /// The index is committed after this many records (or 2 seconds).
        size_t m_nRecordsPerCommit = 2000;
        /// Each file's line is its index record (--index-lines).
        /// With records (here or in the index), the suppliers each names
        /// are read too, once each, after the files given.
        bool m_bIndexLines = false;
        /// Called on the thread of Run after each file is done (its line
        /// written, its record stored, or found unchanged): how many are.
        std::function<void(size_t files)> m_fnProgress;
    };
    /// How a run ended.
    struct Result {
        size_t m_nFiles = 0;
        bool m_bSomethingMissing = false;  ///< a missing import, or a file not read as a module
        bool m_bOutputFailed = false;      ///< writing the lines failed (I/O of the run itself)
        // With an index:
        size_t m_nRead = 0;       ///< files read (new or changed)
        size_t m_nUnchanged = 0;  ///< files the index had as they are
        size_t m_nRemoved = 0;    ///< files gone, taken out of the index
        size_t m_nErrors = 0;     ///< files that could not be read at all (not stored)
        size_t m_nReached = 0;    ///< suppliers of the files given, read or unchanged
        /// Unchanged files read again because a file an edge of theirs names
        /// was read again, went or came (their verdicts would be stale).
        size_t m_nRejudged = 0;
        std::string m_strIndexError;  ///< why the index could not be written; empty when it was
        /// Why the run could not be made at all (no worker thread could be
        /// started); empty when it was.
        std::string m_strRunError;
    };

    CBatchRunner(CSearchPath searchPath, Options options);
    /// Analyses each path next gives (until it returns false), writing the
    /// lines to out. next is called on this thread only.
    Result Run(const std::function<bool(std::string& path)>& next, std::ostream& out);
    /// The same for the paths given.
    Result Run(const std::vector<std::string>& paths, std::ostream& out);
    /// Reads the next path of a list from in (one a line, or NUL-separated
    /// with nulSeparated) into path; a line's trailing CR is dropped and empty
    /// entries are passed over. False at the end of the list, with failed set
    /// when reading it failed.
    /// With keepEmpty, an empty entry is given too (as a path that is not
    /// there). A path longer than kMaxPathBytes is cut one byte past it.
    static bool NextPath(std::istream& in, bool nulSeparated, std::string& path, bool& failed,
                         bool keepEmpty = false);
    /// A system profile's store: each file's record into index by a batch of
    /// jobs workers (no lines).
    static CSystemMaker::Store StoreInto(CArchiveIndex& index, unsigned jobs);
    /// The longest path a Linux file system takes (PATH_MAX, with its NUL).
    static constexpr size_t kMaxPathBytes = 4096;
    /// The line of one file, with its newline.
    std::string LineOf(const std::string& path, bool& somethingMissing) const;
    /// The index record of the file at path (absolute): stat'ed (unless
    /// known is its stat already), hashed (with m_bHashRecords) and analysed. A file that cannot be
    /// stat'ed gets m_strError and size 0.
    IndexRecord RecordOf(const std::string& path, bool& somethingMissing,
                         const struct stat* known = nullptr) const;

private:
    CSearchPath m_searchPath;
    Options m_options;
};
