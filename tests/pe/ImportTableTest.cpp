#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/pe/ImportTable.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

class ImportTableTest : public ::testing::Test {
protected:
    void Open(const std::vector<uint8_t>& bytes) {
        WriteFile(m_dir / "m.exe", bytes);
        m_view = CImageView::Open(m_dir / "m.exe");
        ASSERT_TRUE(m_view);
        m_budget = ReadBudget::ForFile(m_view->FileSize());
        m_descriptors = CImportTable::ReadDescriptors(*m_view, m_budget);
    }
    // The export table of a DLL that exports names (ordinals 1, 2, ... in
    // the order given), as the graph reads a supplier's.
    ExportList ExportsNamed(const std::vector<std::string>& names) {
        WriteFile(m_dir / "supplier.dll", CPeBuilder::SimpleDll("supplier.dll", names));
        const std::optional<CImageView> dll = CImageView::Open(m_dir / "supplier.dll");
        return dll ? CExportTable::ReadEntries(*dll) : ExportList{};
    }
    // Rows checked as the graph checks them against such a DLL.
    FunctionInfoArray Checked(FunctionInfoArray rows, const std::vector<std::string>& names) {
        const ExportList exports = ExportsNamed(names);
        m_bFound = true;
        for (size_t i = 0; i < rows.size(); ++i)
            if (!CModuleGraph::CheckRow(rows, i, exports, false)) m_bFound = false;
        return rows;
    }
    // Reads descriptor k as the graph does and checks it against a DLL exporting names.
    FunctionInfoArray Entries(size_t k, const std::vector<std::string>& names) {
        m_nCount = 1;
        FunctionInfoArray rows;
        CImportTable::ReadRows(*m_view, m_descriptors.m_vecItems.at(k), rows, m_nCount, m_budget);
        return Checked(std::move(rows), names);
    }
    CTempDir m_dir;
    std::optional<CImageView> m_view;
    ReadBudget m_budget;
    CImportTable::DescriptorList m_descriptors;
    uint32_t m_nCount = 1;
    bool m_bFound = true;
};

TEST_F(ImportTableTest, ImportsByNameAreCheckedCaseSensitively) {
    Open(CPeBuilder().AddImport({"lib.dll", {{"Foo", 26, 0}, {"Bar", 410, 0}}, false}).Build());
    ASSERT_EQ(m_descriptors.size(), 1u);
    EXPECT_EQ(m_descriptors[0].m_strName, "lib.dll");
    const FunctionInfoArray rows = Entries(0, {"Foo", "bar"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (FunctionInfo{"N/A", "26(0x1A)", "Foo", "NB", "1", false}));
    EXPECT_EQ(rows[1], (FunctionInfo{"N/A", "410(0x19A)", "Bar", "NB", "2", true}));
    EXPECT_FALSE(m_bFound);
}

// An ordinal must have a function in the supplier; the row shows the name
// it resolves to.
TEST_F(ImportTableTest, AnImportByOrdinalShowsNBAndIsCheckedByItsOrdinal) {
    Open(CPeBuilder().AddImport({"lib.dll", {{"", 0, 0x80000002u}}, false}).Build());
    FunctionInfoArray rows = Entries(0, {"A", "B"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (FunctionInfo{"2(0x2)", "N/A", "N/A", "NB", "1", false, "B"}));
    EXPECT_TRUE(m_bFound);
    rows = Entries(0, {"A"});
    EXPECT_EQ(rows[0], (FunctionInfo{"2(0x2)", "N/A", "N/A", "NB", "1", true}));
    EXPECT_FALSE(m_bFound);
}

// A name is found only as a whole: an export that begins with it, or that
// it begins with, is not it; nor is one in another letter case.
TEST_F(ImportTableTest, ANameIsFoundOnlyWhole) {
    Open(CPeBuilder()
             .AddImport({"lib.dll",
                         {{"Foo", 0, 0}, {"FooBarBaz", 0, 0}, {"foobar", 0, 0}, {"FooBar", 0, 0}},
                         false})
             .Build());
    const FunctionInfoArray rows = Entries(0, {"Fo", "FooBar", "FooBarBa"});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[0].m_bMissing);   // only FooBar and longer are exported
    EXPECT_TRUE(rows[1].m_bMissing);   // longer than any export
    EXPECT_TRUE(rows[2].m_bMissing);   // another letter case
    EXPECT_FALSE(rows[3].m_bMissing);  // exact
}

TEST_F(ImportTableTest, AnyMissingNameClearsTheFoundFlag) {
    // The missing name comes first; a later found one must not hide it.
    Open(CPeBuilder().AddImport({"lib.dll", {{"Gone", 0, 0}, {"Here", 1, 0}}, false}).Build());
    const FunctionInfoArray rows = Entries(0, {"Here"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].m_bMissing);
    EXPECT_FALSE(rows[1].m_bMissing);
    EXPECT_FALSE(m_bFound);
}

TEST_F(ImportTableTest, EntriesWithoutARowStillCount) {
    // 0x1004 lies in the image's zero bytes: an empty name, but a readable entry.
    // 0x7FFF0005 lies outside the image: read as an import by ordinal.
    Open(CPeBuilder()
             .AddImport({"lib.dll",
                         {{"Foo", 0, 0}, {"", 0, 0x1004}, {"", 0, 0x7FFF0005}, {"Bar", 0, 0}},
                         false})
             .Build());
    const FunctionInfoArray rows = Entries(0, {"Foo", "Bar"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].m_strCount, "1");
    // (Its ordinal 5 is not among the supplier's two.)
    EXPECT_EQ(rows[1], (FunctionInfo{"5(0x5)", "N/A", "N/A", "NB", "3", true}));
    EXPECT_EQ(rows[2].m_strCount, "4");
    EXPECT_EQ(m_nCount, 5u);
}

struct ThunkCase {
    const char* m_szName;
    bool m_bNoOriginalFirstThunk;
    uint32_t m_nOriginalFirstThunk;  // 0: as built
    uint32_t m_nFirstThunk;          // 0: as built
    size_t m_nRows;
};

class ImportThunkTest : public ImportTableTest, public ::testing::WithParamInterface<ThunkCase> {};

TEST_P(ImportThunkTest, TheFirstThunkListStandsInForAnUnusableLookupList) {
    Layout layout;
    std::vector<uint8_t> bytes =
        CPeBuilder()
            .AddImport(
                {"lib.dll", {{"Foo", 0, 0}, {"Bar", 0, 0}}, GetParam().m_bNoOriginalFirstThunk})
            .Build(&layout);
    const uint32_t desc = layout.Offset(layout.m_nImportDirRva);
    if (GetParam().m_nOriginalFirstThunk) Put32(bytes, desc, GetParam().m_nOriginalFirstThunk);
    if (GetParam().m_nFirstThunk) Put32(bytes, desc + 16, GetParam().m_nFirstThunk);
    Open(bytes);
    ASSERT_EQ(m_descriptors.size(), 1u);
    const FunctionInfoArray rows = Entries(0, {"Foo"});
    ASSERT_EQ(rows.size(), GetParam().m_nRows);
    if (!rows.empty()) {
        EXPECT_EQ(rows[1].m_strFunctionName, "Bar");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportThunkTest,
    ::testing::Values(ThunkCase{"OriginalFirstThunkZero", true, 0, 0, 2},
                      ThunkCase{"OriginalFirstThunkOutside", false, 0xFFFFFF00u, 0, 2},
                      ThunkCase{"BothOutside", false, 0xFFFFFF00u, 0xFFFFFF00u, 0}),
    [](const auto& p) { return std::string(p.param.m_szName); });

// A descriptor neither of whose lookup lists lies in the image gives no
// function, and its module says why.
TEST_F(ImportTableTest, ADescriptorWithBothListsOutsideTheImageIsSaid) {
    Layout layout;
    std::vector<uint8_t> bytes =
        CPeBuilder().AddImport({"lib.dll", {{"Foo", 0, 0}}, false}).Build(&layout);
    const uint32_t desc = layout.Offset(layout.m_nImportDirRva);
    Put32(bytes, desc, 0xFFFFFF00u);
    Put32(bytes, desc + 16, 0xFFFFFF10u);
    WriteFile(m_dir / "m.exe", bytes);
    const CModuleGraph graph = CModuleGraphBuilder(CSearchPath{}).Build(m_dir / "m.exe");
    ASSERT_FALSE(graph.Modules().empty());
    const std::vector<std::string>& said = graph.Modules()[0].m_info.m_vecDiagnostics;
    EXPECT_NE(std::find(said.begin(), said.end(),
                        "import descriptor 1 (lib.dll): its lookup lists (OriginalFirstThunk RVA "
                        "0xFFFFFF00, FirstThunk RVA 0xFFFFFF10) lie outside the image; no "
                        "functions read"),
              said.end());
}

// The list of descriptors ends at the first whose FirstThunk is 0, whatever
// its Name says: a second descriptor with a name but no FirstThunk ends it.
TEST_F(ImportTableTest, TheDescriptorListEndsAtAFirstThunkOfZero) {
    Layout layout;
    std::vector<uint8_t> bytes = CPeBuilder()
                                     .AddImport({"one.dll", {{"Foo", 0, 0}}, false})
                                     .AddImport({"two.dll", {{"Bar", 0, 0}}, false})
                                     .AddImport({"three.dll", {{"Baz", 0, 0}}, false})
                                     .Build(&layout);
    const uint32_t second =
        layout.Offset(layout.m_nImportDirRva) + sizeof(pe::IMAGE_IMPORT_DESCRIPTOR);
    ASSERT_NE(Get32(bytes, second + offsetof(pe::IMAGE_IMPORT_DESCRIPTOR, Name)), 0u);
    Put32(bytes, second + offsetof(pe::IMAGE_IMPORT_DESCRIPTOR, FirstThunk), 0);
    Open(bytes);
    ASSERT_EQ(m_descriptors.size(), 1u);
    EXPECT_EQ(m_descriptors[0].m_strName, "one.dll");
}

// A bound image: the address table holds the functions' addresses, bound at
// build time; the names are read from the lookup table, never from there.
TEST_F(ImportTableTest, ABoundImageIsReadFromItsLookupTable) {
    Layout layout;
    std::vector<uint8_t> bytes =
        CPeBuilder().AddImport({"lib.dll", {{"Foo", 0, 0}, {"Bar", 0, 0}}, false}).Build(&layout);
    const uint32_t desc = layout.Offset(layout.m_nImportDirRva);
    Put32(bytes, desc + 4, 0xFFFFFFFFu);  // TimeDateStamp: bound
    const uint32_t iat = layout.Offset(Get32(bytes, desc + 16));
    ASSERT_NE(Get32(bytes, desc + 16), Get32(bytes, desc));  // two tables
    Put32(bytes, iat, 0x7C80ABCDu);
    Put32(bytes, iat + 4, 0x7C80ABD0u);
    Open(bytes);
    const FunctionInfoArray rows = Entries(0, {"Foo", "Bar"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].m_strFunctionName, "Foo");
    EXPECT_EQ(rows[1].m_strFunctionName, "Bar");
    EXPECT_TRUE(m_bFound);
}

TEST_F(ImportTableTest, ADescriptorNameOutsideTheImageIsEmpty) {
    Layout layout;
    std::vector<uint8_t> bytes =
        CPeBuilder().AddImport({"lib.dll", {{"Foo", 0, 0}}, false}).Build(&layout);
    Put32(bytes,
          layout.Offset(layout.m_nImportDirRva) + offsetof(pe::IMAGE_IMPORT_DESCRIPTOR, Name),
          0xFFFFFF00u);
    Open(bytes);
    ASSERT_EQ(m_descriptors.size(), 1u);
    EXPECT_EQ(m_descriptors[0].m_strName, "");
}

TEST_F(ImportTableTest, ADescriptorListWithoutTerminatorEndsAtTheImageEnd) {
    Layout layout;
    std::vector<uint8_t> bytes =
        CPeBuilder().AddImport({"lib.dll", {{"Foo", 0, 0}}, false}).SetSlack(4000).Build(&layout);
    // Every byte from the terminator to the end of the file is 0x01.
    const uint32_t terminator =
        layout.Offset(layout.m_nImportDirRva) + sizeof(pe::IMAGE_IMPORT_DESCRIPTOR);
    std::fill(bytes.begin() + terminator, bytes.end(), uint8_t{1});
    const uint32_t sectionEnd =
        layout.m_nSectionRva + Get32(bytes, layout.m_nSectionTableOffset +
                                                offsetof(pe::IMAGE_SECTION_HEADER, VirtualSize));
    Open(bytes);
    // The list runs on to the section's end, where the image reads as zero.
    const size_t whole = (sectionEnd - layout.m_nImportDirRva) / 20;
    EXPECT_GE(m_descriptors.size(), whole);
    EXPECT_LE(m_descriptors.size(), whole + 1);
}

TEST_F(ImportTableTest, ALookupListWithoutTerminatorEndsAtTheImageEnd) {
    Layout layout;
    std::vector<uint8_t> bytes =
        CPeBuilder().AddImport({"lib.dll", {{"Foo", 0, 0}}, false}).SetSlack(4000).Build(&layout);
    // The lookup list's terminator and everything after it: entries outside the image.
    const uint32_t list = layout.Offset(layout.m_vecImportLookupRva[0]);
    for (size_t off = list + 4; off + 4 <= bytes.size(); off += 4) Put32(bytes, off, 0x7FFF0001u);
    Open(bytes);
    const FunctionInfoArray rows = Entries(0, {"Foo"});
    const uint32_t listRva = layout.m_vecImportLookupRva[0];
    // One row per entry up to the end of the raw data, then the zero fill ends the list.
    EXPECT_GT(rows.size(), 1000u);
    EXPECT_LE(rows.size(), (m_view->SizeOfImage() - listRva) / 4);
}

TEST_F(ImportTableTest, SharedLookupListsRunOutOfBudget) {
    Open(CPeBuilder()
             .AddImport({"lib.dll", {{"A", 0, 0}, {"B", 0, 0}, {"C", 0, 0}, {"D", 0, 0}}, false})
             .Build());
    m_budget = ReadBudget{3, 1000};
    std::vector<ImportLookup> entries;
    EXPECT_FALSE(CImportTable::ReadEntries(*m_view, m_descriptors[0], entries, m_nCount, m_budget));
    EXPECT_EQ(entries.size(), 3u);
}

// PE32+ lookup entries are 8 bytes: bit 63 marks an import by ordinal; bit
// 31 is part of the name's address there. An entry with bits above 32 set and
// bit 63 clear points outside every image: like any entry whose name cannot be
// read, it shows as an import by its low 16 bits.
struct WideEntryCase {
    const char* m_szName;
    uint64_t m_nRaw;  // 0: an import by the name "Foo"
    FunctionInfo m_row;
};

class ImportTable64Test : public ImportTableTest,
                          public ::testing::WithParamInterface<WideEntryCase> {};

TEST_P(ImportTable64Test, ReadsEightByteLookupEntries) {
    const WideEntryCase& k = GetParam();
    const ImportEntry entry =
        k.m_nRaw == 0 ? ImportEntry{"Foo", 26, 0} : ImportEntry{"", 0, k.m_nRaw};
    Open(CPeBuilder().Set64Bit().AddImport({"lib.dll", {entry, {"Bar", 410, 0}}, false}).Build());
    ASSERT_TRUE(m_view->Is64Bit());
    const FunctionInfoArray rows = Entries(0, {"Foo", "Bar"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], k.m_row);
    // The next entry is read 8 bytes on, whatever the first held.
    EXPECT_EQ(rows[1], (FunctionInfo{"N/A", "410(0x19A)", "Bar", "NB", "2", false}));
}

// (The supplier has two exports: each ordinal read is missing there.)
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportTable64Test,
    ::testing::Values(WideEntryCase{"ByName", 0,
                                    FunctionInfo{"N/A", "26(0x1A)", "Foo", "NB", "1", false}},
                      WideEntryCase{"OrdinalFlag64", 0x8000000000000010ull,
                                    FunctionInfo{"16(0x10)", "N/A", "N/A", "NB", "1", true}},
                      WideEntryCase{"OrdinalFlag64HighOrdinalBits", 0x80000000DEAD0123ull,
                                    FunctionInfo{"291(0x123)", "N/A", "N/A", "NB", "1", true}},
                      // Bit 31 alone is no ordinal flag in PE32+: an unreadable address.
                      WideEntryCase{"Bit31IsAnAddress", 0x0000000080000021ull,
                                    FunctionInfo{"33(0x21)", "N/A", "N/A", "NB", "1", true}},
                      WideEntryCase{"HighBitsSet", 0x0000000100001000ull,
                                    FunctionInfo{"4096(0x1000)", "N/A", "N/A", "NB", "1", true}}),
    [](const auto& p) { return std::string(p.param.m_szName); });

// Delay-load descriptors, in the RVA form and in the old form whose fields
// (and whose name table's entries) are virtual addresses, read as the import
// descriptors are.
TEST_F(ImportTableTest, DelayLoadDescriptorsInBothForms) {
    for (const bool oldForm : {false, true}) {
        SCOPED_TRACE(oldForm ? "old form" : "RVA form");
        Open(CPeBuilder()
                 .AddImport({"kernel32.dll", {{"Sleep", 0, 0}}, false})
                 .AddDelayImport({"late.dll", {{"Later", 7, 0}, {"", 0, 0x80000003u}}, false},
                                 oldForm)
                 .Build());
        const auto delayed = CImportTable::ReadDelayDescriptors(*m_view, m_budget);
        ASSERT_EQ(delayed.size(), 1u);
        EXPECT_EQ(delayed[0].m_strName, "late.dll");
        EXPECT_EQ(delayed[0].m_bVirtualAddresses, oldForm);
        FunctionInfoArray read;
        uint32_t count = 1;
        EXPECT_TRUE(CImportTable::ReadRows(*m_view, delayed[0], read, count, m_budget));
        const FunctionInfoArray rows = Checked(std::move(read), {"Later", "B", "C"});
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0], (FunctionInfo{"N/A", "7(0x7)", "Later", "NB", "1", false}));
        EXPECT_EQ(rows[1], (FunctionInfo{"3(0x3)", "N/A", "N/A", "NB", "2", false, "C"}));
        // The load-time list is not the delay-load one.
        ASSERT_EQ(m_descriptors.size(), 1u);
        EXPECT_EQ(m_descriptors[0].m_strName, "kernel32.dll");
    }
}

TEST_F(ImportTableTest, ADelayLoadListWithoutTerminatorEndsAtTheImageEnd) {
    Layout layout;
    std::vector<uint8_t> bytes = CPeBuilder()
                                     .AddDelayImport({"late.dll", {{"Later", 0, 0}}, false})
                                     .SetSlack(4096)
                                     .Build(&layout);
    // Every descriptor after the first names late.dll again, up to the end.
    const uint32_t dir = Get32(bytes, layout.m_nOptionalHeaderOffset +
                                          offsetof(pe::IMAGE_OPTIONAL_HEADER32, DataDirectory) +
                                          8 * pe::kDirectoryDelayImport);
    const uint32_t first = layout.Offset(dir);
    for (size_t off = first + 32; off + 32 <= bytes.size(); off += 32)
        std::copy(bytes.begin() + first, bytes.begin() + first + 32,
                  bytes.begin() + static_cast<long>(off));
    Open(bytes);
    const auto delayed = CImportTable::ReadDelayDescriptors(*m_view, m_budget);
    EXPECT_GT(delayed.size(), 1u);
    EXPECT_LE(delayed.size(), m_view->SizeOfImage() / 32);
}

}  // namespace
