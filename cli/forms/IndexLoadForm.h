#pragma once
// --index DB: the index opened, and what --load and --merge store in it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CArchiveIndex;

class CIndexLoadForm {
public:
    /// Opens (or makes) the index at path; nullptr, said on standard error,
    /// when it cannot be or the file is no index.
    static std::unique_ptr<CArchiveIndex> Open(const std::string& path);

    /// Stores the records of each JSON Lines file of loadFiles and takes in
    /// each shard of mergeShards, then writes one line of what was stored.
    /// Returns the exit status when the run ends here (nothing was to load,
    /// merge or ask after: more is false; or a load or merge failed), and
    /// nothing when the run goes on.
    static std::optional<int> Run(CArchiveIndex& index, const std::string& indexPath,
                                  const std::vector<std::string>& loadFiles,
                                  const std::vector<std::string>& mergeShards, bool more);

private:
    static bool LoadLines(CArchiveIndex& index, const std::string& file, size_t& loaded,
                          size_t& refused);
};
