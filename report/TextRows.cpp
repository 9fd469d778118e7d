#include "report/TextRows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "analysis/text/Demangler.h"
#include "analysis/text/NameText.h"
#include "analysis/text/RowFormatter.h"

namespace {

// text padded with blanks to width columns; escaped when it comes from a file.
void Pad(std::string& line, std::string_view text, size_t width, bool escape) {
    size_t shown;
    if (escape) {
        shown = CNameText::AppendEscaped(line, text);
    } else {
        line += text;
        shown = CNameText::IsPlainAscii(text) ? text.size() : CNameText::DisplayWidth(text);
    }
    if (shown < width) line.append(width - shown, ' ');
}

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
        Pad(buffer, c[i], width[i], escape && kEscaped[i]);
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

// s copied at p when every byte of it is printable ASCII (shown as it is);
// returns the end, or nullptr (having copied some of it) when one is not.
char* PutPrintable(char* p, std::string_view s) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t x;
        std::memcpy(&x, s.data() + i, 8);
        const uint64_t del = x ^ (kOnes * 0x7F);
        if (((x - kOnes * 0x20) & ~x & kHighs) | (x & kHighs) | ((del - kOnes) & ~del & kHighs))
            return nullptr;
        std::memcpy(p + i, &x, 8);
    }
    for (; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b >= 0x7F) return nullptr;
        p[i] = s[i];
    }
    return p + s.size();
}

constexpr char kBlanks[kMaxPaddedWidth + 1] =
    "                                                                ";
static_assert(sizeof kBlanks == kMaxPaddedWidth + 1);

template <size_t N>
char* PutLiteral(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

// The row's line laid out at p, when its texts are all plain ASCII; returns
// its end, or nullptr when one is not. Room: every text's size and 512 bytes.
char* LayOut(char* p, const CTextRows::Table& table, const std::array<size_t, kCells>& width,
             const Cells& c, bool missing, std::string_view resolved, bool forwardMissing,
             std::string_view undecorated) {
    p = PutLiteral(p, "    ");
    if (missing && table.m_bColor) p = PutLiteral(p, "\033[31m");
    const bool trimmed = !missing && !forwardMissing;
    size_t last = kCells - 1;
    if (trimmed)
        while (last > 0 && c[last].empty()) --last;
    char* const start = p;
    for (size_t i = 0; i <= last; ++i) {
        char* const cell = p;
        if (kEscaped[i]) {
            if (!(p = PutPrintable(p, c[i]))) return nullptr;
        } else {
            std::memcpy(p, c[i].data(), c[i].size());
            p += c[i].size();
        }
        if (i == last && trimmed) break;
        // A padded cell: blanks copied in one piece (its room is reserved),
        // then as many kept as the column needs.
        const auto shown = static_cast<size_t>(p - cell);
        if (shown < width[i]) {
            std::memcpy(p, kBlanks, kMaxPaddedWidth);
            p += width[i] - shown;
        }
        if (i < kCells - 1) p = PutLiteral(p, "  ");
    }
    if (trimmed)
        while (p > start && p[-1] == ' ') --p;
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
    CRowFormatter::Views r;
    std::string undecorated;
    for (size_t k = 0; k < rows.size(); ++k) {
        CRowFormatter::View(rows, k, r);
        const bool missing = table.m_bMarkMissing && r.m_bMissing;
        const bool forwardMissing = table.m_bMarkMissing && r.m_bForwardMissing;
        const Cells cells = CellsOf(r);
        if (table.m_bDemangle) undecorated = CDemangler::Undecorate(r.m_name);
        char* end = nullptr;
        const size_t before = buffer.size();
        if (layout == Layout::Fast && rows.RowAt(k).m_eKind != FunctionInfoArray::Row::kText) {
            size_t room = 512 + r.m_resolvedName.size() + undecorated.size();
            for (const std::string_view cell : cells) room += cell.size();
            // The room is made by growing the buffer, and what the row did
            // not take is cut off again.
            buffer.resize(before + room);
            end = LayOut(buffer.data() + before, table, width, cells, missing, r.m_resolvedName,
                         forwardMissing, undecorated);
            buffer.resize(end ? static_cast<size_t>(end - buffer.data()) : before);
        }
        if (!end)
            WriteGeneral(buffer, table, width, cells, missing, true, r.m_resolvedName,
                         forwardMissing, undecorated);
        if (buffer.size() >= kFlushSize) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
        }
    }
}
