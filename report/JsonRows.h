#pragma once

#include "analysis/pe/FunctionInfo.h"
#include "report/JsonOut.h"

/// The rows of a function list as a JSON array: most of a report's bytes.
/// Each row is laid out from the row as kept, straight into the document's
/// buffer: its fixed parts (keys, indentation, the texts every row of its
/// kind has) copied in one piece, its numbers made by table, its names copied
/// as they are. A row whose texts need more than that (a byte that needs
/// escaping or is not ASCII, a row given as texts) is written by the general
/// writer's calls instead, so the bytes are the same either way.
class CJsonRows {
public:
    /// Writes rows as the member key of the open object: an array of
    /// {"count", "ordinal", "hint", "name", "entry_point", "resolved_name"
    /// (on an import by ordinal that resolves to a name), "forwarded_from" (on
    /// a forward edge's row), "undecorated" (with demangle, on a decorated
    /// name), "missing", "forward_missing" (when true)}, each member as
    /// CJsonOut::Text and CJsonOut::Bool write it.
    static void Write(CJsonOut& json, const char* key, const FunctionInfoArray& rows,
                      bool demangle);
};
