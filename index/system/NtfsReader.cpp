/*
 * Finds the Windows folder on an NTFS volume inside a disk image and copies out the files a
 * profile is made of. Partitions gives the byte ranges to try; CVolume mounts each through
 * libntfs-3g, whose reads go through the Dev functions to a window of the image file. Extract
 * takes the first volume that holds Windows/System32 and works in two batches: the store's
 * manifests first, as their text names the store files, then the modules, the SYSTEM hive and
 * those store files. Each batch is measured against the limits before it is written.
 */
#include "index/system/NtfsReader.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <vector>

// libntfs-3g's headers use these without including them.
#include <cstdarg>
#include <ctime>
// clang-format off
extern "C" {
#include <ntfs-3g/types.h>
#include <ntfs-3g/device.h>
#include <ntfs-3g/volume.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/layout.h>
#include <ntfs-3g/unistr.h>
#include <ntfs-3g/logging.h>
}
// clang-format on
// Their types.h defines min and max as macros.
#undef min
#undef max

#include "analysis/assembly/Manifest.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/ResourceTable.h"
#include "analysis/pe/VersionResource.h"
#include "analysis/search/FileProbe.h"
#include "analysis/search/ModuleLocator.h"
#include "index/ArchiveIndex.h"
#include "index/system/ExtractedTree.h"

namespace fs = std::filesystem;

namespace {

// A window [start, start + size) of the image file, as the device libntfs-3g reads.
struct Window {
    // Borrowed: Extract opens and closes it, and it must stay open while a volume is mounted.
    int m_fd = -1;
    long long m_nStart = 0;
    long long m_nSize = 0;
    // Counted from the start of the window, not of the file.
    long long m_nPos = 0;
};

// d_private is the address of CVolume's m_window, handed to ntfs_device_alloc.
Window& Of(ntfs_device* dev) { return *static_cast<Window*>(dev->d_private); }

// Nothing is opened, as the descriptor is open already; the library just needs its state flags
// set.
int DevOpen(ntfs_device* dev, int) {
    NDevSetOpen(dev);
    NDevSetReadOnly(dev);
    return 0;
}
int DevClose(ntfs_device* dev) {
    // ND_Open is a bit number, not a mask. The library refuses to free a device still marked open.
    dev->d_state &= ~(1UL << ND_Open);
    return 0;
}
s64 DevSeek(ntfs_device* dev, s64 offset, int whence) {
    Window& w = Of(dev);
    const long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? w.m_nPos : w.m_nSize;
    // The end itself is a valid position. In a window of 1000 at position 200, a relative seek of
    // 800 works, while 801 or -201 fails and leaves the position alone.
    if (offset < -base || base + offset > w.m_nSize) {
        errno = EINVAL;
        return -1;
    }
    w.m_nPos = base + offset;
    return w.m_nPos;
}
// Offsets are relative to the window, and m_nStart is added just for the system call. The position
// DevRead uses is not touched.
s64 DevPread(ntfs_device* dev, void* buf, s64 count, s64 offset) {
    Window& w = Of(dev);
    if (offset < 0 || count < 0) {
        errno = EINVAL;
        return -1;
    }
    if (offset >= w.m_nSize) return 0;
    // Keeps a read from running on into the next partition: at offset 900 of a window of 1000, a
    // request for 512 becomes 100.
    count = std::min<s64>(count, w.m_nSize - offset);
    s64 done = 0;
    while (done < count) {
        const ssize_t n = ::pread(w.m_fd, static_cast<char*>(buf) + done,
                                  static_cast<size_t>(count - done), w.m_nStart + offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // The file ended before the window did; the caller gets the shorter count.
        if (n == 0) break;
        done += n;
    }
    return done;
}
s64 DevRead(ntfs_device* dev, void* buf, s64 count) {
    const s64 n = DevPread(dev, buf, count, Of(dev).m_nPos);
    // Moves on by what was really read, so a short read can be continued and a failed one
    // repeated.
    if (n > 0) Of(dev).m_nPos += n;
    return n;
}
s64 DevWrite(ntfs_device*, const void*, s64) {
    // Writes fail even if the library should try one; the image is opened for reading only.
    errno = EROFS;
    return -1;
}
s64 DevPwrite(ntfs_device*, const void*, s64, s64) {
    errno = EROFS;
    return -1;
}
int DevSync(ntfs_device*) { return 0; }
int DevStat(ntfs_device* dev, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    // Shown as a regular file of the window's size, so the library takes the partition's length
    // and not that of the whole image.
    st->st_mode = S_IFREG;
    st->st_size = Of(dev).m_nSize;
    return 0;
}
int DevIoctl(ntfs_device*, unsigned long, void*) {
    // The answer a plain file gives to device requests.
    errno = ENOTTY;
    return -1;
}

// Filled by position, so the order must be that of the library's struct; several members have like
// signatures, and a swap of those would still compile.
ntfs_device_operations g_ops = {DevOpen,  DevClose,  DevSeek, DevRead, DevWrite,
                                DevPread, DevPwrite, DevSync, DevStat, DevIoctl};

struct Entry {
    std::string m_strName;
    bool m_bFolder = false;
    bool m_bFile = false;  // a regular file: no folder, no link or reparse point
    // Filled in for regular files by Children; 0 for the rest.
    unsigned long long m_nSize = 0;
    // Holds the record number and a sequence number; MREF cuts it down to the record number when
    // the inode is opened.
    MFT_REF m_nRef = 0;
};

// One NTFS volume of the image, mounted read-only by the library alone.
class CVolume {
public:
    // The device keeps the address of m_window, so the window is a member and lives as long as the
    // mount. A failed mount leaves m_pVol null, which is the normal case for a partition of
    // another kind.
    CVolume(int fd, long long start, long long size, size_t maxEntries)
        : m_window{fd, start, size, 0}, m_nMaxEntries(maxEntries) {
        m_pDev = ntfs_device_alloc("image", 0, &g_ops, &m_window);
        if (m_pDev) m_pVol = ntfs_device_mount(m_pDev, NTFS_MNT_RDONLY);
    }
    ~CVolume() {
        if (m_pVol)
            ntfs_umount(m_pVol, TRUE);  // frees the device too
        else if (m_pDev)
            ntfs_device_free(m_pDev);
    }
    // A copy would release the volume twice, and its device would still point at the first
    // object's window.
    CVolume(const CVolume&) = delete;
    CVolume& operator=(const CVolume&) = delete;

    // To be asked before Children or Copy, which use m_pVol without a test.
    bool Mounted() const { return m_pVol != nullptr; }

    // The entries of the folder of reference ref; none when it cannot be listed.
    std::vector<Entry> Children(MFT_REF ref) {
        std::vector<Entry> out;
        ntfs_inode* dir = ntfs_inode_open(m_pVol, MREF(ref));
        if (!dir) return out;
        // The library takes a plain function pointer, so the lambda captures nothing and gets its
        // state through this struct.
        struct Ctx {
            CVolume* m_pSelf;
            std::vector<Entry>* m_pOut;
        } ctx{this, &out};
        s64 pos = 0;
        const auto fill = [](void* context, const ntfschar* name, const int len, const int type,
                             const s64, const MFT_REF mref, const unsigned dtType) -> int {
            Ctx& c = *static_cast<Ctx*>(context);
            // Counts over all folders listed on this volume, and before any filter, so short names
            // and dot entries count too. The -1 ends the listing; the caller has to look at
            // m_bTooMany, as the entries gathered so far are still returned.
            if (++c.m_pSelf->m_nSeen > c.m_pSelf->m_nMaxEntries) {
                c.m_pSelf->m_bTooMany = true;
                return -1;
            }
            // Such as PROGRA~1; without this a file with two names would be listed twice.
            if (type == FILE_NAME_DOS) return 0;  // the short twin of a long name
            char* text = nullptr;
            // A null pointer with length 0 makes the library allocate the text, which is why it is
            // freed below.
            if (ntfs_ucstombs(name, len, &text, 0) < 0 || !text) {
                ++c.m_pSelf->m_nOdd;
                return 0;
            }
            std::string s(text);
            free(text);  // NOLINT: allocated by the library
            if (s == "." || s == "..") return 0;
            // The name becomes part of a path on this system, so one with a slash in it could lead
            // out of the target folder. It is counted for the warning Extract gives.
            if (!CExtractedTree::PlainName(s)) {
                ++c.m_pSelf->m_nOdd;
                return 0;
            }
            Entry e;
            e.m_strName = std::move(s);
            e.m_nRef = mref;
            e.m_bFolder = dtType == NTFS_DT_DIR;
            e.m_bFile = dtType == NTFS_DT_REG;
            c.m_pOut->push_back(std::move(e));
            return 0;
        };
        ntfs_readdir(dir, &pos, &ctx, fill);
        ntfs_inode_close(dir);
        // Reparse points (junctions, links) are neither folders nor files here.
        for (Entry& e : out) {
            if (!e.m_bFolder && !e.m_bFile) continue;
            ntfs_inode* ni = ntfs_inode_open(m_pVol, MREF(e.m_nRef));
            // An inode that cannot be opened is treated the same way. The entry stays in the list
            // with both flags off, so Named and the loops in Extract pass over it.
            if (!ni || (ni->flags & FILE_ATTR_REPARSE_POINT)) {
                e.m_bFolder = e.m_bFile = false;
            } else if (e.m_bFile) {
                e.m_nSize = static_cast<unsigned long long>(ni->data_size);
            }
            if (ni) ntfs_inode_close(ni);
        }
        return out;
    }

    // Copies the unnamed data of the file ref to path; false when it cannot.
    bool Copy(MFT_REF ref, const std::string& path, unsigned long long size) {
        ntfs_inode* ni = ntfs_inode_open(m_pVol, MREF(ref));
        if (!ni) return false;
        bool ok = false;
        // Other named streams of the file are not copied.
        if (ntfs_attr* na = ntfs_attr_open(ni, AT_DATA, AT_UNNAMED, 0)) {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            std::vector<char> buf(1 << 20);
            unsigned long long done = 0;
            // Not more than the size that was counted against the limits, even if the attribute
            // now says otherwise.
            const unsigned long long want =
                std::min<unsigned long long>(size, static_cast<unsigned long long>(na->data_size));
            // An empty file skips the loop and still succeeds, with an empty file made at path.
            ok = static_cast<bool>(out);
            while (ok && done < want) {
                const s64 n = ntfs_attr_pread(
                    na, static_cast<s64>(done),
                    static_cast<s64>(std::min<unsigned long long>(buf.size(), want - done)),
                    buf.data());
                // Nothing read before want is reached means the data is cut short, so 0 is a
                // failure here as well.
                if (n <= 0) {
                    ok = false;
                    break;
                }
                out.write(buf.data(), n);
                done += static_cast<unsigned long long>(n);
            }
            ok = ok && static_cast<bool>(out);
            // The attribute belongs to the inode and has to be closed before it.
            ntfs_attr_close(na);
        }
        ntfs_inode_close(ni);
        return ok;
    }

    // Names left out, over all folders listed; Extract turns the number into a warning.
    size_t m_nOdd = 0;
    bool m_bTooMany = false;

private:
    Window m_window;
    size_t m_nMaxEntries;
    // Not reset between calls of Children: the limit is for the volume as a whole.
    size_t m_nSeen = 0;
    ntfs_device* m_pDev = nullptr;
    ntfs_volume* m_pVol = nullptr;
};

struct Part {
    int m_nNumber = 0;  // 0: the whole file is the volume
    // Start and size are in bytes.
    long long m_nStart = 0;
    long long m_nSize = 0;
};

// The partitions of the file, or the whole file when it has no table.
std::vector<Part> Partitions(const std::string& file, long long fileSize) {
    std::vector<Part> parts;
    if (blkid_probe pr = blkid_new_probe_from_filename(file.c_str())) {
        blkid_probe_enable_partitions(pr, 1);
        // Just the partition table is wanted, not what each file system says of itself.
        blkid_probe_enable_superblocks(pr, 0);
        if (blkid_do_fullprobe(pr) == 0)
            if (blkid_partlist list = blkid_probe_get_partitions(pr)) {
                // At most 256 partitions are looked at, whatever the table claims.
                const int n = std::min(blkid_partlist_numof_partitions(list), 256);
                for (int i = 0; i < n; ++i) {
                    blkid_partition p = blkid_partlist_get_partition(list, i);
                    // libblkid counts in sectors of 512 bytes: a start of 2048 is byte 1048576.
                    const long long start = blkid_partition_get_start(p) * 512;
                    const long long size = blkid_partition_get_size(p) * 512;
                    // Also drops values that turned negative in the multiplication.
                    if (start < 0 || size <= 0) continue;
                    parts.push_back({blkid_partition_get_partno(p), start, size});
                }
            }
        blkid_free_probe(pr);
    }
    // An image of a bare volume has no table and is tried from byte 0, as number 0.
    if (parts.empty()) parts.push_back({0, 0, fileSize});
    return parts;
}

}  // namespace

bool CNtfsReader::IsDisk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char sector[512] = {};
    if (!in.read(sector, sizeof sector)) return false;
    // The boot sector of an NTFS volume has this name at byte 3, so an image without partitions is
    // recognised.
    if (std::memcmp(sector + 3, "NTFS    ", 8) == 0) return true;
    // The signature that ends a master boot record; a GPT disk has it too, in its protective one.
    return static_cast<unsigned char>(sector[510]) == 0x55 &&
           static_cast<unsigned char>(sector[511]) == 0xAA;
}

// On failure m_strError is set, and files copied by then stay in into. The folder into must end
// with a slash, because paths are also built by plain joining below.
CWimReader::Result CNtfsReader::Extract(const std::string& file, const std::string& pick,
                                        const std::string& into, const CWimReader::Limits& limits) {
    CWimReader::Result result;
    // The library would otherwise print its own messages, for instance for each partition that is
    // not NTFS.
    ntfs_log_set_handler(ntfs_log_handler_null);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        result.m_strError = file + ": cannot be read (" + std::strerror(errno) + ")";
        return result;
    }
    // Closes the descriptor on each return below. The volumes live inside the loop, so they are
    // unmounted before this runs.
    struct Closer {
        int m_fd;
        ~Closer() { ::close(m_fd); }
    } closer{fd};
    std::vector<Part> parts = Partitions(file, st.st_size);
    // A table may claim more than the file holds. A partition that starts past the end gets size 0
    // and is skipped later, but it can still be picked by number.
    for (Part& p : parts)
        if (p.m_nStart >= st.st_size)
            p.m_nSize = 0;
        else
            p.m_nSize = std::min<long long>(p.m_nSize, st.st_size - p.m_nStart);
    if (!pick.empty()) {
        // At most five digits, so stoi cannot overflow; it is reached only when the text is all
        // digits.
        const bool number =
            pick.find_first_not_of("0123456789") == std::string::npos && pick.size() < 6;
        const auto at = std::find_if(parts.begin(), parts.end(), [&](const Part& p) {
            return number && p.m_nNumber == std::stoi(pick);
        });
        if (at == parts.end()) {
            result.m_strError = file + " has no partition " + pick;
            // The numbers that could have been picked go back with the error.
            for (const Part& p : parts)
                if (p.m_nNumber != 0) result.m_vecImages.push_back(std::to_string(p.m_nNumber));
            return result;
        }
        parts = {*at};
    }

    // Tells the two final messages apart: no volume could be mounted, or none of them held
    // Windows.
    size_t ntfsSeen = 0;
    for (const Part& part : parts) {
        if (part.m_nSize <= 0) continue;
        CVolume vol(fd, part.m_nStart, part.m_nSize, limits.m_nMaxEntries);
        if (!vol.Mounted()) continue;
        ++ntfsSeen;
        const std::vector<Entry> top = vol.Children(FILE_root);
        const Entry* windows = CExtractedTree::Named(top, "Windows", true);
        // A data or recovery volume, perhaps; the search goes on with the next partition.
        if (!windows) continue;
        const std::vector<Entry> inWindows = vol.Children(windows->m_nRef);
        if (!CExtractedTree::Named(inWindows, "System32", true)) continue;

        CSystemSource::Source& source = result.m_source;
        source.m_strFile = file;
        source.m_strFormat = "ntfs";
        source.m_nImage = static_cast<unsigned>(part.m_nNumber);
        // Paths keep the spelling of the volume, so a folder named WINDOWS gives "WINDOWS/".
        const std::string win = windows->m_strName + "/";
        struct Want {
            std::string m_strPath;  // under into
            MFT_REF m_nRef;
            unsigned long long m_nSize;
        };
        std::vector<Want> files, manifests;
        std::string system32;
        // SysWOW64 may be missing, as on a 32-bit system. System32 was found above, so the first
        // round is the one that sets system32.
        for (const char* role : {"System32", "SysWOW64"}) {
            const Entry* folder = CExtractedTree::Named(inWindows, role, true);
            if (!folder) continue;
            const std::string dir = win + folder->m_strName + "/";
            if (system32.empty()) system32 = folder->m_strName;
            const std::vector<Entry> entries = vol.Children(folder->m_nRef);
            // Files directly in the folder; its subfolders are not entered, apart from config
            // below.
            for (const Entry& e : entries)
                if (e.m_bFile) files.push_back({dir + e.m_strName, e.m_nRef, e.m_nSize});
            if (std::string(role) == "System32")
                if (const Entry* config = CExtractedTree::Named(entries, "config", true)) {
                    const std::vector<Entry> inConfig = vol.Children(config->m_nRef);
                    if (const Entry* hive = CExtractedTree::Named(inConfig, "SYSTEM", false))
                        files.push_back({dir + config->m_strName + "/" + hive->m_strName,
                                         hive->m_nRef, hive->m_nSize});
                }
        }
        // Lives to the end of the round, as the map of store folders below points into it.
        std::vector<Entry> store;
        std::string winsxs;
        if (const Entry* sxs = CExtractedTree::Named(inWindows, "WinSxS", true)) {
            winsxs = win + sxs->m_strName + "/";
            store = vol.Children(sxs->m_nRef);
            if (const Entry* folder = CExtractedTree::Named(store, "Manifests", true)) {
                const std::string dir = winsxs + folder->m_strName + "/";
                for (const Entry& e : vol.Children(folder->m_nRef))
                    if (e.m_bFile && CExtractedTree::EndsWithNoCase(e.m_strName, ".manifest") &&
                        manifests.size() < 65536)
                        manifests.push_back({dir + e.m_strName, e.m_nRef, e.m_nSize});
            }
        }
        // Checked before anything is written: a listing that was cut off would give a profile with
        // gaps.
        if (vol.m_bTooMany) {
            result.m_strError = file + ": more than " + std::to_string(limits.m_nMaxEntries) +
                                " entries in the volume's folders that a profile reads";
            return result;
        }
        unsigned long long bytes = 0;
        // The totals run over both batches: with 1000 files allowed, 300 manifests pass and 701
        // further files are refused. They are added before the copying starts, so after a failed
        // copy m_nFiles counts the batch as planned.
        const auto fits = [&](const std::vector<Want>& batch) {
            unsigned long long more = 0;
            for (const Want& w : batch) more += w.m_nSize;
            if (std::string why =
                    CExtractedTree::RoomError(file, into, result.m_nFiles, bytes, batch.size(),
                                              more, limits.m_nMaxFiles, limits.m_nMaxBytes);
                !why.empty()) {
                result.m_strError = std::move(why);
                return false;
            }
            bytes += more;
            result.m_nFiles += batch.size();
            result.m_nBytes = bytes;
            return true;
        };
        const auto extract = [&](const std::vector<Want>& batch) {
            for (const Want& w : batch) {
                const fs::path target = fs::path(into) / w.m_strPath;
                std::error_code ec;
                // An error here needs no test of its own: without the folder, Copy cannot open its
                // target and fails.
                fs::create_directories(target.parent_path(), ec);
                if (!vol.Copy(w.m_nRef, target.string(), w.m_nSize)) {
                    result.m_strError = file + ": cannot read " + w.m_strPath + " from partition " +
                                        std::to_string(part.m_nNumber);
                    return false;
                }
            }
            return true;
        };
        // The manifests have to be on disk first, as their text is read back from there.
        if (!fits(manifests) || !extract(manifests)) return result;
        if (!winsxs.empty()) {
            // Upper-case name to entry, so each manifest finds its folder without a walk through
            // the whole store. Of names that differ only in case the first is kept.
            std::map<std::string, const Entry*> folders;
            for (const Entry& e : store)
                if (e.m_bFolder) folders.emplace(CFileProbe::ToUpper(e.m_strName), &e);
            for (const Want& m : manifests) {
                const std::string name = m.m_strPath.substr(m.m_strPath.find_last_of('/') + 1);
                const auto folder =
                    folders.find(CFileProbe::ToUpper(CArchiveIndex::StoreDir(name)));
                if (folder == folders.end()) continue;
                // A manifest that cannot be read, or has no folder, is passed over and does not
                // fail the extraction.
                const std::optional<std::string> text = CResourceTable::ManifestFile(
                    into + m.m_strPath, CResourceTable::kMaxManifestBytes);
                if (!text) continue;
                std::set<std::string> listed;
                // A listed name with a path in it is dropped. The set is in upper case to match
                // the volume's names in any letter case.
                for (const std::string& f : CManifest::Parse(*text, name).m_vecFiles)
                    if (CModuleLocator::IsPlainFileName(f)) listed.insert(CFileProbe::ToUpper(f));
                if (listed.empty()) continue;
                const std::string dir = winsxs + folder->second->m_strName + "/";
                // Walks what the folder holds, so a file that is listed but absent is left out
                // with no error.
                for (const Entry& e : vol.Children(folder->second->m_nRef))
                    if (e.m_bFile && listed.count(CFileProbe::ToUpper(e.m_strName)))
                        files.push_back({dir + e.m_strName, e.m_nRef, e.m_nSize});
            }
        }
        // Asked again, because the store folders listed since the first check count towards the
        // same limit.
        if (vol.m_bTooMany) {
            result.m_strError = file + ": more than " + std::to_string(limits.m_nMaxEntries) +
                                " entries in the volume's folders that a profile reads";
            return result;
        }
        if (!fits(files) || !extract(files)) return result;
        if (vol.m_nOdd != 0)
            result.m_vecWarnings.push_back(file + ": " + std::to_string(vol.m_nOdd) +
                                           " names that are no plain file name left out");
        result.m_strWindows = into + win;
        // The second module is tried when the first is missing or gives no version; with neither,
        // the version stays empty and the result still stands.
        for (const char* module : {"kernel32.dll", "ntoskrnl.exe"}) {
            const std::optional<std::string> found =
                CFileProbe().Find(result.m_strWindows + system32 + "/", module);
            if (!found) continue;
            source.m_strVersion = CExtractedTree::ModuleVersion(*found);
            if (!source.m_strVersion.empty()) {
                source.m_strVersionFrom = module;
                break;
            }
        }
        // The first volume with Windows ends the search; a disk with two systems needs pick to
        // reach the other.
        return result;
    }
    result.m_strError = ntfsSeen == 0 ? file + ": no NTFS volume that can be read in it"
                                      : file + ": no NTFS volume in it holds Windows/System32";
    return result;
}
