#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/module/ModuleCache.h"

/// Reads the files of a folder scan ahead of the scan, on worker threads:
/// each file's record as the module cache would read it, at most a window of
/// them read and not yet taken, so memory does not grow with the folder. The
/// scan takes them in list order. No lock is taken per file: a thread sleeps
/// only when the scan waits for a file or a worker for room in the window.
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

    static constexpr size_t kEmpty = SIZE_MAX;
    static constexpr size_t kChunk = 32;  // files a worker takes up at a time

    const std::string m_strFolder;
    const std::vector<std::string>& m_names;
    const size_t m_nWindow;                                          // a whole number of chunks
    std::unique_ptr<std::optional<CModuleCache::PreRead>[]> m_ring;  // the window's records
    // Per chunk of the window: the first file of the chunk read into it (kEmpty: none).
    std::unique_ptr<std::atomic<size_t>[]> m_chunks;
    std::atomic<size_t> m_nNext{0};   // the next file a worker takes up
    std::atomic<size_t> m_nTaken{0};  // files the scan has taken
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bScanWaits{false};    // the scan waits for a file
    std::atomic<unsigned> m_nRoomWaiters{0};  // workers wait for room
    std::vector<std::thread> m_vecThreads;
};
