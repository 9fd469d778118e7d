#include "unpack/ArchiveUnpacker.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "unpack/EntryPath.h"

namespace {

// The archive's bytes from its start on, for libarchive's callbacks: read
// in aligned blocks, and a read inside the block last read is served from
// it (a ZIP reader seeks to every entry's header, a few bytes apart).
struct Source {
    static constexpr size_t kBlock = size_t{256} << 10;
    int m_fd = -1;
    uint64_t m_nBase = 0;  // where the archive starts in the file
    uint64_t m_nSize = 0;  // the archive's bytes (the file's past m_nBase)
    int64_t m_nAt = 0;     // the next read, from m_nBase
    // The furthest byte read, for the growth check (bytes read again after a
    // seek count once).
    uint64_t m_nRead = 0;
    std::vector<char> m_buffer = std::vector<char>(kBlock);
    uint64_t m_nBlockAt = UINT64_MAX;  // where the block in m_buffer starts
    size_t m_nBlockBytes = 0;          // how many bytes it holds
};

la_ssize_t ReadSource(struct archive*, void* data, const void** buffer) {
    Source& s = *static_cast<Source*>(data);
    if (s.m_nAt < 0 || static_cast<uint64_t>(s.m_nAt) >= s.m_nSize) return 0;
    const uint64_t at = static_cast<uint64_t>(s.m_nAt);
    if (s.m_nBlockAt == UINT64_MAX || at < s.m_nBlockAt || at - s.m_nBlockAt >= s.m_nBlockBytes) {
        const uint64_t start = at / Source::kBlock * Source::kBlock;
        const uint64_t left = s.m_nSize - start;
        const size_t want = left < Source::kBlock ? static_cast<size_t>(left) : Source::kBlock;
        ssize_t r;
        do {
            r = ::pread(s.m_fd, s.m_buffer.data(), want, static_cast<off_t>(s.m_nBase + start));
        } while (r < 0 && errno == EINTR);
        s.m_nBlockAt = UINT64_MAX;
        if (r < 0) return ARCHIVE_FATAL;
        // The file shrank under us: what is gone reads as the end.
        if (static_cast<uint64_t>(r) <= at - start) return 0;
        s.m_nBlockAt = start;
        s.m_nBlockBytes = static_cast<size_t>(r);
    }
    const size_t off = static_cast<size_t>(at - s.m_nBlockAt);
    const size_t n = s.m_nBlockBytes - off;
    s.m_nAt += static_cast<int64_t>(n);
    if (static_cast<uint64_t>(s.m_nAt) > s.m_nRead) s.m_nRead = static_cast<uint64_t>(s.m_nAt);
    *buffer = s.m_buffer.data() + off;
    return static_cast<la_ssize_t>(n);
}

la_int64_t SeekSource(struct archive*, void* data, la_int64_t offset, int whence) {
    Source& s = *static_cast<Source*>(data);
    const int64_t size = static_cast<int64_t>(s.m_nSize);
    int64_t to = offset;
    if (whence == SEEK_CUR) to = s.m_nAt + offset;
    if (whence == SEEK_END) to = size + offset;
    if (to < 0) return ARCHIVE_FATAL;
    s.m_nAt = to > size ? size : to;
    return s.m_nAt;
}

la_int64_t SkipSource(struct archive* a, void* data, la_int64_t request) {
    Source& s = *static_cast<Source*>(data);
    const int64_t before = s.m_nAt;
    return SeekSource(a, data, request, SEEK_CUR) - before;
}

// Opens (making it when missing) the folder rel of the folder open as root,
// part by part, never through a link. -1 when a part is a file or a link.
int OpenFolder(int root, const std::string& rel) {
    int fd = ::dup(root);
    size_t at = 0;
    while (fd >= 0 && at < rel.size()) {
        size_t end = rel.find('/', at);
        if (end == std::string::npos) end = rel.size();
        const std::string part = rel.substr(at, end - at);
        at = end + 1;
        if (::mkdirat(fd, part.c_str(), 0700) != 0 && errno != EEXIST) {
            ::close(fd);
            return -1;
        }
        const int next =
            ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

std::string Mib(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// What the readers of one archive share: the limits' counts, and what each
// found, by entry number.
struct Shared {
    explicit Shared(const CArchiveUnpacker::Limits& limits)
        : m_limits(limits),
          m_deadline(std::chrono::steady_clock::now() +
                     std::chrono::seconds(limits.m_nMaxSeconds)) {}
    const CArchiveUnpacker::Limits& m_limits;
    std::chrono::steady_clock::time_point m_deadline;
    std::atomic<uint64_t> m_nWritten{0};
    std::atomic<bool> m_bStop{false};
    std::mutex m_mutex;
    std::vector<std::pair<uint64_t, std::string>> m_files, m_refused;
    std::optional<std::pair<uint64_t, std::string>> m_error;  // the earliest entry's
    void Stop(uint64_t entry, std::string why) {
        const std::lock_guard lock(m_mutex);
        if (!m_error || entry < m_error->first) m_error.emplace(entry, std::move(why));
        m_bStop = true;
    }
    void Refuse(uint64_t entry, const std::string& name, const std::string& why) {
        const std::lock_guard lock(m_mutex);
        m_refused.emplace_back(entry, name + ": " + why);
    }
};

// One reader of the archive: it reads every header, and unpacks the entries
// of the folders it owns (a folder's hash modulo the readers), so that two
// readers never write into one folder, whose lock they would wait on, and
// the entries of one path always meet in one reader, in archive order.
class Reader {
public:
    Reader(Shared& shared, int root, unsigned reader, unsigned readers)
        : m_shared(shared), m_root(root), m_nReader(reader), m_nReaders(readers) {}
    ~Reader() {
        if (m_nDir >= 0) ::close(m_nDir);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    void Run(const std::string& path, uint64_t offset);

private:
    bool TimeUp() const { return std::chrono::steady_clock::now() > m_shared.m_deadline; }
    std::string TooLong() const {
        return "unpacking took longer than " + std::to_string(m_shared.m_limits.m_nMaxSeconds) +
               " seconds";
    }
    bool Owns(const std::string& rel) const {
        if (m_nReaders == 1) return true;
        const size_t slash = rel.rfind('/');
        const std::string_view dir(rel.data(), slash == std::string::npos ? 0 : slash);
        return std::hash<std::string_view>()(dir) % m_nReaders == m_nReader;
    }
    // The folder of rel's parent, kept open for the next entry.
    int FolderOf(const std::string& rel);
    void Extract(struct archive* a, uint64_t entry, const std::string& name,
                 const std::string& rel);

    Shared& m_shared;
    int m_root;
    unsigned m_nReader, m_nReaders;
    Source m_source;
    std::string m_strDir;  // the folder m_nDir is open on
    int m_nDir = -1;
};

int Reader::FolderOf(const std::string& rel) {
    const size_t slash = rel.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : rel.substr(0, slash);
    if (m_nDir >= 0 && dir == m_strDir) return m_nDir;
    if (m_nDir >= 0) ::close(m_nDir);
    m_nDir = OpenFolder(m_root, dir);
    m_strDir = dir;
    return m_nDir;
}

void Reader::Run(const std::string& path, uint64_t offset) {
    Source& source = m_source;
    source.m_nBase = offset;
    source.m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (source.m_fd < 0 || ::fstat(source.m_fd, &st) != 0) {
        m_shared.Stop(0, std::strerror(errno));
        if (source.m_fd >= 0) ::close(source.m_fd);
        return;
    }
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    source.m_nSize = offset < fileSize ? fileSize - offset : 0;
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_iso9660(a);
    archive_read_set_callback_data(a, &source);
    archive_read_set_read_callback(a, ReadSource);
    archive_read_set_seek_callback(a, SeekSource);
    archive_read_set_skip_callback(a, SkipSource);
    if (archive_read_open1(a) != ARCHIVE_OK) {
        const char* why = archive_error_string(a);
        m_shared.Stop(0, why ? why : "not an archive that can be read");
    }
    const CArchiveUnpacker::Limits& limits = m_shared.m_limits;
    for (uint64_t entry = 0; !m_shared.m_bStop; ++entry) {
        struct archive_entry* header = nullptr;
        const int rc = archive_read_next_header(a, &header);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) {
            const char* why = archive_error_string(a);
            m_shared.Stop(entry, why ? why : "the archive is broken");
            break;
        }
        if (entry >= limits.m_nMaxEntries) {
            m_shared.Stop(entry, "more than " + std::to_string(limits.m_nMaxEntries) +
                                     " entries: unpacking stopped");
            break;
        }
        if (TimeUp()) {
            m_shared.Stop(entry, TooLong());
            break;
        }
        const char* raw = archive_entry_pathname_utf8(header);
        if (!raw) raw = archive_entry_pathname(header);
        const std::string name = raw ? raw : "";
        std::string why;
        const std::optional<std::string> rel = CEntryPath::Relative(name, why);
        // A name refused is said by the first reader alone.
        const auto refuse = [&](const std::string& line) {
            if (rel ? Owns(*rel) : m_nReader == 0) m_shared.Refuse(entry, name, line);
        };
        if (!rel) {
            refuse(why + ", refused");
            continue;
        }
        const mode_t type = archive_entry_filetype(header);
        if (const char* target = archive_entry_hardlink(header)) {
            refuse(std::string("a hard link to ") + target + ", refused");
            continue;
        }
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(header);
            refuse(std::string("a symbolic link to ") + (target ? target : "?") + ", refused");
            continue;
        }
        if (type == AE_IFDIR) {
            // The folder that a file in it would be put in.
            if (Owns(*rel) && FolderOf(*rel + "/-") < 0)
                refuse("its folder cannot be made here (a file of that name?)");
            continue;
        }
        if (type != AE_IFREG) {
            refuse("neither a file nor a folder, refused");
            continue;
        }
        if (Owns(*rel)) Extract(a, entry, name, *rel);
    }
    archive_read_free(a);
    ::close(source.m_fd);
}

void Reader::Extract(struct archive* a, uint64_t entry, const std::string& name,
                     const std::string& rel) {
    const CArchiveUnpacker::Limits& limits = m_shared.m_limits;
    const int dir = FolderOf(rel);
    const std::string leaf = rel.substr(rel.rfind('/') + 1);
    const int out = dir < 0 ? -1
                            : ::openat(dir, leaf.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        m_shared.Refuse(entry, name,
                        dir < 0 ? "its folder cannot be made here (a file of that name?)"
                        : errno == EEXIST
                            ? "a second entry of the same path, refused"
                            : std::string("cannot be written: ") + std::strerror(errno));
        return;
    }
    const auto stop = [&](const std::string& why) {
        m_shared.Stop(entry, why);
        ::close(out);
    };
    uint64_t entryEnd = 0, position = 0;  // the entry's bytes so far; where out is
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t at = 0;
        const int r = archive_read_data_block(a, &block, &size, &at);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            const char* err = archive_error_string(a);
            return stop(name + ": " + (err ? err : "its data cannot be read"));
        }
        // A sparse entry's blocks come with their offsets: its holes read as
        // zeros and count as the bytes a reader of it gets.
        const uint64_t from = at >= 0 ? static_cast<uint64_t>(at) : entryEnd;
        const uint64_t grow = from > entryEnd ? from - entryEnd + size
                                              : size - std::min<uint64_t>(size, entryEnd - from);
        const uint64_t before = m_shared.m_nWritten.fetch_add(grow);
        if (from > limits.m_nMaxBytes || grow > limits.m_nMaxBytes ||
            before > limits.m_nMaxBytes - grow)
            return stop("more than " + Mib(limits.m_nMaxBytes) +
                        " would be unpacked: unpacking stopped at " + name);
        const uint64_t written = before + grow;
        entryEnd = std::max<uint64_t>(entryEnd, from + size);
        if (written > limits.m_nGrowthFrom && written / limits.m_nMaxGrowth > m_source.m_nRead)
            return stop(name + ": " + Mib(written) + " unpacked from " +
                        std::to_string(m_source.m_nRead >> 10) +
                        " KiB read, an archive that grows like a bomb: unpacking stopped");
        if (m_shared.m_bStop) {
            ::close(out);  // another reader has said why
            return;
        }
        if (TimeUp()) return stop(TooLong());
        if (from != position && ::lseek(out, static_cast<off_t>(from), SEEK_SET) < 0)
            return stop(name + ": cannot be written: " + std::strerror(errno));
        const char* p = static_cast<const char*>(block);
        for (size_t left = size; left;) {
            const ssize_t w = ::write(out, p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return stop(name + ": cannot be written: " + std::strerror(errno));
            p += w;
            left -= static_cast<size_t>(w);
        }
        position = from + size;
    }
    ::close(out);
    const std::lock_guard lock(m_shared.m_mutex);
    m_shared.m_files.emplace_back(entry, rel);
}

}  // namespace

CArchiveUnpacker::Result CArchiveUnpacker::Unpack(const std::string& path, uint64_t offset,
                                                  const std::string& folder, const Limits& limits,
                                                  unsigned jobs) {
    Result result;
    const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) {
        result.m_strError =
            "the private folder cannot be opened: " + std::string(std::strerror(errno));
        return result;
    }
    Shared shared(limits);
    {
        const unsigned readers = std::max(jobs, 1u);
        std::vector<std::unique_ptr<Reader>> each;
        for (unsigned r = 0; r < readers; ++r)
            each.push_back(std::make_unique<Reader>(shared, root, r, readers));
        std::vector<std::jthread> threads;
        unsigned started = 1;
        for (; started < readers; ++started) {
            try {
                threads.emplace_back([&, started] { each[started]->Run(path, offset); });
            } catch (const std::system_error&) {
                break;
            }
        }
        // Readers that got no thread of their own run here, after the first.
        each[0]->Run(path, offset);
        for (unsigned r = started; r < readers; ++r) each[r]->Run(path, offset);
    }
    ::close(root);
    std::sort(shared.m_files.begin(), shared.m_files.end());
    std::sort(shared.m_refused.begin(), shared.m_refused.end());
    for (auto& [entry, rel] : shared.m_files) result.m_vecFiles.push_back(std::move(rel));
    for (auto& [entry, line] : shared.m_refused) result.m_vecRefused.push_back(std::move(line));
    if (shared.m_error) result.m_strError = std::move(shared.m_error->second);
    return result;
}
