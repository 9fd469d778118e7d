#include "views/document/PaintingWait.h"

void CPaintingWait::Wait(const std::function<bool()>& ready) {
    QEventLoop loop;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pLoop = &loop;
    }
    // Made true before the loop was known: not woken, and not waited for.
    // Made true after: the quit is posted, and ends the loop when it runs.
    if (!ready()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pLoop = nullptr;
}

void CPaintingWait::Wake() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pLoop) QMetaObject::invokeMethod(m_pLoop, &QEventLoop::quit, Qt::QueuedConnection);
}
