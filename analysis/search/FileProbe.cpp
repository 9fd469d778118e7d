#include "analysis/search/FileProbe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

std::string CFileProbe::OpenForReadingError(const std::string& path) {
    if (path.empty()) return std::strerror(ENOENT);
    // stat and access look the path up without opening it: a FIFO or device
    // named like a module is never opened, and a probe costs no file handle.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return {};
}

std::string CFileProbe::ToUpper(std::string text) {
    return CFolderListings::KeyOf(std::move(text));
}

const CFileProbe::Listing& CFileProbe::ListFolder(const std::string& folder) {
    std::shared_ptr<const Listing>& listing = m_mapListings[folder];
    if (!listing) listing = m_pShared ? m_pShared->Get(folder) : CFolderListings::List(folder);
    return *listing;
}

std::optional<std::string> CFileProbe::Find(const std::string& folder, const std::string& name,
                                            const Test& test) {
    if (name.empty()) return std::nullopt;
    auto counts = [&](const std::string& path) {
        return test ? test(path) : IsReadableRegularFile(path);
    };
    std::string exact = folder + name;
    if (counts(exact)) return exact;
    const Listing& listing = ListFolder(folder);
    auto it = listing.find(ToUpper(name));
    if (it == listing.end()) return std::nullopt;
    for (const std::string& candidate : it->second) {
        if (candidate == name) continue;  // already tried
        std::string path = folder + candidate;
        if (counts(path)) return path;
    }
    return std::nullopt;
}

std::optional<std::string> CFileProbe::FindPath(const std::string& path, const Test& test) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return Find("", path, test);
    return Find(path.substr(0, slash + 1), path.substr(slash + 1), test);
}
