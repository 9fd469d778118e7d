#include "index/ArchiveIndex.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "analysis/pe/ResourceTable.h"
#include "analysis/search/FileProbe.h"
#include "index/ProfileImage.h"
#include "index/SqlStatement.h"

namespace {

const char* const kSchema = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE paths(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);
CREATE TABLE files(
    id INTEGER PRIMARY KEY REFERENCES paths(id),
    folder TEXT NOT NULL,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    kind TEXT NOT NULL,
    machine TEXT NOT NULL,
    version TEXT NOT NULL,
    signature TEXT NOT NULL,
    error TEXT NOT NULL,
    missing INTEGER NOT NULL,
    ctime_ns INTEGER NOT NULL DEFAULT 0,
    security TEXT NOT NULL DEFAULT '');
CREATE TABLE exports(
    file_id INTEGER NOT NULL REFERENCES files(id),
    seq INTEGER NOT NULL,
    ordinal INTEGER NOT NULL,
    name TEXT NOT NULL,
    forwarder TEXT NOT NULL,
    PRIMARY KEY (file_id, seq)) WITHOUT ROWID;
CREATE TABLE edges(
    file_id INTEGER NOT NULL REFERENCES files(id),
    seq INTEGER NOT NULL,
    dll TEXT NOT NULL,
    dll_key TEXT NOT NULL,
    kind TEXT NOT NULL,
    status INTEGER NOT NULL,
    supplier_id INTEGER REFERENCES paths(id),
    reason TEXT NOT NULL,
    PRIMARY KEY (file_id, seq)) WITHOUT ROWID;
CREATE TABLE imports(
    file_id INTEGER NOT NULL REFERENCES files(id),
    edge_seq INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    dll_key TEXT NOT NULL,
    function TEXT NOT NULL,
    ordinal INTEGER,
    missing INTEGER NOT NULL,
    PRIMARY KEY (file_id, edge_seq, seq)) WITHOUT ROWID;
)";

// What version 2 adds: the Windows system that --system recorded (at most one).
const char* const kSystemSchema = R"(
CREATE TABLE system_folders(
    folder TEXT PRIMARY KEY,
    role TEXT NOT NULL,
    kind TEXT NOT NULL,
    machine TEXT NOT NULL,
    api_set_version INTEGER NOT NULL,
    api_set_section BLOB NOT NULL);
CREATE TABLE known_dlls(name_key TEXT PRIMARY KEY, name TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE api_sets(
    folder TEXT NOT NULL,
    seq INTEGER NOT NULL,
    name TEXT NOT NULL,
    importer TEXT NOT NULL,
    host TEXT NOT NULL,
    PRIMARY KEY (folder, seq)) WITHOUT ROWID;
CREATE TABLE system_images(file_id INTEGER PRIMARY KEY, image BLOB NOT NULL);
CREATE TABLE system_assemblies(manifest TEXT PRIMARY KEY, text BLOB NOT NULL) WITHOUT ROWID;
)";

// What a writer keeps besides the files: the files a changed supplier made
// stale, and the runs writing now (to name them to a run that waits).
const char* const kWriterSchema = R"(
CREATE TABLE IF NOT EXISTS rejudge(file_id INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS writers(
    pid INTEGER NOT NULL,
    host TEXT NOT NULL,
    started TEXT NOT NULL,
    PRIMARY KEY (pid, host)) WITHOUT ROWID;
)";

// The lookup indexes of the questions: made with the tables, or once at
// the end of a bulk load into an empty index.
const char* const kIndexes = R"(
CREATE INDEX IF NOT EXISTS files_folder ON files(folder, name_key);
CREATE INDEX IF NOT EXISTS exports_name ON exports(name);
CREATE INDEX IF NOT EXISTS exports_forwarder ON exports(forwarder) WHERE forwarder != '';
CREATE INDEX IF NOT EXISTS exports_forward_target ON exports(upper(replace(forwarder, ' ', '')))
    WHERE forwarder != '';
CREATE INDEX IF NOT EXISTS edges_dll ON edges(dll_key);
CREATE INDEX IF NOT EXISTS edges_supplier_kind ON edges(supplier_id, kind)
    WHERE supplier_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS edges_missing ON edges(status) WHERE status IN (2, 3);
CREATE INDEX IF NOT EXISTS imports_function ON imports(dll_key, function);
CREATE INDEX IF NOT EXISTS imports_ordinal ON imports(dll_key, ordinal) WHERE ordinal IS NOT NULL;
)";

const char* const kDropIndexes = R"(
DROP INDEX IF EXISTS files_folder;
DROP INDEX IF EXISTS exports_name;
DROP INDEX IF EXISTS exports_forwarder;
DROP INDEX IF EXISTS exports_forward_target;
DROP INDEX IF EXISTS edges_dll;
DROP INDEX IF EXISTS edges_supplier;
DROP INDEX IF EXISTS edges_supplier_kind;
DROP INDEX IF EXISTS edges_missing;
DROP INDEX IF EXISTS imports_function;
DROP INDEX IF EXISTS imports_ordinal;
)";

// True when the main file of db, of size bytes (as stat'ed: SQLite says 0
// for a file of one byte), is not empty and does not start as an SQLite
// database does (SQLite takes a file shorter than its header for an empty
// one, and would write an index over it). Read through SQLite's own handle:
// closing another descriptor of the file would drop its locks.
bool NotADatabase(sqlite3* db, int64_t size) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return false;  // an in-memory database
    if (size == 0) return false;
    static const char kHeader[16] = "SQLite format 3";  // and its NUL
    char head[16] = {};
    if (size < 16 || file->pMethods->xRead(file, head, 16, 0) != SQLITE_OK) return true;
    return std::memcmp(head, kHeader, 16) != 0;
}

// "2027-01-04 06:58:00 UTC": when a writer started.
std::string NowText() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

std::string HostName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return "";
    return host;
}

}  // namespace

std::string CArchiveIndex::DllKey(const std::string& name) {
    std::string key;
    key.reserve(name.size());
    for (char c : name)
        if (c != ' ') key += c;
    return CFileProbe::ToUpper(std::move(key));
}

std::string CArchiveIndex::UriPath(const std::string& path) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        // By ranges, not std::isalnum, which a locale may widen.
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[(c >> 4) & 15];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string CArchiveIndex::AbsolutePath(const std::string& currentDir, const std::string& path) {
    const std::string whole = !path.empty() && path[0] == '/' ? path : currentDir + "/" + path;
    std::vector<std::string_view> steps;
    const std::string_view view(whole);
    size_t at = 0;
    while (at <= view.size()) {
        size_t end = view.find('/', at);
        if (end == std::string_view::npos) end = view.size();
        const std::string_view step = view.substr(at, end - at);
        if (step == "..") {
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        at = end + 1;
    }
    std::string out;
    for (std::string_view step : steps) {
        out += '/';
        out += step;
    }
    return out.empty() ? "/" : out;
}

std::string CArchiveIndex::FolderKey(const std::string& currentDir, const std::string& folder) {
    std::string key = AbsolutePath(currentDir, folder);
    if (key.back() != '/') key += '/';
    return key;
}

std::unique_ptr<CArchiveIndex> CArchiveIndex::Open(const std::string& path, std::string& error,
                                                   bool readOnly) {
    // Only a shard is attached by URI: a path that reads as one is a file's.
    const std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
    // A FIFO or a device is no index, and opening one could block.
    struct stat st {};
    const bool there = path != ":memory:" && ::stat(name.c_str(), &st) == 0;
    if (there && !S_ISREG(st.st_mode)) {
        error = "not a regular file, not an index";
        return nullptr;
    }
    // No URI names and no links followed into another file: the path is a file's.
    // One thread at a time uses a connection (a profile's callers hold its
    // lock): SQLite need not lock each call.
    const auto connect = [&](const std::string& file, int flags, std::string& why) -> sqlite3* {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(
            file.c_str(), &db, flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
            nullptr);
        if (rc == SQLITE_OK) return db;
        why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return nullptr;
    };
    sqlite3* db = connect(
        name, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    if (!db) return nullptr;
    if (there && NotADatabase(db, static_cast<int64_t>(st.st_size))) {
        sqlite3_close(db);
        error = "not an index (not an SQLite database)";
        return nullptr;
    }
    // A file that cannot be written (its permissions, a read-only file
    // system) is opened for reading alone: it answers and is not changed.
    if (sqlite3_db_readonly(db, "main") == 1) readOnly = true;
    std::unique_ptr<CArchiveIndex> index(new CArchiveIndex(db));
    index->m_bReadOnly = readOnly;
    index->SetWait(kWaitMs);
    const auto fail = [&](const std::string& why) {
        error = why;
        return nullptr;
    };
    const auto tableCount = [&](int64_t& count) {
        CSqlStatement tables(index->m_pDb, "SELECT count(*) FROM sqlite_master");
        if (!tables.Step()) return false;
        count = tables.Int(0);
        return true;
    };
    int64_t tables = 0;
    if (!tableCount(tables)) {
        // An index left in WAL mode needs its shared-memory file, which
        // cannot be made beside a file that cannot be written, nor in a
        // folder that cannot be written. With no changes waiting in the WAL
        // file, the index file is all there is.
        const std::string why = index->LastError();
        struct stat wal {};
        const bool walWaiting = ::stat((name + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
        const size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
        if (there && ::access(folder.c_str(), W_OK) != 0) readOnly = true;
        if (!readOnly || path == ":memory:") return fail("not an index (" + why + ")");
        if (walWaiting)
            return fail("an index read only, with changes still in its WAL file (" + why +
                        "): open it once where it can be written");
        std::string again;
        sqlite3* immutable =
            connect("file:" + UriPath(name) + "?immutable=1", SQLITE_OPEN_READONLY, again);
        if (!immutable) return fail("not an index (" + why + ")");
        index.reset(new CArchiveIndex(immutable));
        index->m_bReadOnly = true;
        index->SetWait(kWaitMs);
        if (!tableCount(tables)) return fail("not an index (" + index->LastError() + ")");
    }
    if (tables == 0 && readOnly) return fail("an empty file, not an index");
    if (tables == 0) {
        // Two first writers can come at once: the schema is made under the
        // write lock, by whichever finds no tables once it holds it. SQLite
        // gives up at once, without its wait, where waiting could deadlock
        // (two connections turning to WAL mode): the whole step is tried
        // again, up to the wait.
        const auto make = [&] {
            if (!index->Exec("PRAGMA journal_mode=WAL") || !index->Exec("BEGIN IMMEDIATE"))
                return false;
            const bool ok =
                tableCount(tables) &&
                (tables != 0 ||
                 (index->Exec(kSchema) && index->Exec(kSystemSchema) && index->Exec(kIndexes) &&
                  index->SetMeta("schema_version", std::to_string(kSchemaVersion)))) &&
                index->Exec("COMMIT");
            if (!ok) index->Exec("ROLLBACK");
            return ok;
        };
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(index->m_nWaitMs);
        while (!make()) {
            const int code = sqlite3_errcode(index->m_pDb) & 0xFF;
            if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) ||
                std::chrono::steady_clock::now() >= deadline)
                return fail("the index could not be made: " + index->LastError());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        index->m_bWrote = true;
    }
    {
        std::string v;
        {
            CSqlStatement version(index->m_pDb,
                                  "SELECT value FROM meta WHERE key = 'schema_version'");
            if (!version.Ok() || !version.Step())
                return fail("not an index of ornavue-cli (no schema version)");
            v = version.Text(0);
        }
        // Version 1 lacks the system tables alone: they are added (read
        // only, it is read as an index that records no system).
        if (v == "1" && !readOnly) {
            // Its folder index gains the name: a system folder's module is
            // looked up by folder and name.
            if (!index->Exec("BEGIN IMMEDIATE") || !index->Exec(kSystemSchema) ||
                !index->Exec("DROP INDEX IF EXISTS files_folder") || !index->Exec(kIndexes) ||
                !index->SetMeta("schema_version", std::to_string(kSchemaVersion)) ||
                !index->Exec("COMMIT")) {
                const std::string why = index->LastError();
                index->Exec("ROLLBACK");
                return fail("an index of schema version 1 that could not be brought to version " +
                            std::to_string(kSchemaVersion) + ": " + why);
            }
            v = std::to_string(kSchemaVersion);
        }
        if (v != std::to_string(kSchemaVersion) && !(v == "1" && readOnly))
            return fail("an index of schema version " + v +
                        "; this ornavue-cli reads versions 1 to " + std::to_string(kSchemaVersion) +
                        ": build the index again");
        index->m_bHasSystemTables = v != "1";
    }
    index->m_bHasCtime = CSqlStatement(index->m_pDb, "SELECT ctime_ns FROM files LIMIT 0").Ok();
    index->m_bHasSecurity = CSqlStatement(index->m_pDb, "SELECT security FROM files LIMIT 0").Ok();
    // The tables' references say what refers to what; the index keeps them
    // itself (a file's rows go with it), without the checks on every row.
    index->Exec("PRAGMA temp_store=MEMORY");
    // A batch writes many pages before it commits, and a question of a large
    // answer reads many: room to keep them in memory.
    index->Exec("PRAGMA cache_size=-65536");
    if (readOnly) return index;
    // A batch commits in batches: what a commit wrote is whole or not there.
    index->Exec("PRAGMA synchronous=NORMAL");
    return index;
}

void CArchiveIndex::SetWait(int ms) {
    m_nWaitMs = ms;
    sqlite3_busy_timeout(m_pDb, ms);
}

bool CArchiveIndex::StartWriting() {
    if (m_bWriting) return true;
    if (m_bReadOnly) {
        m_strBusy = "the index is read only (its file or file system cannot be written)";
        return false;
    }
    // Readers go on answering while this run writes.
    {
        CSqlStatement mode(m_pDb, "PRAGMA main.journal_mode=WAL");
        if (!mode.Step()) return false;
    }
    if (!Exec("BEGIN IMMEDIATE")) return false;
    const auto addMe = [&] {
        CSqlStatement me(m_pDb,
                         "INSERT OR REPLACE INTO writers(pid, host, started) VALUES (?, ?, ?)");
        return me.Bind(1, int64_t{::getpid()}).Bind(2, HostName()).Bind(3, NowText()).Run();
    };
    const bool ok =
        Exec(kWriterSchema) &&
        (m_bHasCtime || Exec("ALTER TABLE files ADD COLUMN ctime_ns INTEGER NOT NULL DEFAULT 0")) &&
        // An index made before the mitigations were kept gains their column:
        // its files' are empty until they are read again.
        (m_bHasSecurity ||
         Exec("ALTER TABLE files ADD COLUMN security TEXT NOT NULL DEFAULT ''")) &&
        // The suppliers' lookup of an index made before it held the edge's
        // kind gives way to the one that does.
        Exec("DROP INDEX IF EXISTS edges_supplier") && Exec(kIndexes) && addMe() && Exec("COMMIT");
    if (!ok) {
        Exec("ROLLBACK");
        return false;
    }
    m_bHasCtime = true;
    m_bHasSecurity = true;
    m_bWriting = true;
    m_bWrote = true;
    return true;
}

std::string CArchiveIndex::OtherWriters() {
    std::string names;
    // The writers' rows are read without the wait that just ended.
    sqlite3_busy_timeout(m_pDb, 1000);
    CSqlStatement list(m_pDb, "SELECT pid, host, started FROM writers ORDER BY started");
    const std::string host = HostName();
    while (list.Step()) {
        const int64_t pid = list.Int(0);
        if (pid == ::getpid() && list.Text(1) == host) continue;
        // A run that was killed leaves its row: on this host, only a live one is named.
        if (list.Text(1) == host && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
            errno == ESRCH)
            continue;
        names += names.empty() ? "" : ", ";
        names += "pid " + std::to_string(pid) + " on " + list.Text(1) + " since " + list.Text(2);
    }
    list.Reset();
    sqlite3_busy_timeout(m_pDb, m_nWaitMs);
    return names.empty() ? "another run is writing the index"
                         : "another run is writing the index (" + names + ")";
}

CArchiveIndex::~CArchiveIndex() {
    m_mapStatements.clear();  // each is finalised before the database closes
    if (m_bWrote) {
        // Without waiting long: this run's row, and WAL mode when no other
        // connection has the index open (a finished index is one file, read
        // where its folder cannot be written).
        sqlite3_busy_timeout(m_pDb, 2000);
        Exec("ROLLBACK");
        if (m_bWriting) {
            CSqlStatement me(m_pDb, "DELETE FROM writers WHERE pid = ? AND host = ?");
            me.Bind(1, int64_t{::getpid()}).Bind(2, HostName()).Run();
        }
        sqlite3_busy_timeout(m_pDb, 0);
        Exec("PRAGMA main.journal_mode=DELETE");
    }
    sqlite3_close(m_pDb);
}

CSqlStatement& CArchiveIndex::Cached(const char* sql) {
    std::unique_ptr<CSqlStatement>& slot = m_mapStatements[sql];
    if (!slot) slot = std::make_unique<CSqlStatement>(m_pDb, sql);
    slot->Reset();
    return *slot;
}

bool CArchiveIndex::Exec(const char* sql) {
    return sqlite3_exec(m_pDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string CArchiveIndex::LastError() const {
    return m_strBusy.empty() ? sqlite3_errmsg(m_pDb) : m_strBusy;
}

bool CArchiveIndex::Begin() {
    m_strBusy.clear();
    // SQLite waits for the lock itself, but gives up at once where waiting
    // could deadlock (two connections turning to WAL mode): tried again then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nWaitMs);
    for (;;) {
        if (StartWriting() && Exec("BEGIN IMMEDIATE")) return true;
        const int code = sqlite3_errcode(m_pDb) & 0xFF;
        if (!m_strBusy.empty() || (code != SQLITE_BUSY && code != SQLITE_LOCKED)) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            m_strBusy = OtherWriters() + ": it did not let go within the wait (" +
                        sqlite3_errmsg(m_pDb) + ")";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool CArchiveIndex::BeginBulk() {
    CSqlStatement any(m_pDb, "SELECT 1 FROM files LIMIT 1");
    if (any.Step()) return false;
    m_bBulk = Exec(kDropIndexes);
    return m_bBulk;
}

bool CArchiveIndex::EndBulk() {
    if (!m_bBulk) return true;
    m_bBulk = false;
    return Exec(kIndexes);
}
bool CArchiveIndex::Commit() { return Exec("COMMIT"); }

std::string CArchiveIndex::Meta(const std::string& key) {
    CSqlStatement get(m_pDb, "SELECT value FROM meta WHERE key = ?");
    get.Bind(1, key);
    return get.Step() ? get.Text(0) : std::string();
}

bool CArchiveIndex::SetMeta(const std::string& key, const std::string& value) {
    CSqlStatement set(m_pDb, "INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)");
    return set.Bind(1, key).Bind(2, value).Run();
}

int64_t CArchiveIndex::PathId(const std::string& path, bool* added) {
    // A path keeps its id for good: the ids met are kept (most files name
    // the same few suppliers).
    if (added) *added = false;
    const auto known = m_mapPathIds.find(path);
    if (known != m_mapPathIds.end()) return known->second;
    int64_t id = -1;
    CSqlStatement& get = Cached("SELECT id FROM paths WHERE path = ?");
    if (get.Bind(1, path).Step()) {
        id = get.Int(0);
    } else if (Cached("INSERT INTO paths(path) VALUES (?)").Bind(1, path).Run()) {
        id = sqlite3_last_insert_rowid(m_pDb);
        if (added) *added = true;
    }
    get.Reset();
    if (id >= 0 && m_mapPathIds.size() < kPathIdsKept) m_mapPathIds.emplace(path, id);
    return id;
}

std::optional<CArchiveIndex::Stamp> CArchiveIndex::StampOf(const std::string& path) {
    if (!m_bHasCtime) return std::nullopt;
    CSqlStatement& get = Cached(
        "SELECT f.size, f.mtime_ns, f.inode, f.ctime_ns FROM paths p JOIN files f ON f.id = p.id "
        "WHERE p.path = ?");
    get.Bind(1, path);
    if (!get.Step()) return std::nullopt;
    const Stamp stamp{static_cast<uint64_t>(get.Int(0)), get.Int(1),
                      static_cast<uint64_t>(get.Int(2)), get.Int(3)};
    get.Reset();
    return stamp;
}

std::unordered_map<std::string, CArchiveIndex::Stamp> CArchiveIndex::StampsIn(
    const std::string& folder) {
    std::unordered_map<std::string, Stamp> stamps;
    if (!m_bHasCtime) return stamps;
    CSqlStatement& get = Cached(
        "SELECT p.path, f.size, f.mtime_ns, f.inode, f.ctime_ns FROM files f JOIN paths p ON "
        "p.id = f.id WHERE f.folder = ?");
    get.Bind(1, folder);
    while (get.Step())
        stamps.emplace(get.Text(0), Stamp{static_cast<uint64_t>(get.Int(1)), get.Int(2),
                                          static_cast<uint64_t>(get.Int(3)), get.Int(4)});
    get.Reset();
    return stamps;
}

bool CArchiveIndex::MarkImporters(int64_t pathId, const std::string& name, int64_t except) {
    // A first build judges every file against the files as they are: there
    // is nothing before it to make stale (and no lookup index to ask).
    if (m_bBulk) return true;
    CSqlStatement& mark = Cached(
        "INSERT OR IGNORE INTO rejudge(file_id) SELECT DISTINCT file_id FROM edges WHERE "
        "(supplier_id = ?1 OR dll_key = ?2) AND file_id != ?3");
    if (!mark.Bind(1, pathId)
             .Bind(2, name.empty() ? std::string() : DllKey(name))
             .Bind(3, except)
             .Run())
        return false;
    // An import forwarded here goes through the module that forwards it
    // ("LIB.F" names lib.dll): that module's importers are judged again,
    // and so on down a chain of forwarders, each module once, the walk
    // bounded as a hostile index could make it long.
    constexpr size_t kMaxForwarders = 4096;
    const auto baseOf = [](const std::string& file) {
        const std::string key = CFileProbe::ToUpper(file);
        return key.size() > 4 && key.compare(key.size() - 4, 4, ".DLL") == 0
                   ? file.substr(0, file.size() - 4)
                   : std::string();
    };
    std::vector<std::string> bases{baseOf(name)};
    std::unordered_set<std::string> basesSeen;
    std::unordered_set<int64_t> forwarders;
    CSqlStatement& via = Cached(
        "SELECT DISTINCT x.file_id, f.name FROM exports x JOIN files f ON f.id = x.file_id WHERE "
        "x.forwarder != '' AND x.forwarder >= ?1 AND x.forwarder < ?2");
    CSqlStatement& markVia = Cached(
        "INSERT OR IGNORE INTO rejudge(file_id) SELECT DISTINCT file_id FROM edges WHERE "
        "supplier_id = ?1");
    while (!bases.empty() && forwarders.size() < kMaxForwarders) {
        const std::string base = std::move(bases.back());
        bases.pop_back();
        if (base.empty() || !basesSeen.insert(CFileProbe::ToUpper(base)).second) continue;
        // Forwarders keep the case their linker wrote: as named, upper and lower.
        std::string lower = base;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::vector<std::string> spellings{base};
        for (const std::string& other : {CFileProbe::ToUpper(base), lower})
            if (std::find(spellings.begin(), spellings.end(), other) == spellings.end())
                spellings.push_back(other);
        for (const std::string& spelling : spellings) {
            std::vector<std::pair<int64_t, std::string>> found;
            via.Reset();
            via.Bind(1, spelling + ".").Bind(2, spelling + "/");
            while (via.Step()) found.emplace_back(via.Int(0), via.Text(1));
            if (via.Failed()) return false;
            via.Reset();
            for (auto& [id, file] : found) {
                if (!forwarders.insert(id).second) continue;
                if (!markVia.Bind(1, id).Run()) return false;
                bases.push_back(baseOf(file));
            }
        }
    }
    return true;
}

std::vector<std::string> CArchiveIndex::Rejudge() {
    std::vector<std::string> paths;
    if (!m_bWriting) return paths;
    CSqlStatement get(m_pDb,
                      "SELECT p.path FROM rejudge r JOIN files f ON f.id = r.file_id JOIN paths p "
                      "ON p.id = r.file_id ORDER BY p.path");
    while (get.Step()) paths.push_back(get.Text(0));
    return paths;
}

bool CArchiveIndex::ClearRejudge(const std::string& path) {
    return Cached("DELETE FROM rejudge WHERE file_id IN (SELECT id FROM paths WHERE path = ?)")
        .Bind(1, path)
        .Run();
}

bool CArchiveIndex::Remove(const std::string& path) {
    CSqlStatement& get = Cached("SELECT id FROM paths WHERE path = ?");
    if (!get.Bind(1, path).Step()) {
        get.Reset();
        return !get.Failed();
    }
    const int64_t id = get.Int(0);
    get.Reset();
    // What resolved to the file resolves elsewhere now, or not at all.
    if (m_bWriting && !MarkImporters(id, path.substr(path.rfind('/') + 1), id)) return false;
    return RemoveRows(id);
}

bool CArchiveIndex::RemoveRows(int64_t id) {
    if (m_bWriting && !Cached("DELETE FROM rejudge WHERE file_id = ?").Bind(1, id).Run())
        return false;
    if (m_bHasSystemTables &&
        !Cached("DELETE FROM system_images WHERE file_id = ?").Bind(1, id).Run())
        return false;
    return Cached("DELETE FROM imports WHERE file_id = ?").Bind(1, id).Run() &&
           Cached("DELETE FROM edges WHERE file_id = ?").Bind(1, id).Run() &&
           Cached("DELETE FROM exports WHERE file_id = ?").Bind(1, id).Run() &&
           Cached("DELETE FROM files WHERE id = ?").Bind(1, id).Run();
}

bool CArchiveIndex::Put(const IndexRecord& r) {
    // A path new to the index has no rows to take out and no stamp before.
    bool added = false;
    const int64_t fileId = PathId(r.m_strPath, &added);
    if (fileId < 0) return false;
    const std::optional<Stamp> before = added ? std::nullopt : StampOf(r.m_strPath);
    if (!added && !RemoveRows(fileId)) return false;
    const size_t slash = r.m_strPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : r.m_strPath.substr(0, slash + 1);
    const std::string name = r.m_strPath.substr(folder.size());
    // A supplier new or changed: each edge that names it is judged again
    // (one that found another file of its name may find this one now).
    const Stamp stamp{r.m_nSize, r.m_nMtimeNs, r.m_nInode, r.m_nCtimeNs};
    if (m_bWriting && (!before || !(*before == stamp)) && !MarkImporters(fileId, name, fileId))
        return false;
    // An index opened before the mitigations were kept, read only, has no
    // column for them (and is not written).
    CSqlStatement& file =
        m_bHasSecurity
            ? Cached(
                  "INSERT INTO files(id, folder, name, name_key, size, mtime_ns, inode, sha256, "
                  "kind, machine, version, signature, error, missing, ctime_ns, security) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            : Cached(
                  "INSERT INTO files(id, folder, name, name_key, size, mtime_ns, inode, sha256, "
                  "kind, machine, version, signature, error, missing, ctime_ns) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    file.Bind(1, fileId).Bind(2, folder).Bind(3, name).Bind(4, CFileProbe::ToUpper(name));
    file.Bind(5, static_cast<int64_t>(r.m_nSize)).Bind(6, r.m_nMtimeNs);
    file.Bind(7, static_cast<int64_t>(r.m_nInode)).Bind(8, r.m_strSha256).Bind(9, r.m_strKind);
    file.Bind(10, r.m_strMachine).Bind(11, r.m_strVersion).Bind(12, r.m_strSignature);
    file.Bind(13, r.m_strError).Bind(14, int64_t{r.MissesSomething()}).Bind(15, r.m_nCtimeNs);
    if (m_bHasSecurity) file.Bind(16, r.m_strSecurity);
    if (!file.Run()) return false;

    CSqlStatement& exp = Cached(
        "INSERT INTO exports(file_id, seq, ordinal, name, forwarder) VALUES (?, ?, ?, ?, ?)");
    int64_t seq = 0;
    for (const IndexRecord::Export& e : r.m_vecExports)
        if (!exp.Bind(1, fileId)
                 .Bind(2, seq++)
                 .Bind(3, static_cast<int64_t>(e.m_nOrdinal))
                 .Bind(4, e.m_strName)
                 .Bind(5, e.m_strForwarder)
                 .Run())
            return false;
    CSqlStatement& edge = Cached(
        "INSERT INTO edges(file_id, seq, dll, dll_key, kind, status, supplier_id, reason) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    CSqlStatement& imp = Cached(
        "INSERT INTO imports(file_id, edge_seq, seq, dll_key, function, ordinal, missing) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    seq = 0;
    for (const IndexRecord::Edge& e : r.m_vecEdges) {
        const std::string key = DllKey(e.m_strDll);
        const int64_t supplier = e.m_strSupplier.empty() ? 0 : PathId(e.m_strSupplier);
        if (supplier < 0) return false;
        const int64_t edgeSeq = seq++;
        edge.Bind(1, fileId).Bind(2, edgeSeq).Bind(3, e.m_strDll).Bind(4, key);
        edge.Bind(5, e.m_strKind).Bind(6, int64_t{e.m_nStatus});
        if (supplier)
            edge.Bind(7, supplier);
        else
            edge.BindNull(7);
        edge.Bind(8, e.m_strReason);
        if (!edge.Run()) return false;
        int64_t n = 0;
        for (const IndexRecord::Import& i : e.m_vecImports) {
            imp.Bind(1, fileId).Bind(2, edgeSeq).Bind(3, n++).Bind(4, key).Bind(5, i.m_strFunction);
            if (i.m_optOrdinal)
                imp.Bind(6, static_cast<int64_t>(*i.m_optOrdinal));
            else
                imp.BindNull(6);
            if (!imp.Bind(7, int64_t{i.m_bMissing}).Run()) return false;
        }
    }
    return true;
}

std::optional<IndexRecord> CArchiveIndex::Get(const std::string& path) {
    CSqlStatement file(m_pDb, m_bHasCtime
                                  ? "SELECT f.id, f.size, f.mtime_ns, f.inode, f.sha256, f.kind, "
                                    "f.machine, f.version, f.signature, f.error, f.ctime_ns FROM "
                                    "paths p JOIN files f ON f.id = p.id WHERE p.path = ?"
                                  : "SELECT f.id, f.size, f.mtime_ns, f.inode, f.sha256, f.kind, "
                                    "f.machine, f.version, f.signature, f.error, 0 FROM paths p "
                                    "JOIN files f ON f.id = p.id WHERE p.path = ?");
    file.Bind(1, path);
    if (!file.Step()) return std::nullopt;
    IndexRecord r;
    const int64_t id = file.Int(0);
    r.m_strPath = path;
    r.m_nSize = static_cast<uint64_t>(file.Int(1));
    r.m_nMtimeNs = file.Int(2);
    r.m_nInode = static_cast<uint64_t>(file.Int(3));
    r.m_strSha256 = file.Text(4);
    r.m_strKind = file.Text(5);
    r.m_strMachine = file.Text(6);
    r.m_strVersion = file.Text(7);
    r.m_strSignature = file.Text(8);
    r.m_strError = file.Text(9);
    r.m_nCtimeNs = file.Int(10);
    if (m_bHasSecurity) {
        CSqlStatement security(m_pDb, "SELECT security FROM files WHERE id = ?");
        security.Bind(1, id);
        if (security.Step()) r.m_strSecurity = security.Text(0);
    }
    CSqlStatement exp(
        m_pDb, "SELECT ordinal, name, forwarder FROM exports WHERE file_id = ? ORDER BY seq");
    exp.Bind(1, id);
    while (exp.Step())
        r.m_vecExports.push_back({static_cast<uint32_t>(exp.Int(0)), exp.Text(1), exp.Text(2)});
    CSqlStatement edge(m_pDb,
                       "SELECT e.seq, e.dll, e.kind, e.status, coalesce(p.path, ''), e.reason "
                       "FROM edges e LEFT JOIN paths p ON p.id = e.supplier_id "
                       "WHERE e.file_id = ? ORDER BY e.seq");
    CSqlStatement imp(m_pDb,
                      "SELECT function, ordinal, missing FROM imports WHERE file_id = ? AND "
                      "edge_seq = ? ORDER BY seq");
    edge.Bind(1, id);
    while (edge.Step()) {
        IndexRecord::Edge e;
        e.m_strDll = edge.Text(1);
        e.m_strKind = edge.Text(2);
        e.m_nStatus = static_cast<int>(edge.Int(3));
        e.m_strSupplier = edge.Text(4);
        e.m_strReason = edge.Text(5);
        imp.Bind(1, id).Bind(2, edge.Int(0));
        while (imp.Step()) {
            IndexRecord::Import i;
            i.m_strFunction = imp.Text(0);
            if (!imp.IsNull(1)) i.m_optOrdinal = static_cast<uint32_t>(imp.Int(1));
            i.m_bMissing = imp.Int(2) != 0;
            e.m_vecImports.push_back(std::move(i));
        }
        imp.Reset();
        r.m_vecEdges.push_back(std::move(e));
    }
    return r;
}

size_t CArchiveIndex::FileCount() {
    CSqlStatement count(m_pDb, "SELECT count(*) FROM files");
    return count.Step() ? static_cast<size_t>(count.Int(0)) : 0;
}

std::vector<std::string> CArchiveIndex::Paths() {
    CSqlStatement get(m_pDb,
                      "SELECT p.path FROM paths p JOIN files f ON f.id = p.id ORDER BY p.path");
    std::vector<std::string> paths;
    while (get.Step()) paths.push_back(get.Text(0));
    return paths;
}

std::vector<std::string> CArchiveIndex::SupplierPaths() {
    CSqlStatement get(m_pDb,
                      "SELECT p.path FROM paths p WHERE p.id IN (SELECT supplier_id FROM edges "
                      "WHERE supplier_id IS NOT NULL) ORDER BY p.path");
    std::vector<std::string> paths;
    while (get.Step()) paths.push_back(get.Text(0));
    return paths;
}

bool CArchiveIndex::SomethingMissing(const std::string& path) {
    CSqlStatement& get =
        Cached("SELECT f.missing FROM paths p JOIN files f ON f.id = p.id WHERE p.path = ?");
    get.Bind(1, path);
    const bool missing = get.Step() && get.Int(0) != 0;
    get.Reset();
    return missing;
}

bool CArchiveIndex::Merge(const std::string& shardPath, std::string& error) {
    // The shard is attached read-only (nothing is written to it), checked
    // as any index is, and copied over with its ids moved past this index's.
    if (::access(shardPath.c_str(), R_OK) != 0) {
        error = "cannot be read";
        return false;
    }
    CSqlStatement attach(m_pDb, "ATTACH DATABASE ? AS shard");
    const std::string uri = "file:" + UriPath(shardPath) + "?mode=ro";
    if (!attach.Bind(1, uri).Run()) {
        error = LastError();
        return false;
    }
    {
        CSqlStatement version(m_pDb, "SELECT value FROM shard.meta WHERE key = 'schema_version'");
        const bool isIndex = version.Ok() && version.Step();
        const std::string v = isIndex ? version.Text(0) : std::string();
        // The files' tables are the same in versions 1 and 2; a shard's
        // system is not taken in (an index records one system, its own).
        if (v != std::to_string(kSchemaVersion) && v != "1") {
            error = isIndex ? "an index of schema version " + v +
                                  "; this ornavue-cli reads versions 1 to " +
                                  std::to_string(kSchemaVersion)
                            : "not an index of ornavue-cli";
            version.Reset();
            Exec("DETACH DATABASE shard");
            return false;
        }
    }
    // A shard made before the ctime was kept: its files are read again next time.
    const bool shardCtime = CSqlStatement(m_pDb, "SELECT ctime_ns FROM shard.files LIMIT 0").Ok();
    // And one made before the mitigations were kept: its files' stay empty.
    const bool shardSecurity =
        m_bHasSecurity && CSqlStatement(m_pDb, "SELECT security FROM shard.files LIMIT 0").Ok();
    // Paths are matched by their text: a shard's ids are its own.
    const bool ok =
        Begin() && Exec("INSERT OR IGNORE INTO main.paths(path) SELECT path FROM shard.paths") &&
        Exec("CREATE TEMP TABLE pathmap(old INTEGER PRIMARY KEY, new INTEGER NOT NULL)") &&
        Exec(
            "INSERT INTO temp.pathmap SELECT s.id, m.id FROM shard.paths s JOIN main.paths m "
            "ON m.path = s.path") &&
        Exec(
            "CREATE TEMP TABLE replaced AS SELECT pm.new AS id FROM shard.files sf JOIN "
            "temp.pathmap pm ON pm.old = sf.id") &&
        Exec("DELETE FROM main.imports WHERE file_id IN temp.replaced") &&
        Exec("DELETE FROM main.edges WHERE file_id IN temp.replaced") &&
        Exec("DELETE FROM main.exports WHERE file_id IN temp.replaced") &&
        Exec("DELETE FROM main.files WHERE id IN temp.replaced") &&
        Exec("DROP TABLE temp.replaced") &&
        Exec(shardCtime
                 ? "INSERT INTO main.files(id, folder, name, name_key, size, mtime_ns, inode, "
                   "sha256, kind, machine, version, signature, error, missing, ctime_ns) SELECT "
                   "pm.new, s.folder, s.name, s.name_key, s.size, s.mtime_ns, s.inode, s.sha256, "
                   "s.kind, s.machine, s.version, s.signature, s.error, s.missing, s.ctime_ns "
                   "FROM shard.files s JOIN temp.pathmap pm ON pm.old = s.id"
                 : "INSERT INTO main.files(id, folder, name, name_key, size, mtime_ns, inode, "
                   "sha256, kind, machine, version, signature, error, missing, ctime_ns) SELECT "
                   "pm.new, s.folder, s.name, s.name_key, s.size, s.mtime_ns, s.inode, s.sha256, "
                   "s.kind, s.machine, s.version, s.signature, s.error, s.missing, 0 "
                   "FROM shard.files s JOIN temp.pathmap pm ON pm.old = s.id") &&
        Exec(
            "INSERT INTO main.exports SELECT pm.new, s.seq, s.ordinal, s.name, s.forwarder "
            "FROM shard.exports s JOIN temp.pathmap pm ON pm.old = s.file_id") &&
        Exec(
            "INSERT INTO main.edges SELECT pm.new, s.seq, s.dll, s.dll_key, s.kind, s.status, "
            "sp.new, s.reason FROM shard.edges s JOIN temp.pathmap pm ON pm.old = s.file_id "
            "LEFT JOIN temp.pathmap sp ON sp.old = s.supplier_id") &&
        Exec(
            "INSERT INTO main.imports SELECT pm.new, s.edge_seq, s.seq, s.dll_key, s.function, "
            "s.ordinal, s.missing FROM shard.imports s JOIN temp.pathmap pm ON pm.old = "
            "s.file_id") &&
        // The files of this index whose edges name a file the shard brought
        // (by path, or by name) are judged again by the next batch.
        Exec(
            "INSERT OR IGNORE INTO main.rejudge(file_id) SELECT DISTINCT e.file_id FROM "
            "main.edges e WHERE e.file_id NOT IN (SELECT pm.new FROM shard.files sf JOIN "
            "temp.pathmap pm ON pm.old = sf.id) AND (e.supplier_id IN (SELECT pm.new FROM "
            "shard.files sf JOIN temp.pathmap pm ON pm.old = sf.id) OR e.dll_key IN (SELECT "
            "replace(name_key, ' ', '') FROM shard.files))") &&
        (!shardSecurity ||
         Exec("UPDATE main.files SET security = (SELECT s.security FROM shard.files s JOIN "
              "temp.pathmap pm ON pm.old = s.id WHERE pm.new = main.files.id) WHERE id IN "
              "(SELECT pm.new FROM shard.files sf JOIN temp.pathmap pm ON pm.old = sf.id)")) &&
        Exec("DROP TABLE temp.pathmap") && Commit();
    if (!ok) {
        error = LastError();
        Exec("ROLLBACK");
        Exec("DROP TABLE IF EXISTS temp.pathmap");
        Exec("DROP TABLE IF EXISTS temp.replaced");
    }
    Exec("DETACH DATABASE shard");
    return ok;
}

bool CArchiveIndex::PutSystem(const System& system) {
    if (!m_bHasSystemTables) return false;
    if (!Exec("DELETE FROM system_folders") || !Exec("DELETE FROM known_dlls") ||
        !Exec("DELETE FROM api_sets") || !Exec("DELETE FROM system_images") ||
        !Exec("DELETE FROM system_assemblies") || !SetMeta("system_root", system.m_strRoot) ||
        !SetMeta("system_winsxs", system.m_strWinSxs) || !SetMeta("system_hive", system.m_strHive))
        return false;
    CSqlStatement folder(m_pDb,
                         "INSERT INTO system_folders(folder, role, kind, machine, api_set_version, "
                         "api_set_section) VALUES (?, ?, ?, ?, ?, ?)");
    CSqlStatement row(
        m_pDb, "INSERT INTO api_sets(folder, seq, name, importer, host) VALUES (?, ?, ?, ?, ?)");
    for (const System::Folder& f : system.m_vecFolders) {
        folder.Reset();
        if (!folder.Bind(1, f.m_strFolder)
                 .Bind(2, f.m_strRole)
                 .Bind(3, f.m_strKind)
                 .Bind(4, f.m_strMachine)
                 .Bind(5, int64_t{f.m_nApiSetVersion})
                 .BindBlob(6, f.m_vecApiSetSection)
                 .Run())
            return false;
        int64_t seq = 0;
        for (const CApiSetSchema::Row& r : f.m_vecApiSets) {
            row.Reset();
            if (!row.Bind(1, f.m_strFolder)
                     .Bind(2, seq++)
                     .Bind(3, r.m_strName)
                     .Bind(4, r.m_strImporter)
                     .Bind(5, r.m_strHost)
                     .Run())
                return false;
        }
    }
    // Each module's image, made once here: a search against the system
    // reads it whole instead of making it from the rows each time.
    CSqlStatement image(m_pDb, "INSERT INTO system_images(file_id, image) VALUES (?, ?)");
    // The system folders' modules, and those of the WinSxS store's assemblies.
    std::vector<std::string> folders;
    for (const System::Folder& f : system.m_vecFolders) folders.push_back(f.m_strFolder);
    if (!system.m_strWinSxs.empty())
        for (const auto& [manifest, text] : system.m_vecAssemblies)
            folders.push_back(system.m_strWinSxs + StoreDir(manifest) + "/");
    for (const std::string& dir : folders) {
        std::vector<std::pair<int64_t, std::string>> modules;
        {
            CSqlStatement list(m_pDb,
                               "SELECT f.id, p.path FROM files f JOIN paths p ON p.id = f.id "
                               "WHERE f.folder = ? AND f.error = ''");
            list.Bind(1, dir);
            while (list.Step()) modules.emplace_back(list.Int(0), list.Text(1));
        }
        for (const auto& [id, path] : modules) {
            const std::optional<IndexRecord> record = Get(path);
            const auto bytes = record ? CProfileImage::Build(*record) : nullptr;
            if (!bytes) continue;
            image.Reset();
            if (!image.Bind(1, id).BindBlob(2, *bytes).Run()) return false;
        }
    }
    CSqlStatement assembly(m_pDb, "INSERT OR REPLACE INTO system_assemblies VALUES (?, ?)");
    for (const auto& [manifest, text] : system.m_vecAssemblies) {
        assembly.Reset();
        if (!assembly.Bind(1, manifest)
                 .BindBlob(2, std::vector<uint8_t>(text.begin(), text.end()))
                 .Run())
            return false;
    }
    CSqlStatement known(m_pDb, "INSERT OR IGNORE INTO known_dlls(name_key, name) VALUES (?, ?)");
    for (const std::string& name : system.m_vecKnownDlls) {
        known.Reset();
        if (!known.Bind(1, CFileProbe::ToUpper(name)).Bind(2, name).Run()) return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> CArchiveIndex::SystemImage(const std::string& path) {
    if (!m_bHasSystemTables) return std::nullopt;
    CSqlStatement& get = Cached(
        "SELECT i.image FROM paths p JOIN system_images i ON i.file_id = p.id WHERE p.path = ? "
        "AND length(i.image) <= ?");
    get.Bind(1, path).Bind(2, static_cast<int64_t>(CProfileImage::kMaxBytes));
    if (!get.Step()) return std::nullopt;
    return get.Blob(0);
}

std::string CArchiveIndex::StoreDir(const std::string& manifest) {
    constexpr size_t kSuffix = sizeof ".manifest" - 1;
    return manifest.size() > kSuffix ? manifest.substr(0, manifest.size() - kSuffix) : manifest;
}

std::vector<std::string> CArchiveIndex::AssemblyManifests() {
    std::vector<std::string> names;
    if (!m_bHasSystemTables) return names;
    CSqlStatement list(m_pDb, "SELECT manifest FROM system_assemblies ORDER BY manifest");
    while (list.Step()) names.push_back(list.Text(0));
    return names;
}

std::optional<std::string> CArchiveIndex::AssemblyManifest(const std::string& name) {
    if (!m_bHasSystemTables) return std::nullopt;
    // No more than a manifest file is read (a profile is input too).
    CSqlStatement& get =
        Cached("SELECT text FROM system_assemblies WHERE manifest = ? AND length(text) <= ?");
    get.Bind(1, name).Bind(2, static_cast<int64_t>(CResourceTable::kMaxManifestBytes));
    if (!get.Step()) return std::nullopt;
    return get.Text(0);
}

std::vector<uint8_t> CArchiveIndex::ApiSetSection(const std::string& folder) {
    CSqlStatement get(m_pDb,
                      "SELECT api_set_section FROM system_folders WHERE folder = ? AND "
                      "length(api_set_section) <= ?");
    get.Bind(1, folder).Bind(2, int64_t{CApiSetSchema::kMaxSectionBytes});
    return get.Step() ? get.Blob(0) : std::vector<uint8_t>();
}

std::vector<CApiSetSchema::Row> CArchiveIndex::ApiSets(const std::string& folder) {
    std::vector<CApiSetSchema::Row> rows;
    CSqlStatement row(m_pDb,
                      "SELECT name, importer, host FROM api_sets WHERE folder = ? ORDER BY seq");
    row.Bind(1, folder);
    while (row.Step()) rows.push_back({row.Text(0), row.Text(1), row.Text(2)});
    return rows;
}

std::optional<CArchiveIndex::System> CArchiveIndex::GetSystem(bool withApiSets) {
    if (!m_bHasSystemTables) return std::nullopt;
    System system;
    CSqlStatement folder(m_pDb,
                         "SELECT folder, role, kind, machine, api_set_version FROM system_folders "
                         "ORDER BY rowid");
    while (folder.Step()) {
        System::Folder f;
        f.m_strFolder = folder.Text(0);
        f.m_strRole = folder.Text(1);
        f.m_strKind = folder.Text(2);
        f.m_strMachine = folder.Text(3);
        f.m_nApiSetVersion = static_cast<uint32_t>(folder.Int(4));
        if (withApiSets) {
            f.m_vecApiSets = ApiSets(f.m_strFolder);
            f.m_vecApiSetSection = ApiSetSection(f.m_strFolder);
        }
        system.m_vecFolders.push_back(std::move(f));
    }
    if (system.m_vecFolders.empty()) return std::nullopt;
    CSqlStatement known(m_pDb, "SELECT name FROM known_dlls ORDER BY name_key");
    while (known.Step()) system.m_vecKnownDlls.push_back(known.Text(0));
    system.m_strRoot = Meta("system_root");
    system.m_strWinSxs = Meta("system_winsxs");
    if (withApiSets)
        for (const std::string& name : AssemblyManifests())
            system.m_vecAssemblies.emplace_back(name, AssemblyManifest(name).value_or(""));
    system.m_strHive = Meta("system_hive");
    return system;
}

std::vector<CArchiveIndex::KindCount> CArchiveIndex::ModuleKindsIn(const std::string& folder) {
    CSqlStatement count(m_pDb,
                        "SELECT kind, machine, count(*) FROM files WHERE folder = ? AND error = '' "
                        "GROUP BY kind, machine ORDER BY count(*) DESC, kind, machine");
    count.Bind(1, folder);
    std::vector<KindCount> out;
    while (count.Step())
        out.push_back({count.Text(0), count.Text(1), static_cast<size_t>(count.Int(2))});
    return out;
}

std::optional<std::string> CArchiveIndex::ModuleIn(const std::string& folder,
                                                   const std::string& nameKey) {
    CSqlStatement& find = Cached(
        "SELECT p.path FROM files f JOIN paths p ON p.id = f.id WHERE f.folder = ? AND "
        "f.name_key = ? AND f.error = '' LIMIT 1");
    find.Bind(1, folder).Bind(2, nameKey);
    if (!find.Step()) return std::nullopt;
    return find.Text(0);
}
