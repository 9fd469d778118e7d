#pragma once

#include <string>
#include <vector>

#include "FunctionInfo.h"
#include "ImageView.h"
#include "ModuleInfo.h"
#include "ReadBudget.h"

/// Reads the import directory of an image.
class CImportTable {
public:
    /// One import descriptor as the walk needs it.
    struct Descriptor {
        std::string m_strName;  ///< supplying module as the image spells it; empty if unreadable
        uint32_t m_nOriginalFirstThunk = 0;
        uint32_t m_nFirstThunk = 0;
    };

    /// The descriptors in order, up to the first whose FirstThunk is 0 or that
    /// leaves the image. Names are charged to budget.
    static std::vector<Descriptor> ReadDescriptors(const CImageView& image, ReadBudget& budget);

    /// Appends one row per import of descriptor d to rows. count is the running
    /// number of the next entry (it advances for entries that make no row too);
    /// found is cleared when a name imported by name is not in exports. The
    /// lookup list is the OriginalFirstThunk list, or the FirstThunk list when
    /// that is 0 or unreadable; when neither is readable nothing is appended.
    /// Returns false when the budget ran out.
    static bool ReadEntries(const CImageView& image, const Descriptor& d,
                            const ExportNameMap& exports, FunctionInfoArray& rows, uint32_t& count,
                            bool& found, ReadBudget& budget);
};
