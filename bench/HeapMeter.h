#pragma once
// Counts the bytes the process has on the heap, and the peak since the last
// reset, by replacing the global operator new and delete of the benchmark.

#include <cstddef>

class CHeapMeter {
public:
    /// Starts a new peak at the current level.
    static void ResetPeak();
    /// The most bytes held at once since ResetPeak, above the level then.
    static size_t PeakSinceReset();
    /// The bytes held now, above the level at ResetPeak.
    static size_t HeldSinceReset();
};
