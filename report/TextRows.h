#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "analysis/pe/FunctionInfo.h"

/// A function list as the text report's table: a title line, then a header
/// and a line per row in the panes' column order, each column as wide as its
/// widest text (up to a limit; a longer text runs over). A row whose texts
/// are plain ASCII is laid out straight into the buffer; any other (a text
/// that is shown escaped, a row given as texts) is made cell by cell through
/// the escaping of CNameText, with the same bytes either way.
class CTextRows {
public:
    struct Table {
        const char* m_szTitle;         ///< "Imports"
        const char* m_szOrdinalTitle;  ///< "Import-Ordinal"
        const char* m_szNameTitle;     ///< "Imported-Function Names"
        bool m_bMarkMissing = false;   ///< "MISSING" (red with color) and the forward mark
        bool m_bColor = false;
        bool m_bDemangle = false;  ///< the undecorated form "(...)" beside a decorated name
    };
    /// text appended to line, padded with blanks to width columns; escaped
    /// when it comes from a file.
    static void Pad(std::string& line, std::string_view text, size_t width, bool escape);

    /// How each row is laid out: Fast as above, or General, every row cell by
    /// cell (the form the fast one is held to).
    enum class Layout { Fast, General };
    /// Appends the table of rows to buffer, writing buffer out to out (and
    /// emptying it) whenever it has grown large.
    static void Write(std::ostream& out, std::string& buffer, const Table& table,
                      const FunctionInfoArray& rows, Layout layout = Layout::Fast);
};
