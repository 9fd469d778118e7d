#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "analysis/pe/ExportTable.h"
#include "analysis/pe/FunctionInfo.h"
#include "analysis/pe/ImportTable.h"

/// The one place where an ordinal, a hint or an address becomes the text of a
/// function row: the entries the table readers give go into a
/// FunctionInfoArray as they are, and Format makes a row's texts when the row
/// is read.
class CRowFormatter {
public:
    /// Appends an export row for every entry of list to rows (counted from 1).
    static void AppendExportRows(const ExportList& list, FunctionInfoArray& rows);
    /// The same from a list that is done with: into an array without texts
    /// yet, its texts are moved, not copied (the list is left without them).
    static void AppendExportRows(ExportList&& list, FunctionInfoArray& rows);
    /// Appends the row of an import; missing marks a name or an ordinal its
    /// supplier does not export; resolvedName: the name an ordinal resolves to.
    static void AppendImportRow(const ImportLookup& entry, bool missing, FunctionInfoArray& rows,
                                std::string_view resolvedName = {});
    /// How many columns each text of row i of rows takes, shown escaped (as
    /// CNameText::Escaped shows it): count, ordinal, hint, name, entry point.
    /// Worked out without making the texts.
    static std::array<size_t, 5> Widths(const FunctionInfoArray& rows, size_t i);
    /// A row's texts as views: the numbers made in a buffer of its own, the
    /// names where the rows keep them. Valid while both live.
    struct Views {
        std::string_view m_count, m_ordinal, m_hint, m_name, m_entryPoint;
        std::string_view m_resolvedName, m_forwardedFrom;
        bool m_bMissing = false;
        bool m_bForwardMissing = false;
        char m_buffer[96];
    };
    /// The texts of row i of rows as Format makes them, as views.
    static void View(const FunctionInfoArray& rows, size_t i, Views& out);
    static void View(const FunctionInfoArray& rows, const FunctionInfoArray::Row& row, Views& out);
    /// The texts of a kept row of rows, written into out.
    static void Format(const FunctionInfoArray& rows, const FunctionInfoArray::Row& row,
                       FunctionInfo& out);
};
