#pragma once

#include <QEventLoop>
#include <functional>
#include <mutex>

/// Waits on the main thread for work on another, the windows painted
/// meanwhile and the user's input held (so nothing else starts), and goes on
/// the moment the work says it is done: no polling.
class CPaintingWait {
public:
    /// Returns once ready() is true (at once when it already is).
    void Wait(const std::function<bool()>& ready);
    /// Called from any thread after what ready() tells was made true.
    void Wake();

private:
    std::mutex m_mutex;
    QEventLoop* m_pLoop = nullptr;
};
