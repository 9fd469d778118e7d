#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/module/ModuleCache.h"

/// Reads the files of a folder scan ahead of the scan, on worker threads:
/// each file's record as the module cache would read it, at most a window of
/// them read and not yet taken, so memory does not grow with the folder. The
/// scan takes them in list order.
class CReadAhead {
public:
    /// With no threads, nothing is read ahead (Active is false).
    CReadAhead(std::string folder, const std::vector<std::string>& names, unsigned threads,
               size_t window = 256);
    ~CReadAhead();
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    bool Active() const { return !m_vecThreads.empty(); }
    /// File i's record, once it is read; the files are taken in order, each once.
    CModuleCache::PreRead Take(size_t i);

private:
    void Work();

    const std::string m_strFolder;
    const std::vector<std::string>& m_names;
    const size_t m_nWindow;
    std::mutex m_mutex;
    std::condition_variable m_ready;  // a record is in
    std::condition_variable m_room;   // the window moved on
    std::vector<std::optional<std::pair<size_t, CModuleCache::PreRead>>> m_ring;
    size_t m_nNext = 0;   // the next file a worker takes up
    size_t m_nTaken = 0;  // files the scan has taken
    bool m_bStop = false;
    std::vector<std::thread> m_vecThreads;
};
