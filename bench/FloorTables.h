#pragma once

#include <cstddef>
#include <vector>

#include "analysis/pe/ExportTable.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/pe/ReadBudget.h"

/// What the floor programs do for each file named: open it once, read its
/// export table and every import descriptor's entries, as the analysis reads
/// each module. Returns how many rows that gave (0 for a file that is no image).
inline size_t ReadFloorTables(const char* path) {
    const std::optional<CImageView> image = CImageView::Open(path);
    if (!image) return 0;
    size_t rows = CExportTable::ReadEntries(*image).m_vecEntries.size();
    ReadBudget budget = ReadBudget::ForFile(image->FileSize());
    uint32_t count = 1;
    std::vector<ImportLookup> entries;
    for (const CImportTable::Descriptor& d : CImportTable::ReadDescriptors(*image, budget))
        if (!CImportTable::ReadEntries(*image, d, entries, count, budget)) break;
    return rows + entries.size();
}
