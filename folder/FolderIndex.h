#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/search/SearchPath.h"

class CArchiveIndex;

/// An index, in memory, of some files of a folder and of every module they
/// reach: the questions an archive index answers, asked of a folder scan.
class CFolderIndex {
public:
    /// Makes the records of files (paths) and of the suppliers they reach,
    /// at every level, each file once, on a few threads. progress (when
    /// given) is told after each of files; cancel is polled between files.
    /// Null, with error, when no index could be made.
    static std::unique_ptr<CArchiveIndex> Build(
        const std::vector<std::string>& files, const CSearchPath& searchPath, std::string& error,
        const std::function<void(size_t done)>& progress = {},
        const std::atomic<bool>* cancel = nullptr);
};
