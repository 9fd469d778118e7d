#include "report/JsonRows.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/text/Demangler.h"
#include "analysis/text/NumberText.h"
#include "analysis/text/RowFormatter.h"
#include "report/PlainBytes.h"

namespace {

using Row = FunctionInfoArray::Row;

// Row i by the general writer's calls: a row given as texts, or one whose
// texts need escaping (or are not UTF-8, and get a "..._hex" member).
void WriteGeneral(CJsonOut& json, const FunctionInfoArray& rows, size_t i, bool demangle) {
    std::string_view keys[8] = {"count", "ordinal", "hint", "name", "entry_point"};
    std::string_view texts[8];
    CRowFormatter::Views r;
    CRowFormatter::View(rows, i, r);
    texts[0] = r.m_count;
    texts[1] = r.m_ordinal;
    texts[2] = r.m_hint;
    texts[3] = r.m_name;
    texts[4] = r.m_entryPoint;
    size_t n = 5;
    std::string undecorated;
    if (!r.m_resolvedName.empty()) {
        keys[n] = "resolved_name";
        texts[n++] = r.m_resolvedName;
    }
    if (!r.m_forwardedFrom.empty()) {
        keys[n] = "forwarded_from";
        texts[n++] = r.m_forwardedFrom;
    }
    if (demangle && !(undecorated = CDemangler::Undecorate(r.m_name)).empty()) {
        keys[n] = "undecorated";
        texts[n++] = undecorated;
    }
    json.FlatObject(keys, texts, n, "missing", r.m_bMissing, "forward_missing",
                    r.m_bForwardMissing);
}

// The bytes a JSON string takes as they are, whatever comes around them:
// printable ASCII but '"' and '\\'.
constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;

constexpr bool IsPlain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Whether a byte of word is not plain (exactly: which one is not told).
bool AnyNotPlain(uint64_t word) {
    const auto hasByte = [](uint64_t x, uint64_t b) {
        const uint64_t y = x ^ (kOnes * b);
        return (y - kOnes) & ~y & kHighs;
    };
    return (((word - kOnes * 0x20) & ~word & kHighs) | (word & kHighs) | hasByte(word, '"') |
            hasByte(word, '\\')) != 0;
}

// s copied at p when every byte of it is plain; returns the end, or nullptr
// (having copied some of it) when one is not.
char* PutPlain(char* p, std::string_view s) {
    // Lambdas, so that both tests are inlined into the copy.
    return report_bytes::CopyWhilePassing(
        p, s, [](uint64_t word) { return AnyNotPlain(word); },
        [](unsigned char b) { return IsPlain(b); });
}

// A fixed part of the rows: kept with room to read past its end, so that it
// is copied in blocks of 16 bytes (its copy may write up to 15 bytes past its
// end, into room reserved for what follows).
struct Piece {
    const char* m_pData;
    size_t m_nSize;
};
constexpr size_t kBlock = 16;

char* Put(char* p, const Piece& piece) {
    for (size_t i = 0; i < piece.m_nSize; i += kBlock)
        std::memcpy(p + i, piece.m_pData + i, kBlock);
    return p + piece.m_nSize;
}

// The fixed parts of the rows at one depth, each from one text to the next:
// element is the indentation of a row, member that of its members.
class Pieces {
public:
    Pieces(std::string_view element, std::string_view member) {
        const std::string e(element), m(member);
        const auto key = [&](std::string_view k) { return "\"" + std::string(k) + "\": "; };
        // "KEY": "TEXT (the text ends the member but its closing quote)
        const auto next = [&](std::string_view k, std::string_view text = {}) {
            return "\"," + m + key(k) + "\"" + std::string(text);
        };
        const std::string texts[kCount] = {
            e + "{" + m + key("count") + "\"",
            next("ordinal", "N/A") + next("hint"),
            next("name"),
            next("entry_point", "NB") + "\"",
            next("ordinal"),
            next("hint", "N/A") + next("name", "N/A") + next("entry_point", "NB") + "\"",
            next("hint"),
            next("entry_point"),
            next("hint", "N/A") + next("name", "N/A") + next("entry_point") + "\"",
            "," + m + key("resolved_name") + "\"",
            "," + m + key("forwarded_from") + "\"",
            "," + m + key("undecorated") + "\"",
            "," + m + key("missing") + "true",
            "," + m + key("missing") + "false",
            "," + m + key("forward_missing") + "true",
            e + "}",
        };
        size_t at[kCount];
        for (size_t i = 0; i < kCount; ++i) {
            at[i] = m_strArena.size();
            m_strArena += texts[i];
            m_strArena.append(kBlock, '\0');
            m_nAll += texts[i].size();
        }
        for (size_t i = 0; i < kCount; ++i)
            m_arrPieces[i] = {m_strArena.data() + at[i], texts[i].size()};
    }
    enum Name {
        kOpen,           // the row's "{" and its "count"
        kByNameHint,     // an import by name's "ordinal", then its "hint"
        kName,           // "name"
        kEntryNb,        // an import's "entry_point"
        kOrdinal,        // "ordinal"
        kByOrdinalRest,  // an import by ordinal's "hint", "name" and "entry_point"
        kHint,           // "hint"
        kEntry,          // "entry_point"
        kUnnamedRest,    // an export without a name's "hint", "name" and "entry_point"
        kResolved,       // the members some rows have
        kForwardedFrom,
        kUndecorated,
        kMissing,
        kNotMissing,
        kForwardMissing,
        kClose,
        kCount
    };
    const Piece& operator[](Name name) const { return m_arrPieces[name]; }
    /// Room for any row's fixed parts, with the slack their copies need.
    size_t Room() const { return m_nAll + kBlock; }

private:
    std::string m_strArena;
    std::array<Piece, kCount> m_arrPieces{};
    size_t m_nAll = 0;
};

// The pieces for rows at these indentations, made once: a graph's edges are
// many small arrays. The indentations are pieces of one text, so their sizes
// tell them apart.
const Pieces& PiecesAt(std::string_view element, std::string_view member) {
    struct Made {
        size_t m_nElement, m_nMember;
        std::unique_ptr<Pieces> m_pPieces;
    };
    thread_local std::vector<Made> made;
    for (const Made& m : made)
        if (m.m_nElement == element.size() && m.m_nMember == member.size()) return *m.m_pPieces;
    made.push_back({element.size(), member.size(), std::make_unique<Pieces>(element, member)});
    return *made.back().m_pPieces;
}

}  // namespace

void CJsonRows::Write(CJsonOut& json, const char* key, const FunctionInfoArray& rows,
                      bool demangle) {
    json.Key(key);
    json.StartArray();
    if (rows.empty()) {
        json.EndArray();
        return;
    }
    const Pieces& pieces = PiecesAt(json.Indentation(0), json.Indentation(1));
    // Rows laid out here since the array's count was last told.
    size_t laidOut = 0;
    std::string undecorated;
    const auto text = [&](uint32_t offset) {
        return offset == FunctionInfoArray::kNone ? std::string_view()
                                                  : std::string_view(rows.Text(offset));
    };
    constexpr std::string_view kNotAvailable = "N/A";
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows.RowAt(i);
        if (row.m_eKind == Row::kText) {
            json.AddElements(laidOut);
            laidOut = 0;
            WriteGeneral(json, rows, i, demangle);
            continue;
        }
        const bool isImport =
            row.m_eKind == Row::kImportByName || row.m_eKind == Row::kImportByOrdinal;
        const bool named = row.m_eKind == Row::kImportByName || row.m_eKind == Row::kExportNamed;
        const std::string_view name = named ? text(row.m_nName) : kNotAvailable;
        const std::string_view resolved =
            row.m_eKind == Row::kImportByOrdinal ? text(row.m_nName) : std::string_view();
        const std::string_view forwardedFrom =
            isImport ? text(row.m_nForwarder) : std::string_view();
        const std::string_view forwarder =
            row.m_eKind == Row::kExportNamed ? text(row.m_nForwarder) : std::string_view();
        if (demangle) undecorated = CDemangler::Undecorate(name);
        const size_t room = pieces.Room() + 4 * 24 + name.size() + resolved.size() +
                            forwardedFrom.size() + forwarder.size() + undecorated.size();
        char* const start = json.Reserve(room);
        char* p = start;
        if (laidOut > 0 || json.HasElements()) *p++ = ',';
        p = Put(p, pieces[Pieces::kOpen]);
        p = DecimalText(row.m_nCount, p);
        const auto exportOrdinal = [&] {
            p = Put(p, pieces[Pieces::kOrdinal]);
            p = row.m_bPadded ? PaddedDecimalHexText(row.m_nNumber, p)
                              : DecimalHexText(row.m_nNumber, p);
        };
        switch (row.m_eKind) {
            case Row::kImportByName:
                p = Put(p, pieces[Pieces::kByNameHint]);
                p = DecimalHexText(row.m_nNumber, p);
                p = Put(p, pieces[Pieces::kName]);
                p = PutPlain(p, name);
                if (p) p = Put(p, pieces[Pieces::kEntryNb]);
                break;
            case Row::kImportByOrdinal:
                p = Put(p, pieces[Pieces::kOrdinal]);
                p = DecimalHexText(row.m_nNumber, p);
                p = Put(p, pieces[Pieces::kByOrdinalRest]);
                break;
            case Row::kExportNamed:
                exportOrdinal();
                p = Put(p, pieces[Pieces::kHint]);
                p = PaddedDecimalHexText(static_cast<uint32_t>(row.m_nNameIndex), p);
                p = Put(p, pieces[Pieces::kName]);
                p = PutPlain(p, name);
                if (!p) break;
                p = Put(p, pieces[Pieces::kEntry]);
                p = row.m_nForwarder != FunctionInfoArray::kNone ? PutPlain(p, forwarder)
                                                                 : HexText(row.m_nRva, p);
                if (p) *p++ = '"';
                break;
            case Row::kExportUnnamed:
                exportOrdinal();
                p = Put(p, pieces[Pieces::kUnnamedRest]);
                break;
            case Row::kText:
                break;
        }
        // The members only some rows have, each when its text is not empty.
        const auto optional = [&](const Piece& piece, std::string_view value) {
            if (!p || value.empty()) return;
            p = Put(p, piece);
            p = PutPlain(p, value);
            if (p) *p++ = '"';
        };
        optional(pieces[Pieces::kResolved], resolved);
        optional(pieces[Pieces::kForwardedFrom], forwardedFrom);
        optional(pieces[Pieces::kUndecorated], undecorated);
        if (!p) {
            // A text that needs escaping: the bytes laid out are dropped, and
            // the row is written as the general writer writes it.
            json.Commit(start);
            json.AddElements(laidOut);
            laidOut = 0;
            WriteGeneral(json, rows, i, demangle);
            continue;
        }
        p = Put(p, row.m_bMissing ? pieces[Pieces::kMissing] : pieces[Pieces::kNotMissing]);
        if (row.m_bForwardMissing) p = Put(p, pieces[Pieces::kForwardMissing]);
        p = Put(p, pieces[Pieces::kClose]);
        json.Commit(p);
        ++laidOut;
    }
    json.AddElements(laidOut);
    json.EndArray();
}
