#include "analysis/text/RowFormatter.h"

#include <bit>
#include <stdexcept>

#include "analysis/text/NameText.h"
#include "analysis/text/NumberText.h"

namespace {

size_t DecimalDigits(uint32_t v) {
    // Most numbers of a row have four digits or fewer.
    if (v < 10000) return v < 100 ? (v < 10 ? 1 : 2) : (v < 1000 ? 3 : 4);
    size_t n = 5;
    for (uint32_t bound = 100000; n < 10 && v >= bound; bound *= 10) ++n;
    return n;
}

size_t HexDigits(uint32_t v) { return static_cast<size_t>((std::bit_width(v | 1u) + 3) / 4); }

// The width of DecimalHexText(v): the signed decimal, "(0x", the digits, ")".
size_t DecimalHexWidth(uint32_t v, bool padded) {
    const auto s = static_cast<int32_t>(v);
    const size_t decimal = s < 0
                               ? 1 + DecimalDigits(static_cast<uint32_t>(-static_cast<int64_t>(s)))
                               : DecimalDigits(v);
    return decimal + 3 + (padded ? 1 : 0) + HexDigits(v) + 1;
}

}  // namespace

void CRowFormatter::View(const FunctionInfoArray& rows, size_t i, Views& out) {
    View(rows, rows.RowAt(i), out);
}

void CRowFormatter::View(const FunctionInfoArray& rows, const FunctionInfoArray::Row& row,
                         Views& out) {
    using Row = FunctionInfoArray::Row;
    out.m_bMissing = row.m_bMissing;
    out.m_bForwardMissing = row.m_bForwardMissing;
    out.m_resolvedName = {};
    out.m_forwardedFrom = {};
    if (row.m_eKind == Row::kText) {
        const FunctionInfo& t = rows.TextRow(row.m_nNumber);
        out.m_count = t.m_strCount;
        out.m_ordinal = t.m_strOrdinal;
        out.m_hint = t.m_strHint;
        out.m_name = t.m_strFunctionName;
        out.m_entryPoint = t.m_strEntryPoint;
        out.m_resolvedName = t.m_strResolvedName;
        out.m_forwardedFrom = t.m_strForwardedFrom;
        return;
    }
    char* p = out.m_buffer;
    const auto made = [&](char* start) {
        return std::string_view(start, static_cast<size_t>(p - start));
    };
    char* start = p;
    p = DecimalText(row.m_nCount, p);
    out.m_count = made(start);
    const auto text = [&](uint32_t offset) { return std::string_view(rows.Text(offset)); };
    // An export's ordinal text, padded when its table has names.
    const auto exportOrdinal = [&] {
        start = p;
        p = row.m_bPadded ? PaddedDecimalHexText(row.m_nNumber, p)
                          : DecimalHexText(row.m_nNumber, p);
        out.m_ordinal = made(start);
    };
    const bool isImport = row.m_eKind == Row::kImportByName || row.m_eKind == Row::kImportByOrdinal;
    if (isImport && row.m_nForwarder != FunctionInfoArray::kNone)
        out.m_forwardedFrom = text(row.m_nForwarder);
    switch (row.m_eKind) {
        case Row::kImportByName:
            out.m_ordinal = "N/A";
            start = p;
            p = DecimalHexText(row.m_nNumber, p);
            out.m_hint = made(start);
            out.m_name = text(row.m_nName);
            out.m_entryPoint = "NB";
            break;
        case Row::kImportByOrdinal:
            start = p;
            p = DecimalHexText(row.m_nNumber, p);
            out.m_ordinal = made(start);
            out.m_hint = "N/A";
            out.m_name = "N/A";
            out.m_entryPoint = "NB";
            if (row.m_nName != FunctionInfoArray::kNone) out.m_resolvedName = text(row.m_nName);
            break;
        case Row::kExportNamed:
            exportOrdinal();
            start = p;
            p = PaddedDecimalHexText(static_cast<uint32_t>(row.m_nNameIndex), p);
            out.m_hint = made(start);
            out.m_name = text(row.m_nName);
            if (row.m_nForwarder != FunctionInfoArray::kNone) {
                out.m_entryPoint = text(row.m_nForwarder);
            } else {
                start = p;
                p = HexText(row.m_nRva, p);
                out.m_entryPoint = made(start);
            }
            break;
        case Row::kExportUnnamed:
            exportOrdinal();
            out.m_hint = "N/A";
            out.m_name = "N/A";
            out.m_entryPoint = {};
            break;
        case Row::kText:
            break;
    }
}

std::array<size_t, 5> CRowFormatter::Widths(const FunctionInfoArray& rows, size_t i) {
    using Row = FunctionInfoArray::Row;
    const Row& row = rows.RowAt(i);
    const auto escaped = [&](uint32_t offset) {
        return CNameText::EscapedWidth(rows.Text(offset));
    };
    const size_t count = DecimalDigits(row.m_nCount);
    switch (row.m_eKind) {
        case Row::kImportByName:
            return {count, 3, DecimalHexWidth(row.m_nNumber, false), escaped(row.m_nName), 2};
        case Row::kImportByOrdinal:
            return {count, DecimalHexWidth(row.m_nNumber, false), 3, 3, 2};
        case Row::kExportNamed:
            return {count, DecimalHexWidth(row.m_nNumber, row.m_bPadded),
                    DecimalHexWidth(static_cast<uint32_t>(row.m_nNameIndex), true),
                    escaped(row.m_nName),
                    row.m_nForwarder != FunctionInfoArray::kNone ? escaped(row.m_nForwarder)
                                                                 : 2 + HexDigits(row.m_nRva)};
        case Row::kExportUnnamed:
            return {count, DecimalHexWidth(row.m_nNumber, row.m_bPadded), 3, 3, 0};
        case Row::kText:
            break;
    }
    const FunctionInfo r = rows[i];
    return {CNameText::DisplayWidth(r.m_strCount), CNameText::DisplayWidth(r.m_strOrdinal),
            CNameText::DisplayWidth(r.m_strHint), CNameText::EscapedWidth(r.m_strFunctionName),
            CNameText::EscapedWidth(r.m_strEntryPoint)};
}

void CRowFormatter::AppendExportRows(ExportList&& list, FunctionInfoArray& rows) {
    rows.reserve(rows.size() + list.m_vecEntries.size());
    if (!rows.AdoptTexts(std::move(list.m_strTexts))) {
        AppendExportRows(list, rows);
        return;
    }
    for (size_t i = 0; i < list.m_vecEntries.size(); ++i) {
        const ExportEntry& e = list.m_vecEntries[i];
        rows.AppendExportAt(static_cast<uint32_t>(i + 1), e.m_nOrdinal, list.m_bHasNames,
                            e.m_nNameIndex, e.m_nName, e.m_nRva, e.m_nForwarder);
    }
}

void CRowFormatter::AppendExportRows(const ExportList& list, FunctionInfoArray& rows) {
    rows.reserve(rows.size() + list.m_vecEntries.size());
    // Into an array without texts yet, the table's texts go in one piece and
    // the rows point into them as the entries do.
    if (rows.AdoptTexts(list.m_strTexts)) {
        for (size_t i = 0; i < list.m_vecEntries.size(); ++i) {
            const ExportEntry& e = list.m_vecEntries[i];
            rows.AppendExportAt(static_cast<uint32_t>(i + 1), e.m_nOrdinal, list.m_bHasNames,
                                e.m_nNameIndex, e.m_nName, e.m_nRva, e.m_nForwarder);
        }
        return;
    }
    rows.ReserveText(list.m_strTexts.size());
    for (size_t i = 0; i < list.m_vecEntries.size(); ++i) {
        const ExportEntry& e = list.m_vecEntries[i];
        rows.AppendExport(static_cast<uint32_t>(i + 1), e.m_nOrdinal, list.m_bHasNames,
                          e.m_nNameIndex, list.Text(e.m_nName), e.m_nRva,
                          list.Text(e.m_nForwarder));
    }
}

void CRowFormatter::AppendImportRow(const ImportLookup& entry, bool missing,
                                    FunctionInfoArray& rows, std::string_view resolvedName) {
    if (entry.m_bByOrdinal)
        rows.AppendImportByOrdinal(entry.m_nCount, entry.m_nOrdinal, missing, resolvedName);
    else
        rows.AppendImportByName(entry.m_nCount, entry.m_nHint, entry.m_strName, missing);
}

void CRowFormatter::Format(const FunctionInfoArray& rows, const FunctionInfoArray::Row& row,
                           FunctionInfo& out) {
    // Rows given as texts: FunctionInfoArray gives them itself.
    if (row.m_eKind == FunctionInfoArray::Row::kText) return;
    Views v;
    View(rows, row, v);
    out.m_strCount = v.m_count;
    out.m_strOrdinal = v.m_ordinal;
    out.m_strHint = v.m_hint;
    out.m_strFunctionName = v.m_name;
    out.m_strEntryPoint = v.m_entryPoint;
    out.m_strResolvedName = v.m_resolvedName;
    out.m_strForwardedFrom = v.m_forwardedFrom;
    out.m_bMissing = v.m_bMissing;
    out.m_bForwardMissing = v.m_bForwardMissing;
}

// A kept row's texts are made here, where every text of a row is made.
void FunctionInfoArray::Get(size_t i, FunctionInfo& out) const {
    const Row row = RowAt(i);
    if (row.m_eKind == Row::kText) {
        out = m_pTexts[row.m_nNumber];
        return;
    }
    CRowFormatter::Format(*this, row, out);
}

FunctionInfo FunctionInfoArray::operator[](size_t i) const {
    FunctionInfo out;
    Get(i, out);
    return out;
}

FunctionInfo FunctionInfoArray::at(size_t i) const {
    if (i >= size()) throw std::out_of_range("FunctionInfoArray::at");
    return (*this)[i];
}

bool FunctionInfoArray::operator==(const FunctionInfoArray& other) const {
    if (SharesRowsWith(other)) return true;
    if (size() != other.size()) return false;
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i] != other[i]) return false;
    return true;
}
