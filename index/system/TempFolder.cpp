/*
 * Makes a private temporary folder and removes it with its object, or from a signal handler when
 * the process is interrupted. The constructor publishes the path in g_szFolder and then raises
 * g_bFolder; the handler reads the path only while the flag is up. The two removals differ: the
 * destructor uses std::filesystem, while the handler empties the folder with plain system calls.
 */
#include "index/system/TempFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The folder a signal removes: set while a CTempFolder lives.
char g_szFolder[4096];
volatile sig_atomic_t g_bFolder = 0;

// Removes what is inside the folder dirFd is open on, without following a
// link, by calls a signal handler may make; depth bounds the recursion.
void EmptyAt(int dirFd, int depth) {
    // Every level keeps an 8 KiB buffer on the stack and a descriptor open, so the depth has to be
    // bounded.
    if (depth > 64) return;
    char buffer[8192];
    // Entries are removed while the folder is read: it is read again from
    // its start until a pass removes nothing.
    for (bool removed = true; removed;) {
        removed = false;
        ::lseek(dirFd, 0, SEEK_SET);
        for (;;) {
            // The raw call is used because opendir and readdir may allocate memory, which a signal
            // handler must not do.
            const long n = ::syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                // Mirrors the kernel's directory record. The name runs on past d_name[1], and
                // d_reclen gives the step to the next record.
                struct Entry {
                    uint64_t d_ino;
                    int64_t d_off;
                    unsigned short d_reclen;
                    unsigned char d_type;
                    char d_name[1];
                };
                const auto* e = reinterpret_cast<const Entry*>(buffer + at);
                at += e->d_reclen;
                const char* name = e->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                // Without AT_REMOVEDIR this removes files and links themselves and fails on a
                // folder, which is then opened and emptied below.
                if (::unlinkat(dirFd, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                const int sub =
                    ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) continue;
                EmptyAt(sub, depth + 1);
                ::close(sub);
                // Only a real removal counts as progress, so entries that cannot be deleted do not
                // keep the outer loop going.
                if (::unlinkat(dirFd, name, AT_REMOVEDIR) == 0) removed = true;
            }
        }
    }
}

// Restoring the default action and raising the signal again lets the parent process see a death by
// that signal, not a normal exit.
extern "C" void OnSignal(int sig) {
    if (g_bFolder) {
        const int fd = ::open(g_szFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            EmptyAt(fd, 0);
            ::close(fd);
        }
        ::rmdir(g_szFolder);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

// The constructor installs no handler, so without this call a signal leaves the folder behind.
void CTempFolder::RemoveOnSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

CTempFolder::CTempFolder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "ornavue-system-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable buffer ending in NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        m_strError =
            "cannot make a private folder under " + base.string() + ": " + std::strerror(errno);
        return;
    }
    m_strPath = std::string(name.data()) + "/";
    // Only one folder can be registered at a time. The size with its trailing slash equals the
    // name's length plus its NUL, so it serves as the byte count to copy.
    if (!g_bFolder && m_strPath.size() < sizeof g_szFolder) {
        std::memcpy(g_szFolder, name.data(), m_strPath.size());  // with its NUL
        g_bFolder = 1;
    }
}

CTempFolder::~CTempFolder() {
    if (m_strPath.empty()) return;
    // The slash is left off for the comparison, and the flag drops only if the registered folder
    // is this object's.
    if (g_bFolder && m_strPath.compare(0, m_strPath.size() - 1, g_szFolder) == 0) g_bFolder = 0;
    // remove_all removes a link itself, not what it leads to.
    std::error_code ec;
    fs::remove_all(m_strPath, ec);
}

unsigned long long CTempFolder::DiskUse() const {
    if (m_strPath.empty()) return 0;
    unsigned long long bytes = 0;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(m_strPath, ec), end; !ec && it != end;
         it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        // Hard links share device and inode, so a file with several names is added once.
        if (!seen.emplace(st.st_dev, st.st_ino).second) continue;
        // st_blocks counts units of 512 bytes whatever the file system's block size, so holes in
        // sparse files add nothing.
        bytes += static_cast<unsigned long long>(st.st_blocks) * 512u;
    }
    return bytes;
}
