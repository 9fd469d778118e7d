#include "FolderListings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "FileProbe.h"

std::shared_ptr<const CFolderListings::Listing> CFolderListings::List(const std::string& folder) {
    auto listing = std::make_shared<Listing>();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                            &::closedir);
    if (!dir) return listing;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        (*listing)[CFileProbe::ToUpper(name)].push_back(std::move(name));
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
