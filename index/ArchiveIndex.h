#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/search/ApiSetSchema.h"
#include "index/IndexRecord.h"
#include "index/SqlStatement.h"

struct sqlite3;

/// The archive index: one SQLite file holding, for every file a
/// batch read, its facts, exports and imports (IndexRecord), so that the
/// questions about an archive are answered without reading it again. The
/// schema is stored with its version; an index of another version is
/// refused. Not for use by two threads at once.
///
/// Schema (version 2):
///   meta(key TEXT PRIMARY KEY, value TEXT)    schema_version
///   paths(id, path UNIQUE)                    every path met: files and suppliers
///   files(id = its path's id, folder, name, name_key, size, mtime_ns, inode,
///         sha256, kind, machine, version, signature, error, missing, ctime_ns)
///   exports(file_id, seq, ordinal, name, forwarder)
///   edges(file_id, seq, dll, dll_key, kind, status, supplier_id, reason)
///   imports(file_id, edge_seq, seq, dll_key, function, ordinal, missing)
/// folder ends in '/', name is the rest of the path, name_key and dll_key
/// are upper-cased (dll_key without spaces); supplier_id is the path of the
/// file an edge resolved to (NULL when none), indexed or not; missing is 1
/// for a file that is no module or misses a load-time import; kind of an edge
/// is load, delay, managed, pinvoke or sxs; seq is the order in the file
/// (an import's edge_seq, its edge's); a
/// row of a file's table goes with the file (the index deletes them together).
/// Version 2 adds the Windows system that --system recorded:
///   system_folders(folder, role, kind, machine, api_set_version, api_set_section)
///   known_dlls(name_key, name)
///   api_sets(folder, seq, name, importer, host)   importer '' is the default host
///   system_images(file_id, image)   each system module's image (CProfileImage)
///   system_assemblies(manifest, text)   the WinSxS store's manifests (meta system_winsxs)
/// and meta system_root, system_hive; a system folder's modules are files.
/// A writer adds (without a new version: readers need neither):
///   rejudge(file_id)   files whose verdicts a changed supplier made stale
///   writers(pid, host, started)   the runs writing the index now
/// and ctime_ns to an index made before it was kept (0 until read again).
/// A writer keeps WAL mode while it writes (readers go on answering) and
/// leaves it when it is the last to close, so that a finished index is one
/// file that reads on a read-only file system.
class CArchiveIndex {
public:
    static constexpr int kSchemaVersion = 2;

    /// Opens the index at path, made (empty) when there is no file. Null,
    /// with error saying why, when it cannot be opened or made, is not an
    /// index, or is one of another schema version. An index of version 1 is
    /// brought to version 2 (its system tables added); readOnly opens an
    /// index that is there, changes nothing and makes nothing. An existing
    /// file that is not empty and not an SQLite database, or not a regular
    /// file, is refused and left as it is. A file that cannot be written (a
    /// read-only file or file system) is opened read only (ReadOnly()).
    static std::unique_ptr<CArchiveIndex> Open(const std::string& path, std::string& error,
                                               bool readOnly = false);
    ~CArchiveIndex();
    CArchiveIndex(const CArchiveIndex&) = delete;
    CArchiveIndex& operator=(const CArchiveIndex&) = delete;

    /// True when the index was opened read only (asked, or it cannot be written).
    bool ReadOnly() const { return m_bReadOnly; }

    /// How long a writer waits for another to let go of the index (and a
    /// reader for the lock it needs), in milliseconds.
    static constexpr int kWaitMs = 10 * 60 * 1000;
    void SetWait(int ms);

    /// What says whether a file changed since it was read: a rewrite of the
    /// same size with its mtime put back still changes its ctime.
    struct Stamp {
        uint64_t m_nSize = 0;
        int64_t m_nMtimeNs = 0;
        uint64_t m_nInode = 0;
        int64_t m_nCtimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    /// The stamp of the file at path as indexed; none when it is not.
    std::optional<Stamp> StampOf(const std::string& path);
    /// The stamps of the indexed files of folder (ending in '/'), by path.
    std::unordered_map<std::string, Stamp> StampsIn(const std::string& folder);
    /// The record of the file at path as indexed; none when it is not.
    std::optional<IndexRecord> Get(const std::string& path);
    /// Stores record, replacing what the index held for its path. A file
    /// new to the index or changed since (another stamp) marks every file
    /// whose edges name it, by path or by name, to be judged again
    /// (Rejudge); storing a file clears its own mark.
    bool Put(const IndexRecord& record);
    /// Forgets the file at path; the files whose edges resolved to it are
    /// marked to be judged again.
    bool Remove(const std::string& path);
    /// Marks to be judged again the files whose edges name a DLL called name
    /// (a file name): a file of that name has come into a folder they are
    /// searched from, which the search would find now. False on an error.
    bool MarkNewFile(const std::string& name) { return MarkImporters(-1, name, -1); }
    /// The indexed files marked to be judged again, in path order. The marks
    /// are committed with the change that made them, so a run that was
    /// stopped leaves them for the next.
    std::vector<std::string> Rejudge();
    /// Takes the mark off the file at path (it was read after the change).
    bool ClearRejudge(const std::string& path);
    /// How many files the index holds.
    size_t FileCount();
    /// Every indexed path, in path order.
    std::vector<std::string> Paths();
    /// The files the indexed files' imports resolved to, each once.
    std::vector<std::string> SupplierPaths();
    /// True when the file at path, as indexed, is no module or misses a
    /// load-time import (a module or a function).
    bool SomethingMissing(const std::string& path);

    /// Many changes as one: much faster, and all or nothing. Begin waits
    /// (up to the wait set) while another run writes; when the wait ends,
    /// LastError names the runs writing. The first Begin of a connection
    /// records it among the writers (its row goes when it closes).
    bool Begin();
    bool Commit();
    /// Inside a transaction, before many files go into an index that holds
    /// none: the lookup indexes of the questions are dropped, to be made
    /// once by EndBulk (sorting is much faster than keeping them row by
    /// row). False, and nothing done, when the index holds files.
    bool BeginBulk();
    /// Makes the lookup indexes again after BeginBulk (nothing otherwise).
    bool EndBulk();
    /// True between BeginBulk and EndBulk: nothing is marked to be judged
    /// again (there is nothing before to make stale).
    bool InBulk() const { return m_bBulk; }
    /// Takes in every file of the index at shardPath: a file both hold is
    /// the shard's afterwards. False, with error, when the shard cannot be
    /// read as an index of this version.
    bool Merge(const std::string& shardPath, std::string& error);

    /// The Windows system the index records (--system): its folders, each
    /// with its machine and API-set schema, and its KnownDLLs list.
    struct System {
        std::string m_strRoot;  ///< the Windows folder it was read from
        std::string m_strHive;  ///< the registry hive the KnownDLLs came from; empty: none
        struct Folder {
            std::string m_strFolder;        ///< as files' folders are kept
            std::string m_strRole;          ///< "System32", "SysWOW64"
            std::string m_strKind;          ///< "PE32", "PE32+"
            std::string m_strMachine;       ///< "x86", "x64", ...
            uint32_t m_nApiSetVersion = 0;  ///< 0: no API-set schema
            std::vector<CApiSetSchema::Row> m_vecApiSets;
            /// The ".apiset" section the rows were read from, as the loader reads it.
            std::vector<uint8_t> m_vecApiSetSection;
            bool operator==(const Folder&) const = default;
        };
        std::vector<Folder> m_vecFolders;
        std::vector<std::string> m_vecKnownDlls;  ///< file names
        /// Its WinSxS store ("ROOT/WinSxS/", as files' folders are kept;
        /// empty: none) and the manifests of its assemblies: each file name
        /// of WinSxS/Manifests and its text. An assembly's files are
        /// indexed in the store's folder of the manifest's name (StoreDir).
        std::string m_strWinSxs;
        std::vector<std::pair<std::string, std::string>> m_vecAssemblies;
        bool operator==(const System&) const = default;
    };
    /// Records system, replacing the one recorded before (in a transaction).
    bool PutSystem(const System& system);
    /// The system recorded, if any (without withApiSets, its folders' API
    /// sets are left for ApiSets).
    std::optional<System> GetSystem(bool withApiSets = true);
    /// The manifests of the system's WinSxS store, by file name, in order.
    std::vector<std::string> AssemblyManifests();
    /// The text of one of them.
    std::optional<std::string> AssemblyManifest(const std::string& name);
    /// "x86_a.b_TOKEN_1.0.0.0_none_HASH.manifest" -> its folder's name in the store.
    static std::string StoreDir(const std::string& manifest);
    /// The ".apiset" section of a system folder's schema; empty when none.
    std::vector<uint8_t> ApiSetSection(const std::string& folder);
    /// The API-set rows of a system folder, in order.
    std::vector<CApiSetSchema::Row> ApiSets(const std::string& folder);
    /// The image made of the record of the system module at path (by
    /// PutSystem); none when the index keeps none for it.
    std::optional<std::vector<uint8_t>> SystemImage(const std::string& path);
    /// How many modules (files that are no module left out) of each kind and
    /// machine folder holds, the most first.
    struct KindCount {
        std::string m_strKind, m_strMachine;
        size_t m_nModules = 0;
    };
    std::vector<KindCount> ModuleKindsIn(const std::string& folder);
    /// The path of the module (no error) called nameKey (upper case) in
    /// folder (as files' folders are kept), if the index holds one.
    std::optional<std::string> ModuleIn(const std::string& folder, const std::string& nameKey);

    /// A meta value; empty when not set.
    std::string Meta(const std::string& key);
    bool SetMeta(const std::string& key, const std::string& value);

    /// What the last call that failed says.
    std::string LastError() const;
    /// The database, for the questions asked of it.
    sqlite3* Handle() const { return m_pDb; }

    /// path made absolute against currentDir (ending in '/'), its "." and
    /// ".." steps and repeated slashes taken out as words (links are not
    /// followed): the form the index keeps paths in.
    static std::string AbsolutePath(const std::string& currentDir, const std::string& path);
    /// A folder as files' folders are kept: AbsolutePath, ending in '/'.
    static std::string FolderKey(const std::string& currentDir, const std::string& folder);
    /// A DLL name as edges keep it: upper case (ASCII), spaces removed.
    static std::string DllKey(const std::string& name);
    /// A path as a file: URI holds it, each byte that could be read as more
    /// than a path's byte escaped.
    static std::string UriPath(const std::string& path);

private:
    explicit CArchiveIndex(sqlite3* db) : m_pDb(db) {}
    bool Exec(const char* sql);
    /// What the index must hold before this connection writes: WAL mode,
    /// the writer's own tables and columns, the lookup indexes (a bulk run
    /// that was stopped leaves none), and this run among the writers.
    bool StartWriting();
    /// "another run is writing the index (pid N on HOST since T)".
    std::string OtherWriters();
    /// Takes out the rows of the file of id (not its path).
    bool RemoveRows(int64_t id);
    /// Marks the files (but except) whose edges name pathId or the file
    /// name (as a DLL is named), and the importers of the modules that
    /// forward to it, through chains of forwarders.
    bool MarkImporters(int64_t pathId, const std::string& name, int64_t except);
    /// The statement of sql (a string literal), prepared once and kept;
    /// reset for a new use.
    CSqlStatement& Cached(const char* sql);
    /// The id of path in paths, added when new (added says so); -1 on an error.
    int64_t PathId(const std::string& path, bool* added = nullptr);
    sqlite3* m_pDb;
    bool m_bBulk = false;
    bool m_bReadOnly = false;
    bool m_bWriting = false;  // StartWriting done: this run is among the writers
    bool m_bWrote = false;    // made or written by this connection
    int m_nWaitMs = kWaitMs;
    bool m_bHasCtime = true;         // false: an index made before ctime_ns, opened read only
    bool m_bHasSecurity = true;      // false: an index made before the security column
    std::string m_strBusy;           // why the last Begin failed, when another run held the index
    bool m_bHasSystemTables = true;  // false: a version 1 index opened read only
    std::unordered_map<const char*, std::unique_ptr<CSqlStatement>> m_mapStatements;
    /// Path ids looked up or added, up to a bound (a transaction rolled back
    /// leaves none behind: only Merge rolls back, and it adds none here).
    static constexpr size_t kPathIdsKept = 1 << 20;
    std::unordered_map<std::string, int64_t> m_mapPathIds;
};
