#include "folder/ReadAhead.h"

#include <algorithm>

CReadAhead::CReadAhead(std::string folder, const std::vector<std::string>& names, unsigned threads,
                       size_t window)
    : m_strFolder(std::move(folder)),
      m_names(names),
      m_nWindow((std::max<size_t>(window, 1) + kChunk - 1) / kChunk * kChunk) {
    if (threads == 0) return;
    m_ring = std::make_unique<std::optional<CModuleCache::PreRead>[]>(m_nWindow);
    m_chunks = std::make_unique<std::atomic<size_t>[]>(m_nWindow / kChunk);
    for (size_t c = 0; c < m_nWindow / kChunk; ++c) m_chunks[c].store(kEmpty);
    for (unsigned t = 0; t < threads; ++t) m_vecThreads.emplace_back([this] { Work(); });
}

CReadAhead::~CReadAhead() {
    m_bStop.store(true);
    // Wakes the workers waiting for room, whether or not one is counted yet.
    m_nTaken.store(SIZE_MAX / 2);
    m_nTaken.notify_all();
    for (std::thread& thread : m_vecThreads) thread.join();
}

void CReadAhead::Work() {
    for (;;) {
        // A chunk of files at a time: the scan waits (when it must) for a
        // chunk, not for each file.
        const size_t from = m_nNext.fetch_add(kChunk, std::memory_order_relaxed);
        if (from >= m_names.size()) return;
        const size_t to = std::min(m_names.size(), from + kChunk);
        // The chunk goes where the chunk a window before it was: it waits
        // until that one is taken.
        for (size_t taken = m_nTaken.load(); from + kChunk > taken + m_nWindow;
             taken = m_nTaken.load()) {
            if (m_bStop.load()) return;
            // Counted before the value is looked at again: the scan then
            // either sees a waiter and wakes it, or this sees the new value.
            m_nRoomWaiters.fetch_add(1);
            if (m_nTaken.load() == taken && !m_bStop.load()) m_nTaken.wait(taken);
            m_nRoomWaiters.fetch_sub(1);
        }
        for (size_t i = from; i < to; ++i) {
            if (m_bStop.load()) return;
            m_ring[i % m_nWindow].emplace(CModuleCache::Read(m_strFolder + m_names[i]));
        }
        std::atomic<size_t>& done = m_chunks[(from / kChunk) % (m_nWindow / kChunk)];
        done.store(from);
        if (m_bScanWaits.load()) done.notify_all();
    }
}

CModuleCache::PreRead CReadAhead::Take(size_t i) {
    std::atomic<size_t>& done = m_chunks[(i / kChunk) % (m_nWindow / kChunk)];
    const size_t from = i / kChunk * kChunk;
    for (size_t held = done.load(); held != from; held = done.load()) {
        m_bScanWaits.store(true);
        if (done.load() == held) done.wait(held);
        m_bScanWaits.store(false);
    }
    std::optional<CModuleCache::PreRead>& slot = m_ring[i % m_nWindow];
    CModuleCache::PreRead read = std::move(*slot);
    slot.reset();
    if (i + 1 == from + kChunk || i + 1 == m_names.size()) done.store(kEmpty);
    m_nTaken.store(i + 1);
    // Workers waiting for room are woken a chunk at a time, and only when one waits.
    if ((i + 1) % kChunk == 0 && m_nRoomWaiters.load() > 0) m_nTaken.notify_all();
    return read;
}
