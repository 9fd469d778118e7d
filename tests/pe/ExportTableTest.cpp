#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <unordered_set>

#include "analysis/pe/ExportTable.h"
#include "analysis/text/RowFormatter.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;
using ::testing::UnorderedElementsAre;

namespace {

struct Row {
    std::string m_strCount, m_strOrdinal, m_strHint, m_strName, m_strEntry;
    bool operator==(const Row&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Row& r) {
        return os << "{" << r.m_strCount << ", " << r.m_strOrdinal << ", " << r.m_strHint << ", "
                  << r.m_strName << ", " << r.m_strEntry << "}";
    }
};

class ExportTableTest : public ::testing::Test {
protected:
    // Reads the exports of an image; mutate may break it first.
    std::vector<Row> Read(const std::vector<uint8_t>& bytes) {
        WriteFile(m_dir / "m.dll", bytes);
        auto view = CImageView::Open(m_dir / "m.dll");
        EXPECT_TRUE(view);
        if (!view) return {};
        FunctionInfoArray rows;
        const ExportList list = CExportTable::ReadEntries(*view);
        CRowFormatter::AppendExportRows(list, rows);
        // Every name the table exports, each found again by name (a name
        // given twice: the first in the table).
        m_names.clear();
        for (const auto& [text, entry] : list.m_vecNames)
            if (m_names.insert(std::string(list.Text(text))).second) {
                EXPECT_EQ(list.ByName(list.Text(text)), &list.m_vecEntries[entry])
                    << list.Text(text);
            }
        std::vector<Row> out;
        for (const auto& r : rows)
            out.push_back({r.m_strCount, r.m_strOrdinal, r.m_strHint, r.m_strFunctionName,
                           r.m_strEntryPoint});
        return out;
    }
    static ExportSpec Abc() {
        return ExportSpec{"ABC.DLL",
                          1,
                          {{0x1100, {}}, {0x1200, {}}, {0x1300, {}}},
                          {{"A", 0}, {"B", 1}, {"C", 2}}};
    }
    CTempDir m_dir;
    std::unordered_set<std::string> m_names;
};

TEST_F(ExportTableTest, UsualLayoutGivesOneRowPerFunction) {
    EXPECT_EQ(Read(CPeBuilder().SetExports(Abc()).Build()),
              (std::vector<Row>{{"1", "1(0x01)", "0(0x00)", "A", "0x1100"},
                                {"2", "2(0x02)", "1(0x01)", "B", "0x1200"},
                                {"3", "3(0x03)", "2(0x02)", "C", "0x1300"}}));
    // The module's own name is not an export name.
    EXPECT_THAT(m_names, UnorderedElementsAre("A", "B", "C"));
}

TEST_F(ExportTableTest, FunctionsWithoutANameShowNA) {
    ExportSpec spec = Abc();
    spec.m_names.resize(1);
    EXPECT_EQ(Read(CPeBuilder().SetExports(spec).Build()),
              (std::vector<Row>{{"1", "1(0x01)", "0(0x00)", "A", "0x1100"},
                                {"2", "2(0x02)", "N/A", "N/A", ""},
                                {"3", "3(0x03)", "N/A", "N/A", ""}}));
}

TEST_F(ExportTableTest, AModuleWithoutNamesShowsUnpaddedOrdinals) {
    ExportSpec spec{"ORD.DLL", 5, {{0x1100, {}}, {0x1200, {}}}, {}};
    EXPECT_EQ(
        Read(CPeBuilder().SetExports(spec).Build()),
        (std::vector<Row>{{"1", "5(0x5)", "N/A", "N/A", ""}, {"2", "6(0x6)", "N/A", "N/A", ""}}));
    EXPECT_TRUE(m_names.empty());
}

TEST_F(ExportTableTest, NoFunctionsOrNoDirectoryGiveNoRows) {
    ExportSpec spec = Abc();
    spec.m_functions.clear();
    spec.m_names = {{"A", 0}};  // a name whose ordinal has no function
    EXPECT_TRUE(Read(CPeBuilder().SetExports(spec).Build()).empty());
    EXPECT_TRUE(Read(CPeBuilder().Build()).empty());
}

// Real linkers leave functions without names and sort the names, so name order
// and ordinal order differ: each name must land on the ordinal its table gives.
TEST_F(ExportTableTest, NamesComeFromTheNamePointerTable) {
    ExportSpec spec{"MIX.DLL",
                    10,
                    {{0x1100, {}}, {0x1200, {}}, {0x1300, {}}, {0x1400, {}}},
                    {{"Apple", 3}, {"Mango", 0}, {"Zebra", 2}}};
    EXPECT_EQ(Read(CPeBuilder().SetExports(spec).Build()),
              (std::vector<Row>{{"1", "10(0x0A)", "1(0x01)", "Mango", "0x1100"},
                                {"2", "11(0x0B)", "N/A", "N/A", ""},
                                {"3", "12(0x0C)", "2(0x02)", "Zebra", "0x1300"},
                                {"4", "13(0x0D)", "0(0x00)", "Apple", "0x1400"}}));
}

TEST_F(ExportTableTest, AFunctionWithTwoNamesShowsTheFirstAndExportsBoth) {
    ExportSpec spec{"ALIAS.DLL", 1, {{0x1100, {}}}, {{"First", 0}, {"Second", 0}}};
    EXPECT_EQ(Read(CPeBuilder().SetExports(spec).Build()),
              (std::vector<Row>{{"1", "1(0x01)", "0(0x00)", "First", "0x1100"}}));
    EXPECT_THAT(m_names, UnorderedElementsAre("First", "Second"));
}

TEST_F(ExportTableTest, AForwardedExportShowsItsForwarder) {
    ExportSpec spec{"FWD.DLL",
                    1,
                    {{0x1100, {}}, {0, std::string("NTDLL.RtlAllocateHeap")}},
                    {{"Alloc", 1}, {"Own", 0}}};
    const std::vector<Row> rows = Read(CPeBuilder().SetExports(spec).Build());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].m_strEntry, "0x1100");
    EXPECT_EQ(rows[1].m_strEntry, "NTDLL.RtlAllocateHeap");
}

// Counts from the file are bounded by the file: whatever they claim, the rows
// end where the tables leave the file's data, quickly and in little memory.
constexpr size_t kToSectionEnd = SIZE_MAX;

struct CountCase {
    const char* m_szName;
    uint32_t m_nFieldOffset;  // in IMAGE_EXPORT_DIRECTORY
    uint32_t m_nValue;
    size_t m_nRows;
    size_t m_nNames;
};

class ExportCountTest : public ExportTableTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ExportCountTest, HugeCountsEndWithTheTable) {
    Layout layout;
    std::vector<uint8_t> bytes = CPeBuilder().SetExports(Abc()).SetSlack(0).Build(&layout);
    Put32(bytes, layout.Offset(layout.m_nExportDirRva) + GetParam().m_nFieldOffset,
          GetParam().m_nValue);
    size_t expectedRows = GetParam().m_nRows;
    if (expectedRows == kToSectionEnd) {
        const uint32_t virtualSize = Get32(
            bytes, layout.m_nSectionTableOffset + offsetof(pe::IMAGE_SECTION_HEADER, VirtualSize));
        const uint32_t functions =
            Get32(bytes, layout.Offset(layout.m_nExportDirRva) +
                             offsetof(pe::IMAGE_EXPORT_DIRECTORY, AddressOfFunctions));
        expectedRows = (layout.m_nSectionRva + virtualSize - functions) / 4;
    }
    const std::vector<Row> rows = Read(bytes);
    EXPECT_EQ(rows.size(), expectedRows);
    EXPECT_EQ(m_names.size(), GetParam().m_nNames);
}

// With no slack, the function table is followed by the name table, the ordinal
// table and the strings, up to the section's end: a function count that claims
// more rows gets as many as the rest of the section holds. A name table that
// points into the export directory reads its zero fields as RVA 0, the "MZ".
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportCountTest,
    ::testing::Values(CountCase{"NumberOfFunctionsAllOnes", 20, 0xFFFFFFFFu, kToSectionEnd, 3},
                      CountCase{"NumberOfNamesAboveFunctions", 24, 0xFFFFFFFFu, 3, 3},
                      CountCase{"FunctionTableOutsideImage", 28, 0x7FFFFFF0u, 0, 0},
                      CountCase{"NameTableOutsideImage", 32, 0x7FFFFFF0u, 3, 0},
                      CountCase{"OrdinalTableOutsideImage", 36, 0xFFFFFFF0u, 3, 0},
                      CountCase{"NameTableIsTheDirectoryItself", 32, 0x1000 + 16, 3, 1}),
    [](const auto& p) { return std::string(p.param.m_szName); });

TEST_F(ExportTableTest, NamePointersOutsideTheImageGiveUnnamedRows) {
    Layout layout;
    std::vector<uint8_t> bytes = CPeBuilder().SetExports(Abc()).Build(&layout);
    const auto dir = layout.Offset(layout.m_nExportDirRva);
    const uint32_t names = Get32(bytes, dir + 32);
    Put32(bytes, layout.Offset(names), 0xFFFFFF00u);
    const std::vector<Row> rows = Read(bytes);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].m_strName, "N/A");
    EXPECT_EQ(rows[1].m_strName, "B");
    EXPECT_THAT(m_names, UnorderedElementsAre("B", "C"));
}

// A head is the first eight bytes of a text up to its NUL, big-endian and
// zero-filled: texts whose first bytes differ order by their heads as
// strcmp orders them. The texts sit in a pool where bytes follow their NUL
// (0x01 and 0x80 there would pass a careless zero-byte test), and lookups
// give a name without a NUL, shorter than eight bytes or not.
TEST(ExportListHeadTest, HeadsAreTheTextsFirstBytesUpToTheirNul) {
    const auto reference = [](const std::string& text) {
        uint64_t head = 0;
        for (size_t i = 0; i < 8; ++i)
            head = head << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
        return head;
    };
    const std::vector<std::string> texts = {"",
                                            "A",
                                            "AB",
                                            "\x01",
                                            "\x01\x01",
                                            "\x80",
                                            "\xFF\xFE",
                                            "ABCDEFG",
                                            "ABCDEFGH",
                                            "ABCDEFGHI",
                                            "\x01\x01\x01\x01\x01\x01\x01",
                                            "HeapAlloc",
                                            "\x80\x80\x80\x80\x80\x80\x80\x80\x80",
                                            "A\x01\x01\x01\x01\x01\x01\x01"};
    const std::vector<std::string> tails = {
        "", std::string(1, '\0'), "\x01\x01\x01\x01\x01\x01\x01\x01",
        "\x80\x01\x80\x01\x80\x01\x80\x01", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        // As a lookup gives it: exactly its bytes.
        EXPECT_EQ(ExportList::Head(text.data(), text.size()), reference(text));
        // As the pool holds it: its NUL, then whatever follows.
        for (const std::string& tail : tails) {
            const std::string pool = text + std::string(1, '\0') + tail;
            EXPECT_EQ(ExportList::Head(pool.data(), pool.size()), reference(text))
                << ::testing::PrintToString(tail);
        }
        for (const std::string& other : texts) {
            const int order = std::strcmp(text.c_str(), other.c_str());
            const uint64_t a = ExportList::Head(text.data(), text.size());
            const uint64_t b = ExportList::Head(other.data(), other.size());
            if (a != b) {
                EXPECT_EQ(a < b, order < 0) << ::testing::PrintToString(other);
            }
        }
    }
}

}  // namespace
