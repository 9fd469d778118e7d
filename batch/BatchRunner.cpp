#include "batch/BatchRunner.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "analysis/assembly/SideBySide.h"
#include "analysis/graph/MingwChoice.h"
#include "analysis/search/FileProbe.h"
#include "analysis/signature/FileDigest.h"
#include "index/ArchiveIndex.h"
#include "index/IndexRecordMaker.h"
#include "index/IndexShards.h"
#include "report/JsonOut.h"
#include "report/index/RecordJson.h"

namespace {

constexpr const char* kNoMemory = "not enough memory to analyse it";

// Marks the importers of each regular file of folder that the index does not
// hold (held: its files there, by path), at most a folder's worth of names.
void MarkNewFiles(CArchiveIndex& index, const std::string& folder,
                  const std::unordered_map<std::string, CArchiveIndex::Stamp>& held,
                  std::string& error) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    constexpr size_t kMaxEntries = 1u << 20;
    size_t seen = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (++seen > kMaxEntries) break;
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || held.count(folder + name)) continue;
        struct stat st {};
        if (::stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!index.MarkNewFile(name)) {
            error = index.LastError();
            break;
        }
    }
    ::closedir(dir);
}

// What says whether a file changed, from its stat.
CArchiveIndex::Stamp StampOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<uint64_t>(st.st_ino),
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// A batch commits this often (and every m_nRecordsPerCommit records):
// another writer waits for one batch, not for the whole run, and a run that
// is stopped keeps what it committed.
constexpr auto kCommitEvery = std::chrono::seconds(2);

}  // namespace

CBatchRunner::CBatchRunner(CSearchPath searchPath, Options options)
    : m_searchPath(std::move(searchPath)), m_options(std::move(options)) {
    m_options.m_report.m_bJson = true;
    // One resolver for the whole batch: the WinSxS store is listed once.
    if (!m_options.m_report.m_fnSxs) m_options.m_report.m_fnSxs = CSideBySide::For(m_searchPath);
    if (m_options.m_nJobs == 0) m_options.m_nJobs = 1;
    // A folder that many of the files search (their own, most often) is
    // listed once for the batch, not once for each file.
    if (!m_searchPath.m_pListings) m_searchPath.m_pListings = std::make_shared<CFolderListings>();
}

bool CBatchRunner::NextPath(std::istream& in, bool nulSeparated, std::string& path, bool& failed,
                            bool keepEmpty) {
    const char separator = nulSeparated ? '\0' : '\n';
    for (;;) {
        // A list of paths is input too: a path is read up to one byte past
        // the longest one a file system takes (which then says it is too
        // long), the rest of it passed over.
        path.clear();
        bool any = false;
        for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
            any = true;
            if (static_cast<char>(c) == separator) break;
            if (path.size() <= kMaxPathBytes) path += static_cast<char>(c);
        }
        if (!any) {
            if (in.bad()) failed = true;
            return false;
        }
        if (!nulSeparated && !path.empty() && path.back() == '\r') path.pop_back();
        if (!path.empty() || keepEmpty) return true;
    }
}

namespace {

// A path read from a list (one a line) may hold a NUL byte, which no file
// name can: the file system would be asked for the name it cuts off at.
constexpr char kNulInPath[] = "the path holds a NUL byte, which no file name can";

}  // namespace

std::string CBatchRunner::LineOf(const std::string& path, bool& somethingMissing) const {
    std::ostringstream line;
    struct stat st {};
    const bool nulInPath = path.find('\0') != std::string::npos;
    bool there = !nulInPath && ::stat(path.c_str(), &st) == 0;
    std::string error = nulInPath ? kNulInPath : "", sha256;
    // The size and time said are those of the bytes hashed.
    if (m_options.m_bHash && !nulInPath) sha256 = CFileDigest::Sha256(path, error, &st);
    if (!sha256.empty()) there = true;
    const auto record = [&](CJsonOut& json) {
        if (!there) return;
        json.Uint64("size", static_cast<uint64_t>(st.st_size));
        json.Uint64("mtime", static_cast<uint64_t>(st.st_mtim.tv_sec));
        if (!sha256.empty()) json.Text("sha256", sha256);
    };
    const auto errorLine = [&] {
        // Not a module: its line says why, and the run goes on.
        somethingMissing = true;
        line.str({});
        {
            CJsonOut json(line, true);
            json.StartObject();
            json.Text("file", path);
            record(json);
            json.Text("error", error);
            json.EndObject();
        }
        return line.str();
    };
    if (!error.empty()) return errorLine();
    // The analysis opens the file once; one that gives no image writes nothing.
    CReportWriter::Options options = m_options.m_report;
    options.m_fnJsonRecord = record;
    options.m_pOpenError = &error;
    const CSearchPath searchPath = m_searchPath.m_pExtra && m_searchPath.m_pExtra->IsMingw()
                                       ? CMingwChoice::Choose(path, m_searchPath)
                                       : m_searchPath;
    if (CReportWriter::Write(line, path, searchPath, options) != 0) somethingMissing = true;
    if (!error.empty()) return errorLine();
    // A stream that could not grow has dropped what it was given: no line.
    if (!line) throw std::bad_alloc();
    return line.str();
}

IndexRecord CBatchRunner::RecordOf(const std::string& path, bool& somethingMissing,
                                   const struct stat* known) const {
    const auto gone = [&] {
        IndexRecord record;
        record.m_strPath = path;
        record.m_strError = std::strerror(errno);
        somethingMissing = true;
        return record;
    };
    struct stat st {};
    if (path.find('\0') != std::string::npos) {
        IndexRecord record;
        record.m_strPath = path;
        record.m_strError = kNulInPath;
        somethingMissing = true;
        return record;
    }
    if (known)
        st = *known;
    else if (::stat(path.c_str(), &st) != 0)
        return gone();
    const CSearchPath searchPath = m_searchPath.m_pExtra && m_searchPath.m_pExtra->IsMingw()
                                       ? CMingwChoice::Choose(path, m_searchPath)
                                       : m_searchPath;
    std::string error;
    // The stamp is that of the bytes hashed: a file changed since its stat
    // is recorded as it was when it was hashed. Without a hash the stamp is
    // the one taken before the file is read: a change after it gives the
    // next run another stamp, and the file is read again.
    const std::string sha256 = m_options.m_bHashRecords && S_ISREG(st.st_mode)
                                   ? CFileDigest::Sha256(path, error, &st)
                                   : std::string();
    IndexRecord record = CIndexRecordMaker(searchPath, m_options.m_report.m_fnSxs).Make(path);
    // A file stat'ed when it was handed out that is gone since is gone.
    if (known && !record.m_strError.empty() && ::stat(path.c_str(), &st) != 0) return gone();
    const CArchiveIndex::Stamp stamp = StampOf(st);
    record.m_nSize = stamp.m_nSize;
    record.m_nMtimeNs = stamp.m_nMtimeNs;
    record.m_nInode = stamp.m_nInode;
    record.m_nCtimeNs = stamp.m_nCtimeNs;
    record.m_strSha256 = sha256;
    if (record.MissesSomething()) somethingMissing = true;
    return record;
}

CBatchRunner::Result CBatchRunner::Run(const std::function<bool(std::string& path)>& next,
                                       std::ostream& out) {
    Result result;
    std::mutex mutex;
    std::condition_variable workReady;  // for the workers: a path, or the end
    std::condition_variable lineReady;  // for this thread: a line done
    // A file to read: its sequence number, path, and whether it is a
    // supplier reached from the files given.
    struct Task {
        size_t m_nSeq;
        std::string m_strPath;
        bool m_bReached;
        bool m_bRejudged;
        std::optional<struct stat> m_optStat;  ///< when this thread stat'ed it already
    };
    std::deque<Task> todo;
    // A file's line, or its record for the index; the suppliers it names.
    struct Done {
        std::string m_strLine;
        std::optional<IndexRecord> m_optRecord;
        std::vector<std::string> m_vecSuppliers;
        bool m_bReached = false;
        bool m_bRejudged = false;
        bool m_bStored = false;       // its record went into a shard
        std::string m_strShardError;  // why it could not
    };
    std::map<size_t, Done> done;  // lines not written yet
    const bool records = m_options.m_pIndex || m_options.m_bIndexLines;
    const std::string& cwd = m_searchPath.m_strCurrentDirectory;
    size_t read = 0, written = 0;
    bool inputEnded = false, stop = false;
    // A worker (or this thread) that cannot get the memory even for a file's
    // error line stops the run: the lines written stay whole, and it says so.
    bool outOfMemory = false;
    const auto failed = [&] { return result.m_bOutputFailed || outOfMemory; };
    const size_t window = m_options.m_nJobs * m_options.m_nInFlightPerJob;

    // The index is written on this thread only, a batch of records a transaction.
    CArchiveIndex* index = m_options.m_pIndex;
    std::set<std::string> folders;  // of the run's files
    std::string lastFolder;
    std::unordered_map<std::string, CArchiveIndex::Stamp> folderStamps;  // of lastFolder's files
    std::unordered_set<std::string> seen;       // the files given, as the index keeps them
    std::unordered_set<std::string> suppliers;  // the suppliers met, read after those
    // The suppliers the records name that are not read yet: read after the
    // files given, so that the index (or the lines) hold every module the
    // files reach, as a folder scan follows them.
    std::deque<std::string> reached;
    // The files the index marks to be judged again (a supplier they name
    // changed, went or came), read after the suppliers; the files read in
    // this run (each once); the files given that the index had as they are
    // and says miss something (what the exit status says, unless one is
    // judged again).
    std::deque<std::string> rejudge;
    std::unordered_set<std::string> readNow;
    std::vector<std::string> unchangedMissing;
    bool rejudgeAsked = false;
    size_t sinceCommit = 0;
    auto lastCommit = std::chrono::steady_clock::now();
    const auto commitNow = [&] {
        if (!index->Commit() || !index->Begin()) result.m_strIndexError = index->LastError();
        sinceCommit = 0;
        lastCommit = std::chrono::steady_clock::now();
    };
    // A first build's records go into shards on the workers' threads,
    // merged into the index at the end, in its one transaction.
    std::unique_ptr<CIndexShards> shards;
    const auto commitSometimes = [&] {
        if (shards) return;  // nothing is written before the merge
        if (++sinceCommit >= m_options.m_nRecordsPerCommit ||
            std::chrono::steady_clock::now() - lastCommit >= kCommitEvery)
            commitNow();
    };
    const auto store = [&](const IndexRecord& record, bool wasReached, bool wasRejudged) {
        if (!result.m_strIndexError.empty()) return;
        if (record.Gone()) {
            // A file the index held that is gone is removed; one it never
            // held is an error of the run.
            ++(index->StampOf(record.m_strPath) ? result.m_nRemoved : result.m_nErrors);
            if (!index->Remove(record.m_strPath)) result.m_strIndexError = index->LastError();
            commitSometimes();
            return;
        }
        ++(wasRejudged ? result.m_nRejudged : wasReached ? result.m_nReached : result.m_nRead);
        if (!index->Put(record)) result.m_strIndexError = index->LastError();
        commitSometimes();
    };
    if (index && !index->Begin()) {
        result.m_strIndexError = index->LastError();
        return result;
    }
    if (index) CIndexShards::RemoveStale(*index);
    // A first build: the lookup indexes are made at the end, in one pass.
    // With more than one worker its records are written by them; shards that
    // cannot be made leave them to this thread.
    if (index && index->BeginBulk() && m_options.m_nJobs > 1 && !m_options.m_bIndexLines) {
        std::string why;
        shards = CIndexShards::Make(*index, m_options.m_nJobs, why);
    }
    std::vector<std::thread> workers;
    const auto workLoop = [&](unsigned worker) {
        for (;;) try {
                Task task;
                {
                    std::unique_lock lock(mutex);
                    workReady.wait(lock, [&] { return !todo.empty() || inputEnded || stop; });
                    if (todo.empty()) return;
                    task = std::move(todo.front());
                    todo.pop_front();
                }
                bool missing = false;
                Done work;
                work.m_bReached = task.m_bReached;
                work.m_bRejudged = task.m_bRejudged;
                const auto analyse = [&] {
                    if (!records) {
                        work.m_strLine = LineOf(task.m_strPath, missing);
                        return;
                    }
                    IndexRecord record = RecordOf(task.m_strPath, missing,
                                                  task.m_optStat ? &*task.m_optStat : nullptr);
                    for (const IndexRecord::Edge& edge : record.m_vecEdges)
                        if (!edge.m_strSupplier.empty())
                            work.m_vecSuppliers.push_back(edge.m_strSupplier);
                    if (m_options.m_bIndexLines) {
                        std::ostringstream line;
                        CRecordJson::Write(line, record);
                        if (!line) throw std::bad_alloc();
                        work.m_strLine = line.str();
                    } else if (shards && !record.Gone()) {
                        work.m_bStored = shards->Put(worker, record, work.m_strShardError);
                    } else {
                        work.m_optRecord = std::move(record);
                    }
                };
                try {
                    analyse();
                } catch (const std::bad_alloc&) {
                    // A file too large for the memory there is gets its error
                    // (what it held is freed), and the run goes on.
                    work = Done{};
                    work.m_bReached = task.m_bReached;
                    work.m_bRejudged = task.m_bRejudged;
                    missing = true;
                    IndexRecord record;
                    record.m_strPath = task.m_strPath;
                    record.m_strError = kNoMemory;
                    if (records && !m_options.m_bIndexLines && shards) {
                        work.m_bStored = shards->Put(worker, record, work.m_strShardError);
                    } else if (records && !m_options.m_bIndexLines) {
                        work.m_optRecord = std::move(record);
                    } else {
                        std::ostringstream line;
                        if (records) {
                            CRecordJson::Write(line, record);
                        } else {
                            CJsonOut json(line, true);
                            json.StartObject();
                            json.Text("file", task.m_strPath);
                            json.Text("error", kNoMemory);
                            json.EndObject();
                        }
                        work.m_strLine = line.str();
                    }
                }
                std::lock_guard lock(mutex);
                // What a supplier misses counts for the files that import it.
                if (missing && !task.m_bReached) result.m_bSomethingMissing = true;
                done.emplace(task.m_nSeq, std::move(work));
                lineReady.notify_one();
            } catch (const std::bad_alloc&) {
                std::lock_guard lock(mutex);
                outOfMemory = stop = true;
                lineReady.notify_all();
                workReady.notify_all();
                return;
            }
    };
    // Under a limit of address space a thread may not start: the run goes on
    // with those that did, and says why when none did.
    std::string noThread;
    for (unsigned j = 0; j < m_options.m_nJobs; ++j) {
        try {
            workers.emplace_back(workLoop, j);
        } catch (const std::system_error& e) {
            noThread = e.what();
            break;
        }
    }
    if (workers.empty()) {
        result.m_strRunError = "no worker thread could be started: " + noThread;
        return result;
    }

    // This thread reads the paths and writes the lines: in order, each as
    // soon as the lines before it are out (or each as it is done).
    const auto ready = [&] {
        return !done.empty() && (!m_options.m_bOrdered || done.begin()->first == written);
    };
    const auto writeReady = [&](std::unique_lock<std::mutex>& lock) {
        while (ready()) {
            Done work = std::move(done.begin()->second);
            done.erase(done.begin());
            ++written;
            lock.unlock();
            for (std::string& supplier : work.m_vecSuppliers)
                if (suppliers.insert(supplier).second) reached.push_back(std::move(supplier));
            if (work.m_bStored) {
                ++(work.m_bRejudged  ? result.m_nRejudged
                   : work.m_bReached ? result.m_nReached
                                     : result.m_nRead);
            } else if (!work.m_strShardError.empty()) {
                if (result.m_strIndexError.empty()) result.m_strIndexError = work.m_strShardError;
            } else if (work.m_optRecord) {
                store(*work.m_optRecord, work.m_bReached, work.m_bRejudged);
            } else {
                out.write(work.m_strLine.data(),
                          static_cast<std::streamsize>(work.m_strLine.size()));
                if (!out) result.m_bOutputFailed = true;
            }
            if (m_options.m_fnProgress) m_options.m_fnProgress(written + result.m_nUnchanged);
            lock.lock();
        }
    };
    // With an index, the paths given are read ahead, a bounded number at a
    // time, and stat'ed on several threads: a run that finds nothing
    // changed is mostly these stats.
    struct Ahead {
        std::string m_strPath;  // absolute
        bool m_bThere = false;
        struct stat m_st {};
    };
    std::deque<Ahead> ahead;
    const auto nextAhead = [&](std::string& given, std::optional<struct stat>& st) {
        if (ahead.empty()) {
            constexpr size_t kAhead = 1024;
            for (std::string one; ahead.size() < kAhead && next(one);)
                ahead.push_back({CArchiveIndex::AbsolutePath(cwd, one)});
            const size_t n = ahead.size();
            const size_t threads = std::min<size_t>(m_options.m_nJobs, (n + 127) / 128);
            const auto statSome = [&](size_t from) {
                for (size_t i = from; i < n; i += std::max<size_t>(threads, 1))
                    ahead[i].m_bThere = ::stat(ahead[i].m_strPath.c_str(), &ahead[i].m_st) == 0;
            };
            std::vector<std::thread> statters;
            size_t from = 1;
            try {
                for (; from < threads; ++from) statters.emplace_back(statSome, from);
            } catch (const std::system_error&) {
                for (; from < threads; ++from) statSome(from);  // no thread for these: here
            }
            statSome(0);
            for (std::thread& t : statters) t.join();
        }
        if (ahead.empty()) return false;
        given = std::move(ahead.front().m_strPath);
        st.reset();
        if (ahead.front().m_bThere) st = ahead.front().m_st;
        ahead.pop_front();
        return true;
    };
    std::vector<std::string> heldBefore;  // what the index held in the run's folders
    // The files the index held in the run's folders that are gone now.
    const auto removeGone = [&] {
        for (const std::string& held : heldBefore) {
            struct stat st {};
            if (seen.count(held) || suppliers.count(held) ||
                (::stat(held.c_str(), &st) == 0 && S_ISREG(st.st_mode)))
                continue;
            if (!index->Remove(held)) result.m_strIndexError = index->LastError();
            ++result.m_nRemoved;
            commitSometimes();
        }
    };
    std::string path;
    bool inputDone = false;
    try {
        for (;;) {
            std::unique_lock lock(mutex);
            // At most window files between the one read last and the one
            // written last: the lines of a slow file wait, and so does the input.
            lineReady.wait(lock, [&] { return read - written < window || ready() || failed(); });
            writeReady(lock);
            if (failed()) break;
            if (read - written >= window) continue;
            lock.unlock();
            bool isReached = false;
            // A given path's stat, when it was stat'ed ahead (and was there).
            std::optional<struct stat> statAhead;
            bool statted = false;
            if (!inputDone && !(index ? nextAhead(path, statAhead) : next(path))) {
                inputDone = true;
                // The suppliers of the files the index has as they were: they
                // may have changed since.
                if (index)
                    for (std::string& supplier : index->SupplierPaths())
                        if (suppliers.insert(supplier).second)
                            reached.push_back(std::move(supplier));
            }
            bool isRejudged = false;
            if (inputDone) {
                // Then the suppliers, until the files in flight name no new one.
                if (!records) break;
                lock.lock();
                if (reached.empty() && rejudge.empty()) {
                    if (read != written) {
                        lineReady.wait(lock, [&] { return ready() || failed(); });
                        continue;
                    }
                    if (!index || !result.m_strIndexError.empty()) break;
                    lock.unlock();
                    // Every file given and every supplier is in: the files gone
                    // are taken out, then each file an edge of which names a file
                    // read, gone or new is judged again (its verdicts are a clean
                    // build's), until no mark is left that this run did not read.
                    if (!rejudgeAsked) removeGone();
                    rejudgeAsked = true;
                    for (std::string& marked : index->Rejudge()) {
                        if (!readNow.count(marked))
                            rejudge.push_back(std::move(marked));
                        else if (!index->ClearRejudge(marked))
                            result.m_strIndexError = index->LastError();
                    }
                    if (rejudge.empty()) break;
                    continue;
                }
                lock.unlock();
                if (!reached.empty()) {
                    path = std::move(reached.front());
                    reached.pop_front();
                    if (seen.count(path)) continue;  // given, and read as such
                    isReached = true;
                } else {
                    path = std::move(rejudge.front());
                    rejudge.pop_front();
                    if (readNow.count(path)) continue;
                    isRejudged = true;
                    isReached = !seen.count(path);
                }
            } else if (records) {
                if (index)
                    statted = true;      // made absolute and stat'ed ahead
                else if (!path.empty())  // an empty path is not the current directory
                    path = CArchiveIndex::AbsolutePath(cwd, path);
                if (!seen.insert(path).second) continue;  // given twice
            }
            std::optional<struct stat> known;
            if (index) {
                // A file the index has as it is now is not read again.
                const size_t slash = path.rfind('/');
                // Paths come folder by folder: the stamps of a folder's files
                // are looked up at once, when its first file comes.
                if (folders.empty() || path.compare(0, slash + 1, lastFolder) != 0) {
                    lastFolder = path.substr(0, slash + 1);
                    folderStamps = index->StampsIn(lastFolder);
                    if (!isReached && folders.insert(lastFolder).second) {
                        for (const auto& [held, stamp] : folderStamps) heldBefore.push_back(held);
                        // A file new in the folder, given or not, may be what
                        // its modules' imports now resolve to (a first build
                        // has no importers before it to mark).
                        if (!index->InBulk())
                            MarkNewFiles(*index, lastFolder, folderStamps, result.m_strIndexError);
                    }
                }
                struct stat st {};
                if (statted ? statAhead.has_value() : ::stat(path.c_str(), &st) == 0) {
                    if (statted) st = *statAhead;
                    known = st;
                    const auto held = folderStamps.find(path);
                    if (!isRejudged && held != folderStamps.end() && held->second == StampOf(st)) {
                        if (isReached) {
                            ++result.m_nReached;
                            continue;
                        }
                        ++result.m_nUnchanged;
                        if (m_options.m_fnProgress)
                            m_options.m_fnProgress(written + result.m_nUnchanged);
                        // Its verdict counts unless it is judged again later.
                        if (index->SomethingMissing(path)) unchangedMissing.push_back(path);
                        continue;
                    }
                }
            }
            if (index) readNow.insert(path);
            lock.lock();
            todo.push_back({read++, std::move(path), isReached, isRejudged, known});
            workReady.notify_one();
        }
        {
            std::unique_lock lock(mutex);
            inputEnded = true;
            stop = failed();
            workReady.notify_all();
            while (written < read && !failed()) {
                lineReady.wait(lock, [&] { return ready() || failed(); });
                writeReady(lock);
            }
            if (failed()) todo.clear();
        }
    } catch (const std::bad_alloc&) {
        std::lock_guard lock(mutex);
        outOfMemory = stop = inputEnded = true;
        todo.clear();
        workReady.notify_all();
    }
    for (std::thread& worker : workers) worker.join();
    if (outOfMemory)
        result.m_strRunError = "not enough memory to go on: the run stopped after " +
                               std::to_string(written) + " of its files' lines";
    if (shards && result.m_strIndexError.empty()) {
        std::string why;
        if (!shards->MergeInto(*index, why)) result.m_strIndexError = why;
    }
    if (index && result.m_strIndexError.empty() && !index->EndBulk())
        result.m_strIndexError = index->LastError();
    if (index && result.m_strIndexError.empty() && !index->Commit())
        result.m_strIndexError = index->LastError();
    if (shards) shards->Detach(*index);
    shards.reset();
    for (const std::string& unchanged : unchangedMissing)
        if (!readNow.count(unchanged)) result.m_bSomethingMissing = true;
    out.flush();
    if (!out) result.m_bOutputFailed = true;
    result.m_nFiles = read;
    return result;
}

CBatchRunner::Result CBatchRunner::Run(const std::vector<std::string>& paths, std::ostream& out) {
    size_t at = 0;
    return Run(
        [&](std::string& path) {
            if (at == paths.size()) return false;
            path = paths[at++];
            return true;
        },
        out);
}

CSystemMaker::Store CBatchRunner::StoreInto(CArchiveIndex& index, unsigned jobs) {
    return [&index, jobs](const CSearchPath& searchPath, const std::vector<std::string>& paths) {
        Options options;
        options.m_nJobs = std::max(1u, jobs);
        options.m_pIndex = &index;
        std::ostringstream lines;  // an index batch writes none
        const Result run = CBatchRunner(searchPath, options).Run(paths, lines);
        CSystemMaker::Stored stored;
        stored.m_nRead = run.m_nRead;
        stored.m_nUnchanged = run.m_nUnchanged;
        stored.m_nRemoved = run.m_nRemoved;
        stored.m_strError = run.m_strIndexError;
        return stored;
    };
}
