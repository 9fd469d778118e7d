/*
 * Unpacks an MSI database by joining its tables with its cabinets. The Directory, Component, File
 * and Media tables are read into memory first; then each cabinet is unpacked into its own folder
 * under stage, where its files bear File table keys, and each file is renamed to the path the
 * tables give it in tree. Reader writes its errors into the same result that Unpack returns. A set
 * m_strError ends the work, while a line in m_vecRefused costs only one file or cabinet.
 */
#include "unpack/MsiUnpacker.h"

#include <fcntl.h>
#include <libmsi.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "unpack/EntryPath.h"

namespace {

using Limits = CArchiveUnpacker::Limits;

// Owns a GLib object.
template <class T>
struct GObjectPtr {
    // Null when the library call that made the object failed; callers test it before use.
    T* m_p = nullptr;
    explicit GObjectPtr(T* p) : m_p(p) {}
    ~GObjectPtr() {
        if (m_p) g_object_unref(m_p);
    }
    // A copy would release the same reference twice.
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
};

// Takes over error and frees it, so the caller must not touch it afterwards. A null error, or one
// without a message, gives the otherwise text.
std::string Message(GError* error, const char* otherwise) {
    std::string text = error && error->message ? error->message : otherwise;
    if (error) g_error_free(error);
    return text;
}

// Record fields count from 1. A null field comes back as "", which lets callers test for a missing
// parent or cabinet with empty().
std::string FieldText(LibmsiRecord* record, guint field) {
    gchar* text = libmsi_record_get_string(record, field);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// The long name of a "short|long" name (a DefaultDir's target part, a FileName).
std::string LongName(const std::string& name) {
    // "PROGRA~1|Program Files" gives "Program Files"; a name without a bar is taken whole.
    const size_t bar = name.find('|');
    return bar == std::string::npos ? name : name.substr(bar + 1);
}

// A stream or cabinet name safe to put in a query and a path: letters,
// digits, '.', '_' and '-' only.
bool PlainName(const std::string& name) {
    // "." and ".." need their own test because the character test below would pass them. With no
    // quote or slash allowed, a name can neither end the quoted text in CopyStream's query nor
    // leave the folder it is appended to.
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

// Runs queries on one open database. It keeps references to limits and result, which must outlive
// it, and whenever a method returns false, m_strError has been set.
class Reader {
public:
    Reader(LibmsiDatabase* db, const Limits& limits, CArchiveUnpacker::Result& result)
        : m_db(db), m_limits(limits), m_result(result) {}

    // Calls row for each record of sql; false (with the error said) when
    // the query fails or gives more rows than the limit.
    bool Query(const std::string& sql, const std::function<void(LibmsiRecord*)>& row) {
        GError* error = nullptr;
        GObjectPtr<LibmsiQuery> query(libmsi_query_new(m_db, sql.c_str(), &error));
        if (!query.m_p || !libmsi_query_execute(query.m_p, nullptr, &error)) {
            m_result.m_strError =
                "the database cannot be read: " + Message(error, "a query failed");
            return false;
        }
        for (uint64_t rows = 0;; ++rows) {
            GObjectPtr<LibmsiRecord> record(libmsi_query_fetch(query.m_p, &error));
            if (!record.m_p) {
                if (error) g_error_free(error);  // the end of the rows
                return true;
            }
            // Tested after the fetch and before the call: with a limit of N, row is called N
            // times, and only a further record stops the reading.
            if (rows >= m_limits.m_nMaxEntries) {
                m_result.m_strError = "a table of more than " +
                                      std::to_string(m_limits.m_nMaxEntries) +
                                      " rows: unpacking stopped";
                return false;
            }
            row(record.m_p);
        }
    }

    // Copies the stream called name into the file at to, at most max bytes.
    bool CopyStream(const std::string& name, const std::string& to, uint64_t max) {
        bool copied = false;
        // name goes into the query as it is, so it must have passed PlainName.
        const bool ran = Query("SELECT `Data` FROM `_Streams` WHERE `Name` = '" + name + "'",
                               [&](LibmsiRecord* record) {
                                   if (!copied) copied = WriteStream(record, to, max);
                               });
        // Reached without an error only when the query gave no record; a failed WriteStream has
        // already left its own message, which is kept.
        if (ran && !copied && m_result.m_strError.empty())
            m_result.m_strError = "the cabinet " + name + " is not in the database";
        return ran && copied;
    }

private:
    bool WriteStream(LibmsiRecord* record, const std::string& to, uint64_t max) {
        GObjectPtr<GInputStream> in(libmsi_record_get_stream(record, 1));
        if (!in.m_p) {
            m_result.m_strError = "a cabinet stream cannot be read";
            return false;
        }
        // O_EXCL makes the open fail if the name exists already, even as a link, so nothing
        // present is overwritten.
        const int out =
            ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) {
            m_result.m_strError =
                std::string("a cabinet cannot be copied: ") + std::strerror(errno);
            return false;
        }
        std::vector<char> buffer(size_t{64} << 10);
        uint64_t total = 0;
        bool ok = true;
        for (;;) {
            GError* error = nullptr;
            const gssize n =
                g_input_stream_read(in.m_p, buffer.data(), buffer.size(), nullptr, &error);
            if (n < 0) {
                m_result.m_strError = "a cabinet stream cannot be read: " + Message(error, "");
                ok = false;
                break;
            }
            if (n == 0) break;
            total += static_cast<uint64_t>(n);
            // Counted before the write, so the copy does not grow past max; exactly max bytes
            // still pass. max is what is left of the budget, while the message gives the whole
            // limit: 4 GiB shows as 4096 MiB.
            if (total > max) {
                m_result.m_strError = "the cabinets hold more than " +
                                      std::to_string(m_limits.m_nMaxBytes >> 20) +
                                      " MiB: unpacking stopped";
                ok = false;
                break;
            }
            if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) {
                m_result.m_strError =
                    std::string("a cabinet cannot be copied: ") + std::strerror(errno);
                ok = false;
                break;
            }
        }
        ::close(out);
        return ok;
    }

    LibmsiDatabase* m_db;
    const Limits& m_limits;
    CArchiveUnpacker::Result& m_result;
};

// One row of the Directory table, kept in a map under its key; m_strParent is the key of another
// row, or empty for a root.
struct Directory {
    std::string m_strParent;
    std::string m_strName;  // the target's long name; "." for the parent itself
};

// The installed path of directory id ("" for the root); none for a key that
// is not there or a loop of parents.
std::optional<std::string> PathOf(const std::map<std::string, Directory>& dirs,
                                  const std::string& id, unsigned depth = 0) {
    // Climbs to the root by recursion, then adds one part for each level on the way back. Say
    // TARGETDIR has no parent, ProgramFilesFolder lies under it, and INSTALLDIR, named "App", lies
    // under that: INSTALLDIR gives "{ProgramFilesFolder}/App".
    const auto it = dirs.find(id);
    // The depth bound ends a loop such as A under B under A; it also refuses a directory with more
    // than 64 parents above it.
    if (it == dirs.end() || depth > 64) return std::nullopt;
    const Directory& dir = it->second;
    if (dir.m_strParent.empty() || dir.m_strParent == id) return std::string();
    const std::optional<std::string> parent = PathOf(dirs, dir.m_strParent, depth + 1);
    if (!parent) return std::nullopt;
    // A directory right under the root shows its key in braces instead of its name, since such
    // keys often stand for system folders whose place is known only at installation.
    const std::string part = parent->empty() ? "{" + id + "}" : dir.m_strName;
    if (part == "." || part.empty()) return parent;
    return parent->empty() ? part : *parent + "/" + part;
}

}  // namespace

CArchiveUnpacker::Result CMsiUnpacker::Unpack(const std::string& path, const std::string& tree,
                                              const std::string& stage, const Limits& limits) {
    CArchiveUnpacker::Result result;
    GError* error = nullptr;
    GObjectPtr<LibmsiDatabase> db(
        libmsi_database_new(path.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error));
    if (!db.m_p) {
        result.m_strError = "not an MSI database that can be read: " + Message(error, "");
        return result;
    }
    Reader reader(db.m_p, limits, result);
    std::map<std::string, Directory> dirs;
    std::map<std::string, std::string> componentDir;
    struct File {
        std::string m_strComponent, m_strName;
    };
    std::map<std::string, File> files;
    std::vector<std::string> cabinets;
    // The && chain stops at the first query that fails, so its message is the one returned. The
    // order of the tables does not matter, as they are joined only later.
    const bool read =
        reader.Query("SELECT `Directory`, `Directory_Parent`, `DefaultDir` FROM `Directory`",
                     [&](LibmsiRecord* r) {
                         std::string target = FieldText(r, 3);
                         // DefaultDir is "target:source", and each half may be "short|long". The
                         // source must go first: LongName would turn "App:SRC|source" into
                         // "source".
                         target = target.substr(0, target.find(':'));
                         dirs[FieldText(r, 1)] = {FieldText(r, 2), LongName(target)};
                     }) &&
        reader.Query("SELECT `Component`, `Directory_` FROM `Component`",
                     [&](LibmsiRecord* r) { componentDir[FieldText(r, 1)] = FieldText(r, 2); }) &&
        reader.Query("SELECT `File`, `Component_`, `FileName` FROM `File`",
                     [&](LibmsiRecord* r) {
                         files[FieldText(r, 1)] = {FieldText(r, 2), LongName(FieldText(r, 3))};
                     }) &&
        reader.Query("SELECT `Cabinet` FROM `Media`", [&](LibmsiRecord* r) {
            const std::string cabinet = FieldText(r, 1);
            // A Media row without a cabinet has nothing to unpack. Dropping it here also keeps
            // front() valid in the loop below.
            if (!cabinet.empty()) cabinets.push_back(cabinet);
        });
    if (!read) return result;
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    std::set<std::string> made;
    // Bytes still allowed, shared by all cabinets. It bounds both the copy of an embedded cabinet
    // and what is unpacked from it, but only unpacked files are taken off.
    uint64_t budget = limits.m_nMaxBytes;
    for (size_t c = 0; c < cabinets.size() && result.m_strError.empty(); ++c) {
        // A leading '#' marks a cabinet stored as a stream in the database; without it, the
        // cabinet is a file of its own. A lone "#" leaves an empty name, which PlainName refuses.
        const bool embedded = cabinets[c].front() == '#';
        const std::string name = embedded ? cabinets[c].substr(1) : cabinets[c];
        if (!PlainName(name)) {
            result.m_vecRefused.push_back("cabinet " + cabinets[c] +
                                          ": a name that is no plain file name, refused");
            continue;
        }
        std::string cab = stage + "cab" + std::to_string(c);
        if (embedded) {
            if (!reader.CopyStream(name, cab, budget)) break;
        } else {
            // A cabinet beside the database.
            cab = folder + name;
        }
        // A folder for each cabinet meets Unpack's need for an empty one and keeps equal keys in
        // two cabinets apart.
        const std::string into = stage + "files" + std::to_string(c) + "/";
        std::filesystem::create_directory(into);
        // Only the byte limit carries over from one cabinet to the next; the others start anew
        // with each.
        Limits each = limits;
        each.m_nMaxBytes = budget;
        CArchiveUnpacker::Result inner = CArchiveUnpacker::Unpack(cab, 0, into, each);
        // Copied before the error test, so the refusals are reported even when the cabinet stopped
        // halfway. The files of such a cabinet stay in stage.
        for (const std::string& line : inner.m_vecRefused)
            result.m_vecRefused.push_back("cabinet " + name + ": " + line);
        if (!inner.m_strError.empty()) {
            result.m_strError = "cabinet " + name + ": " + inner.m_strError;
            break;
        }
        for (const std::string& key : inner.m_vecFiles) {
            std::error_code ec;
            const uint64_t size = std::filesystem::file_size(into + key, ec);
            // Taken off before the checks below, so a file left out counts too. min keeps the
            // unsigned budget from wrapping: 10 left and a file of 12 give 0.
            budget -= ec ? 0 : std::min(budget, size);
            const auto file = files.find(key);
            // Follows key to File row, component and directory; a gap at any step leaves dir
            // empty. Past the test of dir, file is therefore valid to use.
            const auto component = file == files.end()
                                       ? componentDir.end()
                                       : componentDir.find(file->second.m_strComponent);
            const std::optional<std::string> dir =
                component == componentDir.end() ? std::nullopt : PathOf(dirs, component->second);
            if (!dir) {
                result.m_vecRefused.push_back("cabinet " + name + ": " + key +
                                              ": no file, component or directory of the tables "
                                              "places it, left out");
                continue;
            }
            std::string why;
            // The tables' names are input just as the cabinet's are: a ".." among them is refused
            // here, before any folder is made for it.
            const std::optional<std::string> rel =
                CEntryPath::Relative(*dir + "/" + file->second.m_strName, why);
            if (!rel) {
                result.m_vecRefused.push_back(*dir + "/" + file->second.m_strName + ": " + why +
                                              ", refused");
                continue;
            }
            // rename would silently replace the earlier file, so the path is claimed first.
            if (!made.insert(*rel).second) {
                result.m_vecRefused.push_back(*rel + ": a second file of the same path, refused");
                continue;
            }
            // The tree holds nothing but folders this loop made: no link on the way.
            std::filesystem::create_directories(std::filesystem::path(tree + *rel).parent_path(),
                                                ec);
            // Also ends here when a file and a folder want the same path, whichever came first.
            // rename does not cross file systems, so stage and tree must share one.
            if (ec || ::rename((into + key).c_str(), (tree + *rel).c_str()) != 0) {
                result.m_vecRefused.push_back(*rel + ": cannot be put in place, left out");
                continue;
            }
            result.m_vecFiles.push_back(*rel);
        }
    }
    return result;
}
