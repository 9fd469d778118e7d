#pragma once

#include "ExportTable.h"
#include "FunctionInfo.h"
#include "ImportTable.h"

/// Makes the texts of function rows from the entries the table readers give:
/// the one place where an ordinal, a hint or an address becomes text.
class CRowFormatter {
public:
    /// The row of export i of list (counted from 1 in its list).
    static FunctionInfo ExportRow(const ExportList& list, size_t i);
    /// Appends a row for every entry of list to rows.
    static void AppendExportRows(const ExportList& list, FunctionInfoArray& rows);
    /// The row of an import; missing marks a name its supplier does not export.
    static FunctionInfo ImportRow(const ImportLookup& entry, bool missing);
};
