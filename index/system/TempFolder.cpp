#include "index/system/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

CTempFolder::CTempFolder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "ornavue-system-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        m_strError =
            "cannot make a private folder under " + base.string() + ": " + std::strerror(errno);
        return;
    }
    m_strPath = std::string(name.data()) + "/";
}

CTempFolder::~CTempFolder() {
    if (m_strPath.empty()) return;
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
        if (!seen.emplace(st.st_dev, st.st_ino).second) continue;
        bytes += static_cast<unsigned long long>(st.st_blocks) * 512u;
    }
    return bytes;
}
