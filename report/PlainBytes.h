#pragma once
// Copying a text into an output buffer while every byte of it may stand as it
// is, eight bytes at a time: the rows' writers lay out plain names with it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace report_bytes {

/// s copied at p when every byte of it passes; returns the end, or nullptr
/// (having copied some of it) when one does not. anyFails(word) says whether
/// any of eight bytes fails, passes(byte) whether one passes. Eight bytes at a
/// time, the last eight overlapping those before; four and four overlapping
/// for a short text.
template <class AnyFails, class Passes>
inline char* CopyWhilePassing(char* p, std::string_view s, AnyFails anyFails, Passes passes) {
    const char* bytes = s.data();
    const size_t n = s.size();
    if (n >= 8) {
        uint64_t word;
        for (size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&word, bytes + i, 8);
            if (anyFails(word)) return nullptr;
            std::memcpy(p + i, &word, 8);
        }
        std::memcpy(&word, bytes + n - 8, 8);
        if (anyFails(word)) return nullptr;
        std::memcpy(p + n - 8, &word, 8);
        return p + n;
    }
    if (n >= 4) {
        uint32_t first, last;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + n - 4, 4);
        if (anyFails(first | uint64_t{last} << 32)) return nullptr;
        std::memcpy(p, &first, 4);
        std::memcpy(p + n - 4, &last, 4);
        return p + n;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!passes(static_cast<unsigned char>(bytes[i]))) return nullptr;
        p[i] = bytes[i];
    }
    return p + n;
}

}  // namespace report_bytes
