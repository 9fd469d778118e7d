#include "analysis/search/FolderListings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "analysis/text/TextList.h"

std::shared_ptr<const CFolderListings::Listing> CFolderListings::List(const std::string& folder) {
    auto listing = std::make_shared<Listing>();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                            &::closedir);
    if (!dir) return listing;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        (*listing)[KeyOf(name)].push_back(std::move(name));
    }
    for (auto& [key, names] : *listing) std::sort(names.begin(), names.end());
    return listing;
}

std::shared_ptr<const CFolderListings::Listing> CFolderListings::Get(const std::string& folder) {
    // A folder whose entries change gets a new modification time: listed again.
    struct stat st {};
    const bool known = ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0;
    const long long mtime =
        known ? static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_mapKept.find(folder);
        if (it != m_mapKept.end() && it->second.m_nMtimeNs == mtime && known) {
            m_listUse.splice(m_listUse.begin(), m_listUse, it->second.m_itUse);
            return it->second.m_pListing;
        }
    }
    // Listed outside the lock: other threads go on with other folders.
    std::shared_ptr<const Listing> listing = List(folder);
    if (!known) return listing;
    std::lock_guard lock(m_mutex);
    auto it = m_mapKept.find(folder);
    if (it != m_mapKept.end()) {
        it->second.m_pListing = listing;
        it->second.m_nMtimeNs = mtime;
        m_listUse.splice(m_listUse.begin(), m_listUse, it->second.m_itUse);
        return listing;
    }
    m_listUse.push_front(folder);
    m_mapKept.emplace(folder, Kept{listing, mtime, m_listUse.begin()});
    if (m_mapKept.size() > kFolders) {
        m_mapKept.erase(m_listUse.back());
        m_listUse.pop_back();
    }
    return listing;
}

std::vector<std::string> CFolderListings::SplitPatterns(const std::string& text) {
    return SplitTrimmed(text, ',');
}

bool CFolderListings::MatchesPattern(const std::string& name, const std::string& pattern) {
    return MatchesKey(KeyOf(name), KeyOf(pattern));
}

bool CFolderListings::MatchesKey(std::string_view n, std::string_view p) {
    // Iterative glob with one back-track point: linear in practice, never exponential.
    size_t i = 0, j = 0, star = std::string::npos, mark = 0;
    while (i < n.size()) {
        if (j < p.size() && (p[j] == '?' || p[j] == n[i])) {
            ++i;
            ++j;
        } else if (j < p.size() && p[j] == '*') {
            star = j++;
            mark = i;
        } else if (star != std::string::npos) {
            j = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    while (j < p.size() && p[j] == '*') ++j;
    return j == p.size();
}

std::vector<std::vector<std::string>> CFolderListings::ListGroups(
    const std::string& folder, const std::vector<std::string>& patterns, std::string* error) {
    // One pass over the folder for all patterns; only entries that match one are stat'ed.
    std::vector<std::vector<std::pair<std::string, std::string>>> keyed(
        patterns.size());  // upper name, name
    const std::string dirPath = folder.empty() ? "/" : folder;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dirPath.c_str()), &::closedir);
    if (!dir && error) *error = std::strerror(errno);
    if (dir) {
        const int dirFd = ::dirfd(dir.get());
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            bool regular = false, statted = false;
            for (size_t g = 0; g < patterns.size(); ++g) {
                if (!MatchesPattern(name, patterns[g])) continue;
                if (!statted) {
                    // stat follows a link: a loop or a dangling link fails here and is left out.
                    struct stat st {};
                    regular = ::fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
                    statted = true;
                }
                if (regular) keyed[g].emplace_back(KeyOf(name), name);
            }
        }
    }
    std::vector<std::vector<std::string>> groups(patterns.size());
    for (size_t g = 0; g < patterns.size(); ++g) {
        std::sort(keyed[g].begin(), keyed[g].end());
        groups[g].reserve(keyed[g].size());
        for (auto& [key, name] : keyed[g]) groups[g].push_back(std::move(name));
    }
    return groups;
}

std::vector<std::string> CFolderListings::ListFiles(const std::string& folder,
                                                    const std::string& pattern) {
    return std::move(ListGroups(folder, {pattern}).front());
}

std::vector<std::string> CFolderListings::ListMatching(const std::string& folder,
                                                       const std::string& patterns,
                                                       std::string* error) {
    std::vector<std::string> files;
    for (std::vector<std::string>& group : ListGroups(folder, SplitPatterns(patterns), error))
        files.insert(files.end(), std::make_move_iterator(group.begin()),
                     std::make_move_iterator(group.end()));
    return files;
}
