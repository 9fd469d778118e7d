#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FunctionInfo.h"
#include "ImageView.h"
#include "ModuleInfo.h"

/// One exported function as the export directory describes it.
struct ExportEntry {
    uint32_t m_nOrdinal = 0;     ///< Base + index, wrapping like the 32-bit field
    int32_t m_nNameIndex = -1;   ///< index of its first name in the name table; -1: no name
    std::string m_strName;       ///< that name as stored; empty when it has none
    uint32_t m_nRva = 0;         ///< the function table's entry
    std::string m_strForwarder;  ///< "NTDLL.RtlAllocateHeap" when forwarded, else empty
};

/// The exported functions of one image, in function-table order.
struct ExportList {
    bool m_bHasNames = false;  ///< the table lists names at all (changes the ordinal text)
    std::vector<ExportEntry> m_vecEntries;
};

/// Reads the export directory of an image.
class CExportTable {
public:
    /// Ordinals are 16 bits wide: no image can export more functions than this.
    static constexpr uint32_t kMaxFunctions = 0x10000;

    /// One entry per exported function (NumberOfFunctions of them, ordinal
    /// Base + index), and every export name into names (unless null). Names
    /// come from the name pointer table: a function with several names keeps
    /// the first. An image without an export directory, or with an unreadable
    /// one, gives none.
    static ExportList ReadEntries(const CImageView& image, ExportNameMap* names);

    /// The same as rows: appends one row per exported function to rows.
    static void Read(const CImageView& image, FunctionInfoArray& rows, ExportNameMap* names);
    static void Read(const CImageView& image, FunctionInfoArray& rows, ExportNameMap& names);
};
