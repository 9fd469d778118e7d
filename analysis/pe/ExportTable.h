#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/pe/FunctionInfo.h"
#include "analysis/pe/ImageView.h"

/// One exported function as the export directory describes it.
struct ExportEntry {
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t m_nOrdinal = 0;        ///< Base + index, wrapping like the 32-bit field
    int32_t m_nNameIndex = -1;      ///< index of its first name in the name table; -1: no name
    uint32_t m_nName = kNone;       ///< that name as stored: its offset in the list's texts
    uint32_t m_nRva = 0;            ///< the function table's entry; 0: no function there
    uint32_t m_nForwarder = kNone;  ///< "NTDLL.RtlAllocateHeap" when forwarded: its offset
};

/// The exported functions of one image, in function-table order.
struct ExportList {
    bool m_bHasNames = false;  ///< the table lists names at all (changes the ordinal text)
    std::vector<ExportEntry> m_vecEntries;
    std::string m_strTexts;  ///< the names and forwarders, each ending in NUL
    uint32_t m_nBase = 0;    ///< the ordinal of the first entry
    /// What the reader could not read, one line each with where; empty for
    /// a well-formed table.
    std::vector<std::string> m_vecDiagnostics;

    /// The export with this ordinal, or null when the table has no function
    /// there (outside Base..Base+NumberOfFunctions-1, or a zero address).
    const ExportEntry* ByOrdinal(uint32_t ordinal) const {
        const uint32_t index = ordinal - m_nBase;  // wraps below Base, like the field
        if (index >= m_vecEntries.size() || m_vecEntries[index].m_nRva == 0) return nullptr;
        return &m_vecEntries[index];
    }

    /// The text at offset (empty for kNone).
    std::string_view Text(uint32_t offset) const {
        return offset == ExportEntry::kNone ? std::string_view()
                                            : std::string_view(m_strTexts.c_str() + offset);
    }

    /// Every name of the name pointer table that names a function (a
    /// function may have several), as its text offset and the entry it
    /// names, in name order once IndexNames has run.
    std::vector<std::pair<uint32_t, uint32_t>> m_vecNames;
    /// The first eight bytes of each name of m_vecNames (zero-filled, the
    /// first byte highest), in the same order: most steps of a lookup
    /// compare these and never touch the texts.
    std::vector<uint64_t> m_vecNameHeads;
    /// Puts m_vecNames in name order; of equal names the first in the table
    /// stays first. A linker writes them sorted, for the loader's binary search.
    void IndexNames();
    /// The export called name, as the loader finds it; null when none is.
    const ExportEntry* ByName(std::string_view name) const;
    /// The head of the text at text (avail bytes readable there): its first
    /// eight bytes, big-endian so that heads order as the texts do; bytes
    /// after the end of the text (its NUL) are zero, as are those of a
    /// shorter text. Inline: every name of every list and every lookup takes one.
    static uint64_t Head(const char* text, size_t avail) {
        uint64_t word = 0;  // text[0] in the lowest byte
        if (avail >= 8) {
            std::memcpy(&word, text, 8);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        } else {
            for (size_t i = avail; i-- > 0;) word = word << 8 | static_cast<unsigned char>(text[i]);
        }
        // The lowest zero byte (the NUL) and all above it become zero; the
        // zero-byte test is exact for the lowest one.
        constexpr uint64_t kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        const uint64_t zeros = (word - kLow) & ~word & kHigh;
        if (zeros != 0) word &= (zeros & (0 - zeros)) / 0x80 - 1;
        return __builtin_bswap64(word);
    }
};

/// Reads the export directory of an image.
class CExportTable {
public:
    /// Ordinals are 16 bits wide: no image can export more functions than this.
    static constexpr uint32_t kMaxFunctions = 0x10000;

    /// One entry per exported function (NumberOfFunctions of them, ordinal
    /// Base + index), with every export name indexed. Names come from the
    /// name pointer table: a function with several names shows the first. An
    /// image without an export directory, or with an unreadable one, gives none.
    static ExportList ReadEntries(const CImageView& image);
};
