#pragma once

#include "ExportTable.h"
#include "FunctionInfo.h"
#include "ImportTable.h"

/// The one place where an ordinal, a hint or an address becomes the text of a
/// function row: the entries the table readers give go into a
/// FunctionInfoArray as they are, and Format makes a row's texts when the row
/// is read.
class CRowFormatter {
public:
    /// Appends an export row for every entry of list to rows (counted from 1).
    static void AppendExportRows(const ExportList& list, FunctionInfoArray& rows);
    /// Appends the row of an import; missing marks a name or an ordinal its
    /// supplier does not export; resolvedName: the name an ordinal resolves to.
    static void AppendImportRow(const ImportLookup& entry, bool missing, FunctionInfoArray& rows,
                                std::string_view resolvedName = {});
    /// The texts of a kept row of rows, written into out.
    static void Format(const FunctionInfoArray& rows, const FunctionInfoArray::Row& row,
                       FunctionInfo& out);
};
