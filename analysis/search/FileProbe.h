#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

/// Tests whether a module file exists, the way Windows would find it on this
/// case-sensitive system: the exact name first, then a case-insensitive match
/// of the name in the same folder. Only regular files that open for reading
/// count (a symlink to one is fine). Folder listings are kept for the life of
/// the probe, so one analysis lists each folder at most once.
class CFileProbe {
public:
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
    // Folder -> upper-cased entry name -> the entries with that name, sorted.
    using Listing = std::unordered_map<std::string, std::vector<std::string>>;
    const Listing& ListFolder(const std::string& folder);

    std::unordered_map<std::string, Listing> m_mapListings;
};
