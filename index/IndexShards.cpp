/*
 * Lets many threads store index records at once by giving them separate SQLite files, which are
 * copied into the index at the end. Make reads the path ids the index has and opens the shards,
 * Put writes one record into a worker's shard, MergeInto commits and copies each shard, and Detach
 * lets go of them afterwards. The shards share one map from path to id, so a file has the same id
 * in whichever shard names it and the rows can be copied unchanged. The destructor deletes the
 * folder with the shard files in it.
 */
#include "index/IndexShards.h"

#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "analysis/search/FileProbe.h"
#include "index/ArchiveIndex.h"

namespace {

// SQLite counts every allocation under one process-wide lock unless told
// not to before it starts: with many threads writing shards, that lock is
// what they would wait on. Done once, as the program loads.
const bool g_bNoMemoryStatus = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
}();

// A shard's tables: the index's columns, appended in the order stored
// (rowid tables: no key to keep sorted while the workers write).
const char* const kShardSchema = R"(
CREATE TABLE files(id INTEGER PRIMARY KEY, folder, name, name_key, size, mtime_ns, inode,
    sha256, kind, machine, version, signature, error, missing, ctime_ns, security);
CREATE TABLE exports(file_id, seq, ordinal, name, forwarder);
CREATE TABLE edges(file_id, seq, dll, dll_key, kind, status, supplier_id, reason);
CREATE TABLE imports(file_id, edge_seq, seq, dll_key, function, ordinal, missing);
)";

// Put picks these statements by kFile, kExport, kEdge and kImport and binds by position, so the
// order here must match those constants, and each column list must match the numbers in Put's Bind
// calls.
const char* const kInserts[] = {
    "INSERT INTO files(id, folder, name, name_key, size, mtime_ns, inode, sha256, kind, machine, "
    "version, signature, error, missing, ctime_ns, security) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?)",
    "INSERT INTO exports(file_id, seq, ordinal, name, forwarder) VALUES (?, ?, ?, ?, ?)",
    "INSERT INTO edges(file_id, seq, dll, dll_key, kind, status, supplier_id, reason) VALUES (?, "
    "?, ?, ?, ?, ?, ?, ?)",
    "INSERT INTO imports(file_id, edge_seq, seq, dll_key, function, ordinal, missing) VALUES (?, "
    "?, ?, ?, ?, ?, ?)",
};

// Each shard's tables into the index's (the paths they name are in it already).
const char* const kCopies[] = {
    "INSERT INTO main.files(id, folder, name, name_key, size, mtime_ns, inode, sha256, kind, "
    "machine, version, signature, error, missing, ctime_ns, security) SELECT id, folder, name, "
    "name_key, size, mtime_ns, inode, sha256, kind, machine, version, signature, error, missing, "
    "ctime_ns, security FROM %s.files",
    "INSERT INTO main.exports(file_id, seq, ordinal, name, forwarder) SELECT file_id, seq, "
    "ordinal, name, forwarder FROM %s.exports",
    "INSERT INTO main.edges(file_id, seq, dll, dll_key, kind, status, supplier_id, reason) SELECT "
    "file_id, seq, dll, dll_key, kind, status, supplier_id, reason FROM %s.edges",
    "INSERT INTO main.imports(file_id, edge_seq, seq, dll_key, function, ordinal, missing) SELECT "
    "file_id, edge_seq, seq, dll_key, function, ordinal, missing FROM %s.imports",
};

// The last byte of the buffer is kept out of the call, so a name cut short still ends in a zero. A
// '/' is replaced because the result becomes part of a folder's name.
std::string HostName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return "";
    for (char& c : host)
        if (c == '/') c = '_';
    return host;
}

bool Exec(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

namespace {

// An index in memory has no file name, so the shards then go to the temporary folder, under the
// plain name "index".
std::filesystem::path IndexPath(CArchiveIndex& index) {
    const char* file = sqlite3_db_filename(index.Handle(), "main");
    if (file && *file) return file;
    std::error_code ec;
    return std::filesystem::temp_directory_path(ec) / "index";
}

// "INDEX.shards-HOST-": the start of the name of a run's shard folder.
std::string StemOf(const std::filesystem::path& indexPath) {
    return indexPath.filename().string() + ".shards-" + HostName() + "-";
}

}  // namespace

// Only folders with this host's name in them are considered, since a process id means nothing on
// another machine that shares the file system. A folder that cannot be listed or removed is passed
// over without an error.
void CIndexShards::RemoveStale(CArchiveIndex& index) {
    const std::filesystem::path indexPath = IndexPath(index);
    const std::string stem = StemOf(indexPath);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(indexPath.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(stem, 0) != 0) continue;
        // Parsing stops at the dash after the number: "a.db.shards-box-1234-Qw3rTy" with the stem
        // "a.db.shards-box-" gives 1234.
        const long pid = std::strtol(name.c_str() + stem.size(), nullptr, 10);
        // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone means it
        // does not; EPERM means that it runs under another user, so its folder stays. Zero and
        // negative numbers are kept from kill, which would take them for process groups.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::error_code gone;
            std::filesystem::remove_all(entry.path(), gone);
        }
    }
}

std::unique_ptr<CIndexShards> CIndexShards::Make(CArchiveIndex& index, unsigned count,
                                                 std::string& error) {
    std::unique_ptr<CIndexShards> shards(new CIndexShards);
    // The ids the index has (paths it met before, with no file now) stay
    // theirs; new ones follow the last.
    {
        CSqlStatement known(index.Handle(), "SELECT id, path FROM paths");
        while (known.Step()) {
            const int64_t id = known.Int(0);
            shards->m_mapIds.emplace(known.Text(1), id);
            // Rows may come in any order, so the highest id decides: after ids 7, 41 and 12 the
            // next new path gets 42.
            if (id >= shards->m_nNextId) shards->m_nNextId = id + 1;
        }
        if (known.Failed()) {
            error = index.LastError();
            return nullptr;
        }
    }
    // Beside the index (its file system has room for it), named for this
    // run (RemoveStale takes it away if the run is killed).
    const std::filesystem::path indexPath = IndexPath(index);
    const std::string stem = StemOf(indexPath);
    std::string pattern =
        (indexPath.parent_path() / (stem + std::to_string(::getpid()) + "-XXXXXX")).string();
    // mkdtemp writes the final name over the X's in place. m_strFolder is set only once this has
    // worked, so the destructor never removes a folder that this run did not create.
    if (!::mkdtemp(pattern.data())) {
        error = "no folder for the shards";
        return nullptr;
    }
    shards->m_strFolder = pattern;
    // At least one shard is opened even when count is 0, because Put takes the worker's number
    // modulo the number of shards.
    count = std::max(1u, std::min(count, kMaxShards));
    for (unsigned i = 0; i < count; ++i) {
        shards->m_vecShards.push_back(std::make_unique<Shard>());
        if (!shards->Open(*shards->m_vecShards.back(), error)) return nullptr;
    }
    return shards;
}

// Opens one shard and leaves a transaction open, which lasts until Close commits it. Journal and
// syncing are off because a shard is thrown away after the merge, so nothing in it can be rolled
// back. The negative cache size is in KiB: 16 MiB for each shard.
bool CIndexShards::Open(Shard& shard, std::string& error) {
    shard.m_strPath = m_strFolder + "/" + std::to_string(m_nFiles++) + ".db";
    // NOMUTEX leaves out SQLite's own lock on the connection, so its use by several workers rests
    // on the shard's mutex, which Put holds throughout.
    if (sqlite3_open_v2(shard.m_strPath.c_str(), &shard.m_pDb,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        !Exec(shard.m_pDb,
              "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE; "
              "PRAGMA cache_size=-16384") ||
        !Exec(shard.m_pDb, kShardSchema) || !Exec(shard.m_pDb, "BEGIN")) {
        // SQLite usually hands back a connection even when opening fails, and it holds the
        // message. The destructor closes it.
        error = shard.m_pDb ? sqlite3_errmsg(shard.m_pDb) : "a shard could not be made";
        return false;
    }
    for (const char* sql : kInserts) {
        shard.m_vecStatements.push_back(std::make_unique<CSqlStatement>(shard.m_pDb, sql));
        if (!shard.m_vecStatements.back()->Ok()) {
            error = sqlite3_errmsg(shard.m_pDb);
            return false;
        }
    }
    return true;
}

CIndexShards::~CIndexShards() {
    for (auto& shard : m_vecShards) {
        // Statements go first, since sqlite3_close refuses a connection that still has unfinalized
        // ones.
        shard->m_vecStatements.clear();
        if (shard->m_pDb) sqlite3_close(shard->m_pDb);
    }
    if (!m_strFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_strFolder, ec);
    }
}

// Gives a path its id, making one the first time it is met. With 42 next, a new path gets 42 and
// is queued for PutNewPaths; asking again returns 42 and queues nothing. It takes m_idsMutex
// itself, so Put calls it while not holding that lock.
int64_t CIndexShards::PathId(const std::string& path) {
    int64_t id;
    {
        std::lock_guard lock(m_idsMutex);
        const auto [it, added] = m_mapIds.try_emplace(path, m_nNextId);
        if (added) {
            ++m_nNextId;
            m_vecNewPaths.emplace_back(it->second, path);
        }
        id = it->second;
    }
    return id;
}

// Writes the file's row, then its exports, then each edge followed by its imports. A false return
// leaves the rows written so far in the shard and the file marked as stored, so the same record
// cannot simply be put again.
bool CIndexShards::Put(unsigned worker, const IndexRecord& r, std::string& error) {
    // With more workers than shards some share one: of 8 shards, workers 1 and 9 both use shard 1
    // and wait for each other on its mutex.
    Shard& shard = *m_vecShards[worker % m_vecShards.size()];
    std::lock_guard lock(shard.m_mutex);
    if (!shard.m_pDb) {
        error = "a shard taken in already";
        return false;
    }
    const auto fail = [&](const char* what) {
        error = std::string(what) + ": " + sqlite3_errmsg(shard.m_pDb);
        return false;
    };
    const int64_t fileId = PathId(r.m_strPath);
    {
        std::lock_guard ids(m_idsMutex);
        // A shard's primary key sees only its own rows, so this shared set is what catches the
        // same file stored through two different shards.
        if (!m_setStored.insert(fileId).second) {
            error = "a file stored twice in one run: " + r.m_strPath;
            return false;
        }
    }
    const size_t slash = r.m_strPath.rfind('/');
    // The folder keeps its slash, so folder and name joined give the path again: "/a/b/c.dll"
    // splits into "/a/b/" and "c.dll". Without a slash the folder is empty and the name is the
    // whole path.
    const std::string folder = slash == std::string::npos ? "" : r.m_strPath.substr(0, slash + 1);
    const std::string name = r.m_strPath.substr(folder.size());
    CSqlStatement& file = *shard.m_vecStatements[kFile];
    file.Bind(1, fileId).Bind(2, folder).Bind(3, name).Bind(4, CFileProbe::ToUpper(name));
    file.Bind(5, static_cast<int64_t>(r.m_nSize)).Bind(6, r.m_nMtimeNs);
    // SQLite integers are signed, so an inode of 2^63 or more is stored as a negative number with
    // the same bits, and a reader has to cast it back.
    file.Bind(7, static_cast<int64_t>(r.m_nInode)).Bind(8, r.m_strSha256).Bind(9, r.m_strKind);
    file.Bind(10, r.m_strMachine).Bind(11, r.m_strVersion).Bind(12, r.m_strSignature);
    file.Bind(13, r.m_strError).Bind(14, int64_t{r.MissesSomething()}).Bind(15, r.m_nCtimeNs);
    if (!file.Bind(16, r.m_strSecurity).Run()) return fail("a shard's file");
    CSqlStatement& exp = *shard.m_vecStatements[kExport];
    int64_t seq = 0;
    for (const IndexRecord::Export& e : r.m_vecExports)
        if (!exp.Bind(1, fileId)
                 .Bind(2, seq++)
                 .Bind(3, static_cast<int64_t>(e.m_nOrdinal))
                 .Bind(4, e.m_strName)
                 .Bind(5, e.m_strForwarder)
                 .Run())
            return fail("a shard's export");
    CSqlStatement& edge = *shard.m_vecStatements[kEdge];
    CSqlStatement& imp = *shard.m_vecStatements[kImport];
    seq = 0;
    for (const IndexRecord::Edge& e : r.m_vecEdges) {
        const std::string key = CArchiveIndex::DllKey(e.m_strDll);
        // A supplier gets an id even if it is never stored as a file itself; it then has a row in
        // paths and none in files. Here 0 stands for no supplier and becomes null below.
        const int64_t supplier = e.m_strSupplier.empty() ? 0 : PathId(e.m_strSupplier);
        const int64_t edgeSeq = seq++;
        edge.Bind(1, fileId).Bind(2, edgeSeq).Bind(3, e.m_strDll).Bind(4, key);
        edge.Bind(5, e.m_strKind).Bind(6, int64_t{e.m_nStatus});
        if (supplier)
            edge.Bind(7, supplier);
        else
            edge.BindNull(7);
        if (!edge.Bind(8, e.m_strReason).Run()) return fail("a shard's edge");
        int64_t n = 0;
        for (const IndexRecord::Import& i : e.m_vecImports) {
            // An import is tied to its edge by file id and edge number, both counted from 0 within
            // their parent: the third import of the second edge has edge_seq 1 and seq 2. The
            // edge's DLL key is repeated on each import row.
            imp.Bind(1, fileId).Bind(2, edgeSeq).Bind(3, n++).Bind(4, key).Bind(5, i.m_strFunction);
            if (i.m_optOrdinal)
                imp.Bind(6, static_cast<int64_t>(*i.m_optOrdinal));
            else
                imp.BindNull(6);
            if (!imp.Bind(7, int64_t{i.m_bMissing}).Run()) return fail("a shard's import");
        }
    }
    return true;
}

// Takes the queue over under the lock and writes it without holding it. Paths were queued as their
// ids were handed out, so the rows go in with ascending ids.
bool CIndexShards::PutNewPaths(CArchiveIndex& index) {
    std::vector<std::pair<int64_t, std::string>> paths;
    {
        std::lock_guard ids(m_idsMutex);
        paths.swap(m_vecNewPaths);
    }
    CSqlStatement put(index.Handle(), "INSERT INTO paths(id, path) VALUES (?, ?)");
    for (const auto& [id, path] : paths)
        if (!put.Bind(1, id).Bind(2, path).Run()) return false;
    return true;
}

bool CIndexShards::Copy(CArchiveIndex& index, const std::string& path, const std::string& name) {
    sqlite3* db = index.Handle();
    CSqlStatement attach(db, ("ATTACH DATABASE ? AS " + name).c_str());
    // The shard is attached read-only through a URI, which SQLite recognises only if URI names are
    // enabled for the index's connection.
    if (!attach.Bind(1, "file:" + CArchiveIndex::UriPath(path) + "?mode=ro").Run()) return false;
    for (const char* copy : kCopies) {
        std::string sql = copy;
        sql.replace(sql.find("%s"), 2, name);
        if (!Exec(db, sql)) return false;
    }
    return true;
}

// The connection has to be closed before the index can read the shard, because exclusive locking
// mode keeps the file locked until then. The null handle afterwards makes Put refuse the shard and
// keeps the destructor from closing it twice.
bool CIndexShards::Close(Shard& shard, std::string& error) {
    shard.m_vecStatements.clear();
    const bool ok = Exec(shard.m_pDb, "COMMIT");
    if (!ok) error = sqlite3_errmsg(shard.m_pDb);
    sqlite3_close(shard.m_pDb);
    shard.m_pDb = nullptr;
    return ok;
}

// Call it once the workers are done, as it closes the shards without taking their mutexes. The
// shards stay attached when it returns, and the caller ends with Detach.
bool CIndexShards::MergeInto(CArchiveIndex& index, std::string& error) {
    // Every path the shards name first (ids handed out, in their order).
    if (!PutNewPaths(index)) {
        error = index.LastError();
        return false;
    }
    for (size_t i = 0; i < m_vecShards.size(); ++i) {
        Shard& shard = *m_vecShards[i];
        if (!Close(shard, error)) return false;
        if (!Copy(index, shard.m_strPath, "shard" + std::to_string(i))) {
            error = index.LastError();
            return false;
        }
        ++m_nAttached;
    }
    return true;
}

// Relies on MergeInto naming the shards shard0, shard1 and so on without gaps. SQLite will not
// detach a database that an open transaction still uses, so the merge's transaction must have
// ended first.
void CIndexShards::Detach(CArchiveIndex& index) {
    for (unsigned i = 0; i < m_nAttached; ++i)
        Exec(index.Handle(), "DETACH DATABASE shard" + std::to_string(i));
    m_nAttached = 0;
}
