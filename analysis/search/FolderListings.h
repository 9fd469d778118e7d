#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

/// Folder listings shared by the analyses of a batch (or of a folder
/// search), on any thread: a folder that many analyses search is listed once
/// while it stays unchanged (its modification time), not once per analysis.
/// At most a fixed number of folders are kept, the ones used last.
class CFolderListings {
public:
    /// Upper-cased entry name -> the entries with that name, sorted.
    using Listing = std::unordered_map<std::string, std::vector<std::string>>;
    /// How many folders' listings are kept.
    static constexpr size_t kFolders = 64;

    /// The listing of folder (empty: the current directory; else ending in '/').
    std::shared_ptr<const Listing> Get(const std::string& folder);
    /// Lists folder now, without keeping it.
    static std::shared_ptr<const Listing> List(const std::string& folder);

private:
    struct Kept {
        std::shared_ptr<const Listing> m_pListing;
        long long m_nMtimeNs = 0;
        std::list<std::string>::iterator m_itUse;
    };
    std::mutex m_mutex;
    std::unordered_map<std::string, Kept> m_mapKept;
    std::list<std::string> m_listUse;  // the folders kept, the one used last first
};
