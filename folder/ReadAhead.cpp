#include "folder/ReadAhead.h"

CReadAhead::CReadAhead(std::string folder, const std::vector<std::string>& names, unsigned threads,
                       size_t window)
    : m_strFolder(std::move(folder)), m_names(names), m_nWindow(window ? window : 1) {
    if (threads == 0) return;
    m_ring.resize(m_nWindow);
    for (unsigned t = 0; t < threads; ++t) m_vecThreads.emplace_back([this] { Work(); });
}

CReadAhead::~CReadAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_room.notify_all();
    for (std::thread& thread : m_vecThreads) thread.join();
}

void CReadAhead::Work() {
    for (;;) {
        size_t i;
        {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [&] {
                return m_bStop || m_nNext >= m_names.size() || m_nNext < m_nTaken + m_nWindow;
            });
            if (m_bStop || m_nNext >= m_names.size()) return;
            i = m_nNext++;
        }
        CModuleCache::PreRead read = CModuleCache::Read(m_strFolder + m_names[i]);
        {
            std::lock_guard lock(m_mutex);
            m_ring[i % m_nWindow].emplace(i, std::move(read));
        }
        m_ready.notify_all();
    }
}

CModuleCache::PreRead CReadAhead::Take(size_t i) {
    std::unique_lock lock(m_mutex);
    auto& slot = m_ring[i % m_nWindow];
    m_ready.wait(lock, [&] { return slot && slot->first == i; });
    CModuleCache::PreRead read = std::move(slot->second);
    slot.reset();
    m_nTaken = i + 1;
    lock.unlock();
    m_room.notify_all();
    return read;
}
