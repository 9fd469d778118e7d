#pragma once

#include "FunctionInfo.h"
#include "ImageView.h"
#include "ModuleInfo.h"

/// Reads the export directory of an image.
class CExportTable {
public:
    /// Ordinals are 16 bits wide: no image can export more functions than this.
    static constexpr uint32_t kMaxFunctions = 0x10000;

    /// Appends one row per exported function (NumberOfFunctions rows, ordinal
    /// Base + index) to rows and puts every export name into names. Names come
    /// from the name pointer table: a function with several names shows the
    /// first; a function without one shows "N/A". An image without an export
    /// directory, or with an unreadable one, gives no rows.
    static void Read(const CImageView& image, FunctionInfoArray& rows, ExportNameMap& names);
};
