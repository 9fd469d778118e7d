#include "bench/HeapMeter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> g_nCurrent{0};
std::atomic<size_t> g_nPeak{0};
std::atomic<size_t> g_nBase{0};

void* Allocate(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const size_t now = g_nCurrent += malloc_usable_size(p);
    size_t peak = g_nPeak.load();
    while (now > peak && !g_nPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void Free(void* p) {
    if (!p) return;
    g_nCurrent -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

void CHeapMeter::ResetPeak() {
    g_nBase = g_nCurrent.load();
    g_nPeak = g_nCurrent.load();
}

size_t CHeapMeter::PeakSinceReset() { return g_nPeak.load() - g_nBase.load(); }

size_t CHeapMeter::HeldSinceReset() {
    const size_t now = g_nCurrent.load(), base = g_nBase.load();
    return now > base ? now - base : 0;
}

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }
