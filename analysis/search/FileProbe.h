#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/search/FolderListings.h"

/// Tests whether a module file exists, the way Windows would find it on this
/// case-sensitive system: the exact name first, then a case-insensitive match
/// of the name in the same folder. Only regular files that open for reading
/// count (a symlink to one is fine). Folder listings are kept for the life of
/// the probe, so one analysis lists each folder at most once; with shared
/// listings, many analyses list it once.
class CFileProbe {
public:
    explicit CFileProbe(std::shared_ptr<CFolderListings> shared = nullptr)
        : m_pShared(std::move(shared)) {}

    /// Tells whether a candidate path counts as the file looked for.
    using Test = std::function<bool(const std::string& path)>;

    /// The path of the file called name in folder (folder empty or ending in
    /// '/'), or an empty optional when there is none. test decides whether a
    /// candidate counts (by default: IsReadableRegularFile).
    std::optional<std::string> Find(const std::string& folder, const std::string& name,
                                    const Test& test = {});
    /// The same for a path: its folder part and its file name.
    std::optional<std::string> FindPath(const std::string& path, const Test& test = {});

    /// True when path names a regular file that opens for reading. Never
    /// blocks on a FIFO or device.
    static bool IsReadableRegularFile(const std::string& path) {
        return OpenForReadingError(path).empty();
    }
    /// Empty when path names a regular file that opens for reading, else why
    /// not ("No such file or directory", "not a regular file", ...).
    static std::string OpenForReadingError(const std::string& path);
    /// ASCII upper case, as module names are compared.
    static std::string ToUpper(std::string text);

private:
    using Listing = CFolderListings::Listing;
    const Listing& ListFolder(const std::string& folder);

    std::shared_ptr<CFolderListings> m_pShared;
    // Folder -> its listing, as this probe first saw it.
    std::unordered_map<std::string, std::shared_ptr<const Listing>> m_mapListings;
};
