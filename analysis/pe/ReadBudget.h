#pragma once

#include <cstdint>

/// How much one reading of an image may still take from it. A well-formed
/// image never reads a lookup entry or a name's bytes twice, so the file's own
/// size bounds both; a hostile image that points many entries at the same
/// bytes runs out of budget instead of multiplying its size in memory.
struct ReadBudget {
    uint64_t m_nEntries = 0;    ///< import lookup entries left
    uint64_t m_nTextBytes = 0;  ///< bytes of names and forwarders left

    static ReadBudget ForFile(uint64_t fileSize) {
        // The fixed part lets a tiny synthetic image read its few names in full.
        return ReadBudget{fileSize / 4 + 64, fileSize + 4096};
    }
};
