/*
 * Extracts from one image of a WIM the part of Windows that a profile reads, using wimlib. Extract
 * picks the image, lists the needed folders through CWim, and gathers the wanted files with their
 * sizes before writing anything. The manifests are written first, because parsing them tells which
 * side-by-side store files to add to the second, larger batch. Both batches pass the same check on
 * file count, bytes and room. If the image's metadata gives no version, one is read from the
 * extracted modules at the end.
 */
#include "index/system/WimReader.h"

#include <wimlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "analysis/assembly/Manifest.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/ResourceTable.h"
#include "analysis/pe/VersionResource.h"
#include "analysis/search/FileProbe.h"
#include "analysis/search/ModuleLocator.h"
#include "index/ArchiveIndex.h"
#include "index/system/ExtractedTree.h"

namespace {

// A copy of what is needed from a directory entry, so that it outlives the callback. Both flags
// are false for a reparse point, which is therefore neither entered nor extracted.
struct Entry {
    std::string m_strName;
    bool m_bFolder = false;
    bool m_bFile = false;  // a regular file: no folder, no link or reparse point
    unsigned long long m_nSize = 0;
    uint64_t m_nGroup = 0;  // the inode's, for a file of several names; else 0
};

// What one listing hands to its callback. m_pSeen points at a counter in CWim, so the entry limit
// covers the listings of an image together, not each one alone.
struct Walk {
    std::vector<Entry>* m_pOut = nullptr;
    size_t* m_pSeen = nullptr;
    size_t m_nMax = 0;
    size_t m_nOdd = 0;  // names left out
};

// Being nonzero, it makes wimlib stop the walk and return it to Children.
constexpr int kTooMany = 1;

int OnEntry(const wimlib_dir_entry* dentry, void* context) {
    Walk& walk = *static_cast<Walk*>(context);
    // Counted before the name is checked, so left-out names use up the limit too. With a limit of
    // 3 the fourth entry stops the walk.
    if (++*walk.m_pSeen > walk.m_nMax) return kTooMany;
    const std::string name = dentry->filename ? dentry->filename : "";
    // The name later becomes part of a path, so an odd one is dropped here and only counted;
    // returning 0 goes on with the next entry.
    if (!CExtractedTree::PlainName(name)) {
        ++walk.m_nOdd;
        return 0;
    }
    Entry e;
    e.m_strName = name;
    // A junction carries the directory attribute as well, so this bit has to be looked at before
    // calling something a folder.
    const bool reparse = (dentry->attributes & WIMLIB_FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    e.m_bFolder = (dentry->attributes & WIMLIB_FILE_ATTRIBUTE_DIRECTORY) != 0 && !reparse;
    e.m_bFile = (dentry->attributes & WIMLIB_FILE_ATTRIBUTE_DIRECTORY) == 0 && !reparse;
    // Stream 0 is the unnamed data stream, the file's ordinary content; named streams are not
    // counted.
    e.m_nSize = dentry->streams[0].resource.uncompressed_size;
    if (dentry->num_links > 1) e.m_nGroup = dentry->hard_link_group_id;
    walk.m_pOut->push_back(std::move(e));
    return 0;
}

// Owns the wimlib handle and frees it on every way out of Extract. m_pWim and m_nImage have to be
// set before Children is called.
class CWim {
public:
    explicit CWim(const CWimReader::Limits& limits) : m_limits(limits) {}
    ~CWim() {
        if (m_pWim) wimlib_free(m_pWim);
    }
    CWim(const CWim&) = delete;
    CWim& operator=(const CWim&) = delete;

    WIMStruct* m_pWim = nullptr;
    int m_nImage = 0;
    std::string m_strError;

    // The entries of the folder at path (a path of the image, from its root);
    // none when it cannot be listed (m_strError says why when that is fatal).
    std::vector<Entry> Children(const std::string& path) {
        // A missing path gives an empty list without an error. After other failures the list may
        // be partial, so callers check m_strError; it is never cleared here, which lets them list
        // several folders and check once.
        std::vector<Entry> out;
        Walk walk{&out, &m_nSeen, m_limits.m_nMaxEntries, 0};
        const int rc = wimlib_iterate_dir_tree(
            m_pWim, m_nImage, path.c_str(), WIMLIB_ITERATE_DIR_TREE_FLAG_CHILDREN, OnEntry, &walk);
        if (rc == kTooMany)
            m_strError = "more than " + std::to_string(m_limits.m_nMaxEntries) +
                         " entries in the image's folders that a profile reads";
        else if (rc != 0 && rc != WIMLIB_ERR_PATH_DOES_NOT_EXIST)
            m_strError = path + ": " + wimlib_get_error_string(static_cast<wimlib_error_code>(rc));
        m_nOdd += walk.m_nOdd;
        return out;
    }
    size_t m_nOdd = 0;

private:
    CWimReader::Limits m_limits;
    size_t m_nSeen = 0;
};

// wimlib returns null for a property the image does not have; that becomes an empty string, which
// the callers treat as not said.
std::string Property(WIMStruct* wim, int image, const char* name) {
    const char* value = wimlib_get_image_property(wim, image, name);
    return value ? std::string(value) : std::string();
}

std::string ImageName(WIMStruct* wim, int image) {
    const char* name = wimlib_get_image_name(wim, image);
    return name ? std::string(name) : std::string();
}

}  // namespace

bool CWimReader::IsWim(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[8] = {};
    if (!in.read(magic, sizeof magic)) return false;
    // memcmp is needed because the magic contains NULs, at which a string comparison would stop. A
    // file shorter than eight bytes has already failed the read.
    return std::memcmp(magic, "MSWIM\0\0\0", 8) == 0;
}

// Expects into to end in '/', since image paths are appended to it directly. Each failure returns
// with m_strError set, and m_strWindows is filled only after both batches have been extracted.
CWimReader::Result CWimReader::Extract(const std::string& file, const std::string& pick,
                                       const std::string& into, const Limits& limits) {
    Result result;
    // Before any thread uses the library.
    wimlib_global_init(0);
    // Failures are reported through m_strError, so the library need not print its own messages.
    wimlib_set_print_errors(false);
    CWim wim(limits);
    if (const int rc = wimlib_open_wim(file.c_str(), 0, &wim.m_pWim); rc != 0) {
        // The destructor frees any handle that is not null, so after a failed open none may
        // remain.
        wim.m_pWim = nullptr;
        result.m_strError = file + ": not a WIM that can be read (" +
                            wimlib_get_error_string(static_cast<wimlib_error_code>(rc)) + ")";
        return result;
    }
    wimlib_wim_info info{};
    wimlib_get_wim_info(wim.m_pWim, &info);
    if (info.total_parts > 1) {
        result.m_strError = file + ": one part of a split WIM (" +
                            std::to_string(info.total_parts) +
                            " parts): join them with wimlib-imagex join first";
        return result;
    }
    // The cap of 1048576 keeps the unsigned count within int, the type wimlib uses for image
    // numbers.
    const int count = static_cast<int>(std::min<uint32_t>(info.image_count, 1u << 20));
    if (count == 0) {
        result.m_strError = file + ": holds no image";
        return result;
    }
    // Gives the caller lines to pick from, cut at 1000: a file of 1500 images yields 1000 lines
    // and "(500 more)".
    const auto list = [&] {
        for (int i = 1; i <= count && i <= 1000; ++i)
            result.m_vecImages.push_back(std::to_string(i) + "  " + ImageName(wim.m_pWim, i));
        if (count > 1000)
            result.m_vecImages.push_back("(" + std::to_string(count - 1000) + " more)");
    };
    int image = 0;
    if (pick.empty()) {
        if (count > 1) {
            result.m_strError = file + " holds " + std::to_string(count) +
                                " images: pick one with " + file + ":N or " + file + ":NAME";
            list();
            return result;
        }
        image = 1;
    } else if (pick.find_first_not_of("0123456789") == std::string::npos && pick.size() < 9) {
        // At most eight digits reach this, so stoi cannot overflow. Such a pick is always a
        // number: "2019" in a file of four images is an error even if an image has that name.
        // Longer digit strings are compared as names.
        image = std::stoi(pick);
        if (image < 1 || image > count) {
            result.m_strError =
                file + " has no image " + pick + " (it holds " + std::to_string(count) + ")";
            list();
            return result;
        }
    } else {
        // An exact match wins over one that ignores case, so "Pro" and "PRO" can both be picked.
        // Among equal names the lowest number is taken.
        for (int i = 1; i <= count && image == 0; ++i)
            if (ImageName(wim.m_pWim, i) == pick) image = i;
        for (int i = 1; i <= count && image == 0; ++i)
            if (CFileProbe::ToUpper(ImageName(wim.m_pWim, i)) == CFileProbe::ToUpper(pick))
                image = i;
        if (image == 0) {
            result.m_strError = file + " has no image called \"" + pick + "\"";
            list();
            return result;
        }
    }
    wim.m_nImage = image;
    CSystemSource::Source& source = result.m_source;
    source.m_strFile = file;
    // An ESD is a WIM of version 3584, whose resources are solid.
    source.m_strFormat = info.wim_version == 0xE00 ? "ESD" : "WIM";
    source.m_nImage = static_cast<unsigned>(image);
    source.m_strImageName = ImageName(wim.m_pWim, image);
    source.m_strEdition = Property(wim.m_pWim, image, "WINDOWS/EDITIONID");
    const std::string major = Property(wim.m_pWim, image, "WINDOWS/VERSION/MAJOR");
    // The major number decides whether the metadata gives a version at all. Parts 10, 0, 19041 and
    // 1 become "10.0.19041.1".
    if (!major.empty()) {
        source.m_strVersion = major + "." + Property(wim.m_pWim, image, "WINDOWS/VERSION/MINOR") +
                              "." + Property(wim.m_pWim, image, "WINDOWS/VERSION/BUILD") + "." +
                              Property(wim.m_pWim, image, "WINDOWS/VERSION/SPBUILD");
        source.m_strVersionFrom = "image metadata";
    }

    // What a profile reads, named as the image names it.
    const std::vector<Entry> top = wim.Children("/");
    // The result points into top, which therefore has to stay alive and unchanged while windows is
    // used.
    const Entry* windows = CExtractedTree::Named(top, "Windows", true);
    if (!wim.m_strError.empty() || !windows) {
        result.m_strError = wim.m_strError.empty() ? file + " image " + std::to_string(image) +
                                                         ": no Windows folder in it"
                                                   : file + ": " + wim.m_strError;
        return result;
    }
    // Built from the image's own spelling, so a folder stored as WINDOWS gives "/WINDOWS/". Later
    // paths extend this one.
    const std::string win = "/" + windows->m_strName + "/";
    const std::vector<Entry> inWindows = wim.Children(win);
    // Each file wanted, with its size and its inode's group (files that are
    // one file under several names are extracted together, as one).
    struct Want {
        std::string m_strPath;
        unsigned long long m_nSize = 0;
        uint64_t m_nGroup = 0;
    };
    // Two lists, because the manifests must be on disk and parsed before the list of files is
    // complete.
    std::vector<Want> files, manifests;
    unsigned long long bytes = 0;
    const auto want = [&](std::vector<Want>& into_, const std::string& path, const Entry& e) {
        into_.push_back({path + e.m_strName, e.m_nSize, e.m_nGroup});
    };
    std::string system32;
    for (const char* role : {"System32", "SysWOW64"}) {
        const Entry* folder = CExtractedTree::Named(inWindows, role, true);
        if (!folder) continue;
        const std::string dir = win + folder->m_strName + "/";
        // Keeps the first folder found, so SysWOW64 stands in when the image has no System32. The
        // version lookup at the end uses this name.
        if (system32.empty()) system32 = folder->m_strName;
        const std::vector<Entry> entries = wim.Children(dir);
        for (const Entry& e : entries)
            if (e.m_bFile) want(files, dir, e);
        // Compared as strings, not as pointers. The SYSTEM file under config is wanted from
        // System32 alone.
        if (std::string(role) == "System32")
            if (const Entry* config = CExtractedTree::Named(entries, "config", true)) {
                const std::string at = dir + config->m_strName + "/";
                const std::vector<Entry> inConfig = wim.Children(at);
                if (const Entry* hive = CExtractedTree::Named(inConfig, "SYSTEM", false))
                    want(files, at, *hive);
            }
    }
    std::vector<Entry> store;
    std::string winsxs;
    if (const Entry* sxs = CExtractedTree::Named(inWindows, "WinSxS", true)) {
        winsxs = win + sxs->m_strName + "/";
        // Kept beyond this block: the manifests' store folders are looked up in it after the first
        // extraction.
        store = wim.Children(winsxs);
        if (const Entry* folder = CExtractedTree::Named(store, "Manifests", true)) {
            const std::string dir = winsxs + folder->m_strName + "/";
            for (const Entry& e : wim.Children(dir))
                // As many as the profile maker reads.
                if (e.m_bFile && CExtractedTree::EndsWithNoCase(e.m_strName, ".manifest") &&
                    manifests.size() < 65536)
                    want(manifests, dir, e);
        }
    }
    // One check covers the listings since the Windows folder, because an error stays set once it
    // occurs.
    if (!wim.m_strError.empty()) {
        result.m_strError = file + ": " + wim.m_strError;
        return result;
    }
    if (system32.empty()) {
        result.m_strError =
            file + " image " + std::to_string(image) + ": no System32 folder in " + win.substr(1);
        return result;
    }

    // Refuses a batch past the bounds or the free room, before any of it is written.
    const auto fits = [&](const std::vector<Want>& batch) {
        unsigned long long more = 0;
        // A file with several names is added once for each name, so the sum can exceed what the
        // extraction takes on disk.
        for (const Want& w : batch) more += w.m_nSize;
        if (std::string why =
                CExtractedTree::RoomError(file, into, result.m_nFiles, bytes, batch.size(), more,
                                          limits.m_nMaxFiles, limits.m_nMaxBytes);
            !why.empty()) {
            result.m_strError = std::move(why);
            return false;
        }
        // Counted only once the batch is accepted, so the check of the second batch includes the
        // first.
        bytes += more;
        result.m_nFiles += batch.size();
        result.m_nBytes = bytes;
        return true;
    };
    // Extracts a batch in up to limits.m_nThreads parts at once, each by a
    // handle of its own on the file (a handle serves one thread), the
    // largest files first to the part with the fewest bytes.
    const auto extract = [&](std::vector<Want> batch, unsigned threads) {
        if (batch.empty()) return true;
        // Placing large files first evens out the parts. Sizes 50, 30, 20 and 10 on two threads:
        // 50 goes to part 0, 30 and 20 to part 1, and at 50 each the tie sends 10 to part 0,
        // ending at 60 and 50.
        std::sort(batch.begin(), batch.end(),
                  [](const Want& a, const Want& b) { return a.m_nSize > b.m_nSize; });
        // No more threads than files, and at least one even if the limit is 0.
        threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(batch.size())));
        std::vector<std::vector<std::string>> parts(threads);
        std::vector<unsigned long long> load(threads, 0);
        std::map<uint64_t, size_t> partOfGroup;
        for (const Want& w : batch) {
            size_t part =
                static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
            // emplace keeps the part chosen for the group's first name, so later names of the same
            // file follow it there even when another part has less to do.
            if (w.m_nGroup != 0) part = partOfGroup.emplace(w.m_nGroup, part).first->second;
            parts[part].push_back(w.m_strPath);
            load[part] += w.m_nSize;
        }
        std::vector<int> codes(threads, 0);
        // Part 0 runs on the calling thread with the handle already open; the others open and free
        // their own. Each call writes only its own element of codes, so no lock is needed.
        const auto run = [&](size_t part) {
            WIMStruct* handle = wim.m_pWim;
            if (part != 0 && wimlib_open_wim(file.c_str(), 0, &handle) != 0) {
                codes[part] = WIMLIB_ERR_OPEN;
                return;
            }
            std::vector<const char*> argv;
            for (const std::string& path : parts[part]) argv.push_back(path.c_str());
            // A part can be empty when names of one file were kept together: two such names on two
            // threads both land in part 0.
            if (!argv.empty())
                codes[part] = wimlib_extract_paths(handle, image, into.c_str(), argv.data(),
                                                   argv.size(), WIMLIB_EXTRACT_FLAG_NO_ACLS);
            if (part != 0) wimlib_free(handle);
        };
        std::vector<std::thread> workers;
        for (size_t part = 1; part < threads; ++part) workers.emplace_back(run, part);
        run(0);
        // The threads hold references to locals of this call, so all must finish before codes is
        // read or the function returns.
        for (std::thread& t : workers) t.join();
        for (const int rc : codes)
            if (rc != 0) {
                result.m_strError =
                    file + ": cannot extract image " + std::to_string(image) + " (" +
                    wimlib_get_error_string(static_cast<wimlib_error_code>(rc)) + ")";
                return false;
            }
        return true;
    };
    // The manifests first: the store files they list are extracted with the rest.
    if (!fits(manifests) || !extract(manifests, 1)) return result;

    // The store files each manifest lists, in the store's folder of its name.
    if (!winsxs.empty()) {
        // The values point into store, which must not change while this map is in use. Upper-case
        // keys make the lookup ignore case.
        std::map<std::string, const Entry*> folders;  // upper case
        for (const Entry& e : store)
            if (e.m_bFolder) folders.emplace(CFileProbe::ToUpper(e.m_strName), &e);
        for (const Want& m : manifests) {
            const std::string name = m.m_strPath.substr(m.m_strPath.find_last_of('/') + 1);
            const auto folder = folders.find(CFileProbe::ToUpper(CArchiveIndex::StoreDir(name)));
            if (folder == folders.end()) continue;
            // Reads the copy just extracted. The image path's leading slash is dropped because
            // into already ends in one.
            const std::optional<std::string> text = CResourceTable::ManifestFile(
                into + m.m_strPath.substr(1), CResourceTable::kMaxManifestBytes);
            // A manifest that yields no text is passed over; its store files are left out and the
            // extraction goes on.
            if (!text) continue;
            std::set<std::string> listed;
            // Names that are not plain file names are ignored. The rest are only matched against
            // the folder's real entries, so a listed file the image lacks is not requested.
            for (const std::string& f : CManifest::Parse(*text, name).m_vecFiles)
                if (CModuleLocator::IsPlainFileName(f)) listed.insert(CFileProbe::ToUpper(f));
            if (listed.empty()) continue;
            const std::string dir = winsxs + folder->second->m_strName + "/";
            for (const Entry& e : wim.Children(dir))
                if (e.m_bFile && listed.count(CFileProbe::ToUpper(e.m_strName)))
                    want(files, dir, e);
            // Checked for each manifest, because these listings count towards the entry limit too
            // and further ones would be pointless once it is passed.
            if (!wim.m_strError.empty()) {
                result.m_strError = file + ": " + wim.m_strError;
                return result;
            }
        }
    }
    if (!fits(files) || !extract(std::move(files), limits.m_nThreads)) return result;
    // A warning rather than an error: the names were left out but the rest was extracted.
    if (wim.m_nOdd != 0)
        result.m_vecWarnings.push_back(file + ": " + std::to_string(wim.m_nOdd) +
                                       " names that are no plain file name left out");
    result.m_strWindows = into + win.substr(1);

    // Without the image's own word, the version kernel32 (else the kernel) gives.
    if (source.m_strVersion.empty())
        for (const char* module : {"kernel32.dll", "ntoskrnl.exe"}) {
            const std::string dir = result.m_strWindows + system32 + "/";
            const std::optional<std::string> found = CFileProbe().Find(dir, module);
            if (!found) continue;
            source.m_strVersion = CExtractedTree::ModuleVersion(*found);
            if (!source.m_strVersion.empty()) {
                source.m_strVersionFrom = module;
                break;
            }
        }
    return result;
}
