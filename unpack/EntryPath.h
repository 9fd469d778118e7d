#pragma once

#include <optional>
#include <string>

/// The name of an archive's entry as a path inside the private folder it is
/// unpacked into.
class CEntryPath {
public:
    /// The relative path name stands for, its parts joined with '/' ('\\'
    /// separates parts too, as Windows archivers write it; "." parts and
    /// repeated separators dropped). Empty optional, with why set, for a name
    /// that would reach outside the folder or cannot be a file's: an
    /// absolute path, a drive ("C:"), a ".." part, a NUL or control byte,
    /// nothing left, or a part or the whole longer than a file system takes.
    static std::optional<std::string> Relative(const std::string& name, std::string& why);

    static constexpr size_t kMaxPartBytes = 255;
    static constexpr size_t kMaxPathBytes = 1024;
};
