#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "index/IndexRecord.h"
#include "index/SqlStatement.h"

class CArchiveIndex;
struct sqlite3;

/// The records of a first build, written by many threads at once: each
/// thread's into a shard of its own (a private SQLite file, no journal, one
/// transaction), with the path ids the index will keep handed out here, so
/// that a shard's rows go into the index as they are. MergeInto copies every
/// shard, table by table, into the index inside its write transaction: the
/// index's one writer copies rows, it does not make them. Put may be called
/// from any thread; MergeInto once, after the last Put.
class CIndexShards {
public:
    /// At most kMaxShards shards: SQLite attaches a bounded number of
    /// databases at once (more workers than shards share them).
    static constexpr unsigned kMaxShards = 8;
    /// Shards for index, which holds no files (a bulk load, in its write
    /// transaction): up to count of them, in a new folder beside it. Null,
    /// with error, when they cannot be made (the records go in one by one).
    static std::unique_ptr<CIndexShards> Make(CArchiveIndex& index, unsigned count,
                                              std::string& error);
    ~CIndexShards();
    /// Takes away the shard folders beside index of runs on this host whose
    /// process is gone (killed before they took their shards in).
    static void RemoveStale(CArchiveIndex& index);
    CIndexShards(const CIndexShards&) = delete;
    CIndexShards& operator=(const CIndexShards&) = delete;

    /// Stores record (not Gone) in the shard of worker. A path stored twice
    /// is refused (a run reads each file once). False, with error.
    bool Put(unsigned worker, const IndexRecord& record, std::string& error);
    /// After the last Put: copies every shard into index, inside its
    /// transaction, before its lookup indexes are made (EndBulk). False,
    /// with error.
    bool MergeInto(CArchiveIndex& index, std::string& error);
    /// After the index committed (or gave up): the shards let go of.
    void Detach(CArchiveIndex& index);

private:
    struct Shard {
        std::mutex m_mutex;
        sqlite3* m_pDb = nullptr;
        std::string m_strPath;
        std::vector<std::unique_ptr<CSqlStatement>> m_vecStatements;  // by Row
    };
    /// A shard's prepared inserts, one for each table.
    enum Row { kFile, kExport, kEdge, kImport, kRows };
    CIndexShards() = default;
    /// The id of path, handed out when new.
    int64_t PathId(const std::string& path);
    /// A new shard file for shard, its transaction begun.
    bool Open(Shard& shard, std::string& error);
    bool Close(Shard& shard, std::string& error);
    /// Stores in index the paths handed out since the last call.
    bool PutNewPaths(CArchiveIndex& index);
    /// Attaches the shard at path to index as name and copies its rows in.
    static bool Copy(CArchiveIndex& index, const std::string& path, const std::string& name);

    std::string m_strFolder;
    std::vector<std::unique_ptr<Shard>> m_vecShards;
    std::mutex m_idsMutex;
    std::unordered_map<std::string, int64_t> m_mapIds;
    std::unordered_set<int64_t> m_setStored;  // the file ids stored in a shard
    int64_t m_nNextId = 1;
    unsigned m_nAttached = 0;
    unsigned m_nFiles = 0;  // shard files made (Open)
    /// Paths handed out, to go into the index before the shards' rows.
    std::vector<std::pair<int64_t, std::string>> m_vecNewPaths;
};
