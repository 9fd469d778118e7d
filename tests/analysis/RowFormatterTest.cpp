// The widths of a row's texts, worked out from the row as kept, are those of
// the texts Format makes, shown escaped: the text report pads by them; and
// the texts given as views are Format's.

#include <gtest/gtest.h>

#include "analysis/text/NameText.h"
#include "analysis/text/RowFormatter.h"

namespace {

TEST(RowFormatterTest, WidthsAreThoseOfTheTextsShown) {
    FunctionInfoArray rows;
    rows.AppendImportByName(1, 0, "GetProcAddress", false);
    rows.AppendImportByName(123456, 65535, "caf\xC3\xA9\x1B[2J\xFF", true);
    rows.AppendImportByOrdinal(3, 0, false);
    rows.AppendImportByOrdinal(4, 65535, true, "Resolved");
    rows.AppendExport(5, 1, false, 0, "Alpha", 0x1000, "");
    rows.AppendExport(6, 0x80000000u, true, 9, "Neg", 0xFFFFFFFFu, "");
    rows.AppendExport(7, 0xFFFFFFFFu, true, 10, "Fwd", 0, "NTDLL.RtlAllocateHeap\xE2\x80\xAE");
    rows.AppendExport(8, 16, true, -1, "", 0x2000, "");
    rows.AppendExport(9, 10, false, -1, "", 0, "");
    rows.push_back(FunctionInfo{"12(0xC)", "N/A", "N/A", "Text\xC3\xA9", "10", false});
    rows.SetForwardedFrom(0, "HeapAlloc");
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const FunctionInfo r = rows[i];
        const std::array<size_t, 5> shown = {
            CNameText::DisplayWidth(r.m_strCount), CNameText::DisplayWidth(r.m_strOrdinal),
            CNameText::DisplayWidth(r.m_strHint), CNameText::EscapedWidth(r.m_strFunctionName),
            CNameText::EscapedWidth(r.m_strEntryPoint)};
        EXPECT_EQ(CRowFormatter::Widths(rows, i), shown);
        // The views are the same texts.
        CRowFormatter::Views v;
        CRowFormatter::View(rows, i, v);
        EXPECT_EQ(FunctionInfo({std::string(v.m_ordinal), std::string(v.m_hint),
                                std::string(v.m_name), std::string(v.m_entryPoint),
                                std::string(v.m_count), v.m_bMissing, std::string(v.m_resolvedName),
                                v.m_bForwardMissing, std::string(v.m_forwardedFrom)}),
                  r);
    }
}

}  // namespace

namespace {

// The widths worked out without the texts, at every count of digits: each
// number column of each kind of row, decimal and hexadecimal.
TEST(RowFormatterTest, WidthsAtEveryCountOfDigits) {
    FunctionInfoArray rows;
    uint32_t count = 1;
    for (uint64_t power = 1; power <= 0xFFFFFFFFull; power *= 10)
        for (const uint64_t v : {power - 1, power, 0x10 * power / 10, power * 16 - 1}) {
            const auto n = static_cast<uint32_t>(v);
            rows.AppendExport(n, n, n % 2 == 0, static_cast<int32_t>(n & 0x7FFFFFFF), "E", n, "");
            rows.AppendExport(count++, n, true, -1, "", 0, "");
            rows.AppendImportByName(n, static_cast<uint16_t>(n), "I", false);
            rows.AppendImportByOrdinal(n, static_cast<uint16_t>(n));
        }
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const FunctionInfo r = rows[i];
        const std::array<size_t, 5> shown = {r.m_strCount.size(), r.m_strOrdinal.size(),
                                             r.m_strHint.size(), r.m_strFunctionName.size(),
                                             r.m_strEntryPoint.size()};
        EXPECT_EQ(CRowFormatter::Widths(rows, i), shown);
    }
}

}  // namespace
