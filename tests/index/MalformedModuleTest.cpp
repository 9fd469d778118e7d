// Broken module files, as a supplier and opened themselves: each gives its
// silent result (a status, some rows or none), never a crash or a hang.

#include <gtest/gtest.h>

#include "analysis/graph/DependencyAnalyzer.h"
#include "folder/FolderScanner.h"
#include "tests/support/MalformedCorpus.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

// Runs each malformed module of the corpus through three readers: as the supplier of an importing
// program, opened as the root, and in a folder scan. Both suites share one checker, which builds
// the case in a fresh folder and compares status and export rows with the case's expectations.
class MalformedModuleTest : public ::testing::TestWithParam<MalformedCase> {};
// A separate suite name lets the 64-bit corpus be instantiated with its own checker flag, so the
// importer's width matches the corpus.
class MalformedModule64Test : public MalformedModuleTest {};

void CheckSilentResult(const MalformedCase& param, bool is64);

TEST_P(MalformedModuleTest, GivesItsSilentResult) { CheckSilentResult(GetParam(), false); }
TEST_P(MalformedModule64Test, GivesItsSilentResult) { CheckSilentResult(GetParam(), true); }

void CheckSilentResult(const MalformedCase& param, bool is64) {
    CScopedEnv path("Path", std::nullopt);
    CTempDir dir;
    param.m_fnMake(dir.Path());
    WriteImporter(dir.Path(), is64);

    CDependencyAnalyzer asSupplier{CSearchPath{}};
    asSupplier.Analyze(dir / "app.exe");
    const ModuleInfo& bad = asSupplier.GetModules().at("BAD.DLL");
    EXPECT_EQ(GetModuleStatus(bad), param.m_nSupplierStatus);

    // A second analyzer starts with no modules from the supplier pass.
    CDependencyAnalyzer opened{CSearchPath{}};
    DependencyTree tree = opened.Analyze(dir / "bad.dll");
    const ModuleInfo& self = opened.GetModules().at("BAD.DLL");
    const int expected = param.m_nExportRows;
    // Two expected values are markers rather than counts, so they must be tested before the cast
    // to size_t below.
    if (expected == kNoImage) {
        EXPECT_EQ(self.m_strPath, "");
        EXPECT_TRUE(self.m_arrExports.empty());
        // The opened file is the root's first child, and it must have no suppliers.
        EXPECT_TRUE(tree.GetRoot()->m_apChildren.at(0)->m_apChildren.empty());
    } else if (expected == kSomeRows) {
        // The exact count is left open here, but it must stay within 3 to 65536.
        EXPECT_GT(self.m_arrExports.size(), 2u);
        EXPECT_LE(self.m_arrExports.size(), 0x10000u);
        EXPECT_EQ(self.m_arrExports[0].m_strFunctionName, "F");
    } else {
        EXPECT_EQ(self.m_strPath, dir / "bad.dll");
        EXPECT_EQ(self.m_arrExports.size(), static_cast<size_t>(expected));
    }

    // The folder scan reads the same file as a tested file and as a supplier.
    const auto scan = CFolderScanner::Scan({"other.dll", dir.Path(), "*.exe,*.dll"});
    // The patterns do not overlap, so app.exe and bad.dll can give at most one row each.
    EXPECT_LE(scan.m_vecRows.size(), 2u);
}

// Googletest needs case names that are unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Corpus, MalformedModuleTest, ::testing::ValuesIn(MalformedCorpus()),
                         [](const auto& p) { return std::string(p.param.m_szName); });
INSTANTIATE_TEST_SUITE_P(Corpus, MalformedModule64Test, ::testing::ValuesIn(MalformedCorpus(true)),
                         [](const auto& p) { return std::string(p.param.m_szName); });

}  // namespace
