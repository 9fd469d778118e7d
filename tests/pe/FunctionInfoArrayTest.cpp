// Rows read back as they were appended, whatever is kept beside them: running
// numbers that do not follow on, exports after imports, forwarders set on any
// row, rows given as texts between the others; and appended to another array.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/pe/FunctionInfo.h"

namespace {

using Row = FunctionInfoArray::Row;

// One row to append, with its texts; forwardedFrom is set afterwards, in the
// order of the case's `later` list.
struct Spec {
    Row::Kind m_eKind;
    uint32_t m_nCount = 0;
    uint32_t m_nNumber = 0;  // hint, ordinal; text rows: unused
    std::string m_strName;   // by ordinal: the resolved name
    uint32_t m_nRva = 0;
    int32_t m_nNameIndex = -1;
    std::string m_strForwarder;  // exports: the forwarder; imports: forwarded from
    bool m_bMissing = false;
    bool m_bPadded = false;
};

Spec Name(uint32_t count, uint16_t hint, std::string name, bool missing = false) {
    return {Row::kImportByName, count, hint, std::move(name), 0, -1, {}, missing, false};
}
Spec Ordinal(uint32_t count, uint16_t ordinal, std::string resolved = {}) {
    return {Row::kImportByOrdinal, count, ordinal, std::move(resolved), 0, -1, {}, false, false};
}
Spec Export(uint32_t count, uint32_t ordinal, int32_t nameIndex, std::string name, uint32_t rva,
            std::string forwarder = {}) {
    return {nameIndex < 0 ? Row::kExportUnnamed : Row::kExportNamed,
            count,
            ordinal,
            std::move(name),
            rva,
            nameIndex,
            std::move(forwarder),
            false,
            true};
}
Spec Text(std::string name) { return {Row::kText, 0, 0, std::move(name), 0, -1, {}, false, false}; }
// An import row of a forward edge: the export it stands for.
Spec From(Spec spec, std::string forwardedFrom) {
    spec.m_strForwarder = std::move(forwardedFrom);
    return spec;
}

FunctionInfoArray Make(const std::vector<Spec>& specs, const std::vector<size_t>& later) {
    FunctionInfoArray rows;
    for (const Spec& s : specs) switch (s.m_eKind) {
            case Row::kImportByName:
                rows.AppendImportByName(s.m_nCount, static_cast<uint16_t>(s.m_nNumber), s.m_strName,
                                        s.m_bMissing);
                break;
            case Row::kImportByOrdinal:
                rows.AppendImportByOrdinal(s.m_nCount, static_cast<uint16_t>(s.m_nNumber),
                                           s.m_bMissing, s.m_strName);
                break;
            case Row::kExportNamed:
            case Row::kExportUnnamed:
                rows.AppendExport(s.m_nCount, s.m_nNumber, s.m_bPadded, s.m_nNameIndex, s.m_strName,
                                  s.m_nRva, s.m_strForwarder);
                break;
            case Row::kText:
                rows.push_back(FunctionInfo{"N/A", "N/A", s.m_strName, "", "7", false});
                break;
        }
    for (size_t i : later) rows.SetForwardedFrom(i, specs[i].m_strForwarder);
    return rows;
}

// Row i of rows holds what spec says.
void ExpectRow(const FunctionInfoArray& rows, size_t i, const Spec& spec) {
    SCOPED_TRACE(i);
    const Row row = rows.RowAt(i);
    ASSERT_EQ(row.m_eKind, spec.m_eKind);
    EXPECT_EQ(rows.KindAt(i), spec.m_eKind);
    EXPECT_EQ(rows.IsMissing(i), spec.m_bMissing);
    EXPECT_EQ(rows.IsForwardMissing(i), row.m_bForwardMissing);
    if (spec.m_eKind == Row::kImportByName || spec.m_eKind == Row::kImportByOrdinal) {
        EXPECT_EQ(rows.ImportNumberAt(i), spec.m_nNumber);
    }
    if (spec.m_eKind != Row::kText) {
        EXPECT_EQ(rows.NameAt(i), row.m_nName);
    }
    EXPECT_EQ(row.m_bMissing, spec.m_bMissing);
    if (spec.m_eKind == Row::kText) {
        EXPECT_EQ(rows.TextRow(row.m_nNumber).m_strFunctionName, spec.m_strName);
        return;
    }
    EXPECT_EQ(row.m_nCount, spec.m_nCount);
    EXPECT_EQ(row.m_nNumber, spec.m_nNumber);
    EXPECT_EQ(row.m_nRva, spec.m_nRva);
    EXPECT_EQ(row.m_nNameIndex, spec.m_nNameIndex);
    EXPECT_EQ(row.m_bPadded, spec.m_bPadded);
    EXPECT_EQ(row.m_nName == FunctionInfoArray::kNone ? std::string() : rows.Text(row.m_nName),
              spec.m_strName);
    EXPECT_EQ(
        row.m_nForwarder == FunctionInfoArray::kNone ? std::string() : rows.Text(row.m_nForwarder),
        spec.m_strForwarder);
}

struct Case {
    const char* m_pName;
    std::vector<Spec> m_specs;
    std::vector<size_t> m_later;  // import rows whose forwardedFrom is set, in this order
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"numbers from 1", {Name(1, 0, "A"), Name(2, 5, "B"), Name(3, 65535, "C", true)}, {}},
        {"numbers that skip, restart and wrap",
         {Name(4, 0, "A"), Name(5, 0, "B"), Name(9, 0, "C"), Name(1, 0, "D"), Name(2, 0, "E"),
          Ordinal(0xFFFFFFFFu, 3), Ordinal(0, 65535, "Resolved"), Name(0, 0, "F")},
         {}},
        {"exports after imports",
         {Name(1, 0, "A"), Ordinal(2, 9), Export(1, 0xFFFFFFFFu, 0, "X", 0x1000),
          Export(2, 0, -1, "", 0), Export(3, 1, 65535, "Y", 0x2000, "NTDLL.RtlAllocateHeap"),
          Export(4, 7, 3, "Z", 0xFFFFFFFFu), Name(5, 1, "B")},
         {}},
        {"texts between the rows",
         {Text("T1"), Name(1, 0, "A"), Text("T2"), Text("T3"), Name(2, 0, "B"),
          Export(3, 5, 1, "E", 0x10)},
         {}},
        {"forwarded from, set in any order",
         {From(Name(1, 0, "A"), "HeapAlloc"), Name(2, 0, "B"), From(Ordinal(3, 4), "#12"),
          From(Name(4, 0, "C"), "HeapFree")},
         {3, 0, 2}},
    };
    return cases;
}

TEST(FunctionInfoArrayTest, EachRowReadsBackAsItWasAppended) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.m_pName);
        const FunctionInfoArray rows = Make(c.m_specs, c.m_later);
        ASSERT_EQ(rows.size(), c.m_specs.size());
        for (size_t i = 0; i < rows.size(); ++i) ExpectRow(rows, i, c.m_specs[i]);
    }
}

// Rows appended to an array that holds rows of its own keep their numbers,
// names and forwarders, and the rows before them stay as they were.
TEST(FunctionInfoArrayTest, AppendedRowsKeepWhatTheyHeld) {
    const std::vector<Spec> head = {Name(1, 0, "H"), Export(1, 3, 0, "HE", 0x40, "K.F")};
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.m_pName);
        FunctionInfoArray rows = Make(head, {});
        const FunctionInfoArray other = Make(c.m_specs, c.m_later);
        rows.Append(other);
        ASSERT_EQ(rows.size(), head.size() + c.m_specs.size());
        for (size_t i = 0; i < head.size(); ++i) ExpectRow(rows, i, head[i]);
        for (size_t i = 0; i < c.m_specs.size(); ++i) {
            ExpectRow(rows, head.size() + i, c.m_specs[i]);
            EXPECT_EQ(rows[head.size() + i], other[i]);
        }
    }
}

}  // namespace
