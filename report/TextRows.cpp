#include "report/TextRows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "analysis/text/Demangler.h"
#include "analysis/text/NameText.h"
#include "analysis/text/NumberText.h"
#include "analysis/text/RowFormatter.h"
#include "report/PlainBytes.h"

namespace {

// No column is padded wider than this: a longer text runs over, so one long
// name (a damaged file has them) does not widen every row of its table.
constexpr size_t kMaxPaddedWidth = 64;
// Written out whenever this much has gathered.
constexpr size_t kFlushSize = 1 << 16;

constexpr size_t kCells = 5;
using Cells = std::array<std::string_view, kCells>;
// Names and entry points (forwarders) come from the file: shown escaped.
constexpr std::array<bool, kCells> kEscaped = {false, false, false, true, true};

Cells CellsOf(const CRowFormatter::Views& r) {
    return {r.m_count, r.m_ordinal, r.m_hint, r.m_name, r.m_entryPoint};
}

// One line of the table, cell by cell: the header (escape false) or a row.
void WriteGeneral(std::string& buffer, const CTextRows::Table& table,
                  const std::array<size_t, kCells>& width, const Cells& c, bool missing,
                  bool escape, std::string_view resolved, bool forwardMissing,
                  std::string_view undecorated) {
    buffer += "    ";
    if (missing && table.m_bColor) buffer += "\033[31m";
    // A row with nothing after its cells ends at its last text: the
    // cells after it, and its own padding, are left out.
    size_t last = kCells - 1;
    if (!missing && !forwardMissing)
        while (last > 0 && c[last].empty()) --last;
    const size_t start = buffer.size();
    for (size_t i = 0; i <= last; ++i) {
        if (i == last && !missing && !forwardMissing) {
            if (escape && kEscaped[i])
                CNameText::AppendEscaped(buffer, c[i]);
            else
                buffer += c[i];
            break;
        }
        CTextRows::Pad(buffer, c[i], width[i], escape && kEscaped[i]);
        if (i < kCells - 1) buffer += "  ";
    }
    if (!missing && !forwardMissing) {
        // A text of its own may end in blanks (a name, say): trimmed as before.
        const size_t end = buffer.find_last_not_of(' ');
        buffer.erase(end == std::string::npos || end < start ? start : end + 1);
    }
    // An import by ordinal: the name it resolves to, beside the row.
    if (!resolved.empty()) {
        buffer += "  => ";
        CNameText::AppendEscaped(buffer, resolved);
    }
    if (!undecorated.empty()) {
        buffer += "  (";
        CNameText::AppendEscaped(buffer, undecorated);
        buffer += ")";
    }
    if (missing) buffer += "  MISSING";
    if (forwardMissing && !missing) buffer += "  FORWARDED TO A MISSING FUNCTION";
    if (missing && table.m_bColor) buffer += "\033[0m";
    buffer += '\n';
}

// Row k of rows, cell by cell through the escaping of CNameText.
void WriteGeneral(std::string& buffer, const CTextRows::Table& table,
                  const std::array<size_t, kCells>& width, const FunctionInfoArray& rows,
                  size_t k) {
    CRowFormatter::Views r;
    CRowFormatter::View(rows, k, r);
    const std::string undecorated =
        table.m_bDemangle ? CDemangler::Undecorate(r.m_name) : std::string();
    WriteGeneral(buffer, table, width, CellsOf(r), table.m_bMarkMissing && r.m_bMissing, true,
                 r.m_resolvedName, table.m_bMarkMissing && r.m_bForwardMissing, undecorated);
}

// Whether a byte of word is not printable ASCII (exactly: which one is not told).
bool AnyNotPrintable(uint64_t x) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    const uint64_t del = x ^ (kOnes * 0x7F);
    return (((x - kOnes * 0x20) & ~x & kHighs) | (x & kHighs) | ((del - kOnes) & ~del & kHighs)) !=
           0;
}

// s copied at p when every byte of it is printable ASCII (shown as it is);
// returns the end, or nullptr (having copied some of it) when one is not.
char* PutPrintable(char* p, std::string_view s) {
    return report_bytes::CopyWhilePassing(
        p, s, [](uint64_t word) { return AnyNotPrintable(word); },
        [](unsigned char b) { return b >= 0x20 && b < 0x7F; });
}

constexpr char kBlanks[kMaxPaddedWidth + 1] =
    "                                                                ";
static_assert(sizeof kBlanks == kMaxPaddedWidth + 1);

template <size_t N>
char* PutLiteral(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

// The cell that starts at cell and ends at p, padded with blanks to width
// (copied in one piece: its room is reserved).
char* PadTo(char* p, char* cell, size_t width) {
    if (static_cast<size_t>(p - cell) >= width) return p;
    std::memcpy(p, kBlanks, kMaxPaddedWidth);
    return cell + width;
}

// Room for any row's line but its texts from the file, with the slack of
// the copies above.
constexpr size_t kRowRoom = 5 * (24 + kMaxPaddedWidth + 2) + 128;

// The line of row (not a row given as texts) laid out straight from the row
// as kept, at p, when its texts are all plain ASCII; returns its end, or
// nullptr when one is not. The cells are written padded and a line that is
// not marked is cut after its last text: as the cells one by one give it.
char* LayOut(char* p, const CTextRows::Table& table, const std::array<size_t, kCells>& width,
             const FunctionInfoArray& rows, const FunctionInfoArray::Row& row,
             std::string_view name, std::string_view resolved, std::string_view undecorated) {
    using Row = FunctionInfoArray::Row;
    const bool missing = table.m_bMarkMissing && row.m_bMissing;
    const bool forwardMissing = table.m_bMarkMissing && row.m_bForwardMissing;
    const bool trimmed = !missing && !forwardMissing;
    p = PutLiteral(p, "    ");
    if (missing && table.m_bColor) p = PutLiteral(p, "\033[31m");
    char* const start = p;
    char* cell = p;
    p = DecimalText(row.m_nCount, p);
    p = PadTo(p, cell, width[0]);
    p = PutLiteral(p, "  ");
    cell = p;
    if (row.m_eKind == Row::kImportByName)
        p = PutLiteral(p, "N/A");
    else if (row.m_eKind == Row::kImportByOrdinal || !row.m_bPadded)
        p = DecimalHexText(row.m_nNumber, p);
    else
        p = PaddedDecimalHexText(row.m_nNumber, p);
    p = PutLiteral(PadTo(p, cell, width[1]), "  ");
    cell = p;
    if (row.m_eKind == Row::kImportByName)
        p = DecimalHexText(row.m_nNumber, p);
    else if (row.m_eKind == Row::kExportNamed)
        p = PaddedDecimalHexText(static_cast<uint32_t>(row.m_nNameIndex), p);
    else
        p = PutLiteral(p, "N/A");
    char* const hintEnd = p;
    p = PutLiteral(PadTo(p, cell, width[2]), "  ");
    cell = p;
    if (!(p = PutPrintable(p, name))) return nullptr;
    // Where the last text that is not empty ends: a line that is not
    // marked ends there.
    char* textEnd = name.empty() ? hintEnd : p;
    p = PutLiteral(PadTo(p, cell, width[3]), "  ");
    cell = p;
    switch (row.m_eKind) {
        case Row::kImportByName:
        case Row::kImportByOrdinal:
            p = PutLiteral(p, "NB");
            break;
        case Row::kExportNamed:
            p = row.m_nForwarder != FunctionInfoArray::kNone
                    ? PutPrintable(p, rows.Text(row.m_nForwarder))
                    : HexText(row.m_nRva, p);
            if (!p) return nullptr;
            break;
        case Row::kExportUnnamed:
        case Row::kText:
            break;
    }
    if (p != cell) textEnd = p;
    if (trimmed) {
        // A text of its own may end in blanks (a name, say): trimmed as well.
        p = textEnd;
        while (p > start && p[-1] == ' ') --p;
    } else {
        p = PadTo(p, cell, width[4]);
    }
    if (!resolved.empty()) {
        p = PutLiteral(p, "  => ");
        if (!(p = PutPrintable(p, resolved))) return nullptr;
    }
    if (!undecorated.empty()) {
        p = PutLiteral(p, "  (");
        if (!(p = PutPrintable(p, undecorated))) return nullptr;
        *p++ = ')';
    }
    if (missing) p = PutLiteral(p, "  MISSING");
    if (forwardMissing && !missing) p = PutLiteral(p, "  FORWARDED TO A MISSING FUNCTION");
    if (missing && table.m_bColor) p = PutLiteral(p, "\033[0m");
    *p++ = '\n';
    return p;
}

}  // namespace

void CTextRows::Write(std::ostream& out, std::string& buffer, const Table& table,
                      const FunctionInfoArray& rows, Layout layout) {
    buffer += "  ";
    buffer += table.m_szTitle;
    buffer += ": " + std::to_string(rows.size()) + (rows.size() == 1 ? " row" : " rows") + "\n";
    if (rows.empty()) return;
    const Cells headers = {"Count", table.m_szOrdinalTitle, "Hint", table.m_szNameTitle,
                           "Entry Point"};
    std::array<size_t, kCells> width{};
    for (size_t i = 0; i < kCells; ++i) width[i] = headers[i].size();
    // The widths come from the rows as kept: each row's texts are made once,
    // when it is written.
    for (size_t k = 0; k < rows.size(); ++k) {
        const std::array<size_t, kCells> w = CRowFormatter::Widths(rows, k);
        for (size_t i = 0; i < kCells; ++i) width[i] = std::max(width[i], w[i]);
    }
    for (size_t i = 0; i < kCells; ++i)
        width[i] = std::min(width[i], std::max(kMaxPaddedWidth, headers[i].size()));
    WriteGeneral(buffer, table, width, headers, false, false, {}, false, {});
    // The rows are laid out past the buffer's end, in room made ahead for
    // many rows at once; used marks where they end.
    size_t used = buffer.size();
    std::string undecorated;
    constexpr std::string_view kNotAvailable = "N/A";
    using Row = FunctionInfoArray::Row;
    for (size_t k = 0; k < rows.size(); ++k) {
        const Row& row = rows.RowAt(k);
        char* end = nullptr;
        if (layout == Layout::Fast && row.m_eKind != Row::kText) {
            const bool named =
                row.m_eKind == Row::kImportByName || row.m_eKind == Row::kExportNamed;
            const std::string_view name = named ? rows.Text(row.m_nName) : kNotAvailable;
            const std::string_view resolved =
                row.m_eKind == Row::kImportByOrdinal && row.m_nName != FunctionInfoArray::kNone
                    ? rows.Text(row.m_nName)
                    : std::string_view();
            const size_t forwarder =
                row.m_eKind == Row::kExportNamed && row.m_nForwarder != FunctionInfoArray::kNone
                    ? std::strlen(rows.Text(row.m_nForwarder))
                    : 0;
            if (table.m_bDemangle) undecorated = CDemangler::Undecorate(name);
            const size_t room =
                kRowRoom + name.size() + forwarder + resolved.size() + undecorated.size();
            if (buffer.size() < used + room) buffer.resize(used + std::max(room, kFlushSize));
            end =
                LayOut(buffer.data() + used, table, width, rows, row, name, resolved, undecorated);
            if (end) used = static_cast<size_t>(end - buffer.data());
        }
        if (!end) {
            buffer.resize(used);
            WriteGeneral(buffer, table, width, rows, k);
            used = buffer.size();
        }
        if (used >= kFlushSize) {
            out.write(buffer.data(), static_cast<std::streamsize>(used));
            buffer.clear();
            used = 0;
        }
    }
    buffer.resize(used);
}

void CTextRows::Pad(std::string& line, std::string_view text, size_t width, bool escape) {
    size_t shown;
    if (escape) {
        shown = CNameText::AppendEscaped(line, text);
    } else {
        line += text;
        shown = CNameText::IsPlainAscii(text) ? text.size() : CNameText::DisplayWidth(text);
    }
    if (shown < width) line.append(width - shown, ' ');
}
