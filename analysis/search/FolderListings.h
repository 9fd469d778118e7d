#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
    /// The key of an entry name: its ASCII letters upper-cased (as Windows
    /// compares file names, for the names a module imports).
    static std::string KeyOf(std::string name) {
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return name;
    }
    /// The patterns of a pattern text, split at commas, blanks trimmed, empty ones skipped.
    static std::vector<std::string> SplitPatterns(const std::string& text);
    /// True when name matches pattern ('*' any run, '?' one character), ignoring case.
    static bool MatchesPattern(const std::string& name, const std::string& pattern);
    /// The same for a name and a pattern that are their keys already (KeyOf).
    static bool MatchesKey(std::string_view key, std::string_view patternKey);
    /// The regular files of folder whose names match pattern, in name order
    /// ignoring case. Directories, devices, FIFOs, sockets and links that lead
    /// nowhere are left out; nothing is opened.
    static std::vector<std::string> ListFiles(const std::string& folder,
                                              const std::string& pattern);
    /// The files a scan tests, in its order: those of each pattern of a
    /// pattern text in turn, each as ListFiles gives them, from one pass over
    /// the folder. error (when given) says why the folder could not be listed.
    static std::vector<std::string> ListMatching(const std::string& folder,
                                                 const std::string& patterns,
                                                 std::string* error = nullptr);

    /// How many folders' listings are kept.
    static constexpr size_t kFolders = 64;

    /// The listing of folder (empty: the current directory; else ending in '/').
    std::shared_ptr<const Listing> Get(const std::string& folder);
    /// Lists folder now, without keeping it.
    static std::shared_ptr<const Listing> List(const std::string& folder);

private:
    /// The files of each pattern, as ListFiles gives them, from one pass over the folder.
    static std::vector<std::vector<std::string>> ListGroups(
        const std::string& folder, const std::vector<std::string>& patterns,
        std::string* error = nullptr);
    struct Kept {
        std::shared_ptr<const Listing> m_pListing;
        long long m_nMtimeNs = 0;
        std::list<std::string>::iterator m_itUse;
    };
    std::mutex m_mutex;
    std::unordered_map<std::string, Kept> m_mapKept;
    std::list<std::string> m_listUse;  // the folders kept, the one used last first
};
