// The text report's tables: rows laid out straight into the buffer give the
// bytes of the rows made cell by cell, whatever the rows hold, and across
// the writes of the buffer.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "analysis/pe/FunctionInfo.h"
#include "report/TextRows.h"
#include "tests/support/AwkwardRows.h"

namespace {

std::string Table(const FunctionInfoArray& rows, const CTextRows::Table& table,
                  CTextRows::Layout layout) {
    std::ostringstream out;
    std::string buffer = "before\n";
    CTextRows::Write(out, buffer, table, rows, layout);
    out << buffer;
    return out.str();
}

constexpr CTextRows::Table kTables[] = {
    {"Imports", "Import-Ordinal", "Imported-Function Names", true, false, false},
    {"Imports", "Import-Ordinal", "Imported-Function Names", true, true, true},
    {"Exports", "Export-Ordinal", "Exported-Function Names", false, true, false},
    {"Exports", "Export-Ordinal", "Exported-Function Names", false, false, true},
};

void ExpectSame(const FunctionInfoArray& rows) {
    for (const CTextRows::Table& t : kTables) {
        SCOPED_TRACE(std::string(t.m_szTitle) + (t.m_bColor ? ", color" : "") +
                     (t.m_bDemangle ? ", demangled" : ""));
        EXPECT_EQ(Table(rows, t, CTextRows::Layout::Fast),
                  Table(rows, t, CTextRows::Layout::General));
    }
}

TEST(TextRowsTest, EachRowAloneIsLaidOutAsItsCellsWouldBe) {
    for (const AwkwardRow& c : AwkwardRows()) {
        SCOPED_TRACE(c.m_szWhat);
        FunctionInfoArray rows;
        c.m_fnAdd(rows);
        ExpectSame(rows);
    }
}

TEST(TextRowsTest, RowsTogetherAreLaidOutAsTheirCellsWouldBe) {
    // The columns as wide as the widest row's text: every kind beside every other.
    FunctionInfoArray all;
    for (const AwkwardRow& c : AwkwardRows()) c.m_fnAdd(all);
    ExpectSame(all);
    ExpectSame(FunctionInfoArray());
}

TEST(TextRowsTest, RowsPastTheBufferAreLaidOutAsTheirCellsWouldBe) {
    FunctionInfoArray rows;
    for (uint32_t i = 0; i < 6000; ++i) {
        if (i % 5 == 0)
            rows.AppendImportByName(i, static_cast<uint16_t>(i), std::string(i % 71, 'n'), i % 3);
        else
            AwkwardRows()[i % AwkwardRows().size()].m_fnAdd(rows);
    }
    const std::string fast = Table(rows, kTables[0], CTextRows::Layout::Fast);
    EXPECT_GT(fast.size(), size_t{1} << 18);
    EXPECT_EQ(fast, Table(rows, kTables[0], CTextRows::Layout::General));
}

}  // namespace
