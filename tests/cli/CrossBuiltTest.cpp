// Real linker output: app.exe imports from alpha.dll (by name and by ordinal),
// from beta.dll (one function it no longer exports) and from the C run time.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "host/ProcessEnvironment.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

const std::string kFixtures = ORNAVUE_FIXTURE_DIR;

class CrossBuiltTest : public ::testing::Test {
public:
    CrossBuiltTest() : m_path("Path", std::nullopt) {}
    void Analyze(const std::string& path) {
        CDependencyAnalyzer analyzer(CProcessEnvironment::SearchPath());
        m_tree = analyzer.Analyze(path);
        m_modules = analyzer.GetModules();
    }
    std::set<std::string> Suppliers() const {
        std::set<std::string> out;
        for (const auto& child : m_tree.GetRoot()->m_apChildren.at(0)->m_apChildren)
            out.insert(child->m_strName);
        return out;
    }
    const FunctionInfoArray& Imports(const std::string& key) const {
        return m_modules.at(key).m_arrImports;
    }

    CScopedEnv m_path;
    DependencyTree m_tree;
    ModuleInfoMap m_modules;
};

TEST_F(CrossBuiltTest, TheSampleProgramShowsAllThreeStatuses) {
    Analyze(kFixtures + "app.exe");
    EXPECT_EQ(Suppliers(),
              (std::set<std::string>{"ALPHA.DLL", "BETA.DLL", "KERNEL32.DLL", "MSVCRT.DLL"}));
    EXPECT_EQ(GetModuleStatus(m_modules.at("ALPHA.DLL")), 1);
    EXPECT_EQ(GetModuleStatus(m_modules.at("BETA.DLL")), 2);
    EXPECT_EQ(GetModuleStatus(m_modules.at("KERNEL32.DLL")), 3);
    EXPECT_EQ(m_modules.at("ALPHA.DLL").m_strPath, kFixtures + "alpha.dll");
}

TEST_F(CrossBuiltTest, ImportRowsShowOrdinalsNamesAndTheMissingFunction) {
    Analyze(kFixtures + "app.exe");
    const FunctionInfoArray& alpha = Imports("ALPHA.DLL");
    ASSERT_EQ(alpha.size(), 3u);
    EXPECT_EQ(alpha[0], (FunctionInfo{"7(0x7)", "N/A", "N/A", "NB", "1", false}));
    EXPECT_EQ(alpha[1].m_strFunctionName, "AlphaOne");
    EXPECT_EQ(alpha[2].m_strFunctionName, "AlphaTwo");
    EXPECT_FALSE(alpha[1].m_bMissing || alpha[2].m_bMissing);

    const FunctionInfoArray& beta = Imports("BETA.DLL");
    ASSERT_EQ(beta.size(), 2u);
    EXPECT_EQ(beta[0].m_strFunctionName, "BetaGone");
    EXPECT_TRUE(beta[0].m_bMissing);
    EXPECT_EQ(beta[1].m_strFunctionName, "BetaOne");
    EXPECT_FALSE(beta[1].m_bMissing);
    for (const FunctionInfo& row : Imports("KERNEL32.DLL"))
        EXPECT_TRUE(row.m_bMissing) << row.m_strFunctionName;
}

TEST_F(CrossBuiltTest, ExportRowsFollowTheLinkersTables) {
    Analyze(kFixtures + "alpha.dll");
    const FunctionInfoArray& rows = m_modules.at("ALPHA.DLL").m_arrExports;
    ASSERT_EQ(rows.size(), 8u);
    // Names are sorted in the name table (AlphaForward, AlphaOne, AlphaThree,
    // AlphaTwo), ordinals follow the .def file, and ordinals 4 to 7 have no name.
    EXPECT_EQ(rows[0].m_strFunctionName, "AlphaOne");
    EXPECT_EQ(rows[0].m_strOrdinal, "1(0x01)");
    EXPECT_EQ(rows[0].m_strHint, "1(0x01)");
    EXPECT_EQ(rows[1].m_strFunctionName, "AlphaThree");
    EXPECT_EQ(rows[1].m_strHint, "2(0x02)");
    EXPECT_EQ(rows[2].m_strFunctionName, "AlphaTwo");
    EXPECT_EQ(rows[2].m_strHint, "3(0x03)");
    EXPECT_EQ(rows[6], (FunctionInfo{"7(0x07)", "N/A", "N/A", "", "7", false}));
    EXPECT_EQ(rows[7].m_strFunctionName, "AlphaForward");
    EXPECT_EQ(rows[7].m_strHint, "0(0x00)");
    EXPECT_EQ(rows[7].m_strEntryPoint, "KERNEL32.GetTickCount");
    EXPECT_EQ(rows[0].m_strEntryPoint.rfind("0x", 0), 0u);
}

// Every prefix of a real DLL, as its own file and as the supplier of a real
// program, is analysed without a crash: an image whose sections the file no
// longer holds is not an image (status 3, no rows). folder: "" or "x64/".
void SweepTruncatedDll(CrossBuiltTest& test, const std::string& folder);

TEST_F(CrossBuiltTest, TruncatedCopiesOfARealDllGiveTheSilentResult) {
    SweepTruncatedDll(*this, "");
}

TEST_F(CrossBuiltTest, TruncatedCopiesOfAReal64BitDllGiveTheSilentResult) {
    SweepTruncatedDll(*this, "x64/");
}

void SweepTruncatedDll(CrossBuiltTest& test, const std::string& folder) {
    const std::vector<uint8_t> dll = ReadFile(kFixtures + folder + "alpha.dll");
    CTempDir dir;
    std::filesystem::copy_file(kFixtures + folder + "app.exe", dir / "app.exe");
    std::vector<size_t> cuts;
    for (size_t cut = 0; cut < dll.size(); cut += cut < 0x400 ? 7 : 61) cuts.push_back(cut);
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        WriteFile(dir / "alpha.dll",
                  std::vector<uint8_t>(dll.begin(), dll.begin() + static_cast<long>(cut)));
        test.Analyze(dir / "alpha.dll");
        EXPECT_EQ(test.m_modules.at("ALPHA.DLL").m_strPath, "");
        EXPECT_TRUE(test.m_modules.at("ALPHA.DLL").m_arrExports.empty());
        EXPECT_TRUE(test.Suppliers().empty());
        test.Analyze(dir / "app.exe");
        EXPECT_EQ(GetModuleStatus(test.m_modules.at("ALPHA.DLL")), 3);
        EXPECT_EQ(test.Imports("ALPHA.DLL").size(), 3u);
    }
}

void SweepTruncatedProgram(CrossBuiltTest& test, const std::string& folder) {
    const std::vector<uint8_t> exe = ReadFile(kFixtures + folder + "app.exe");
    CTempDir dir;
    for (size_t cut = 0; cut < exe.size(); cut += cut < 0x400 ? 5 : 97) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        WriteFile(dir / "app.exe",
                  std::vector<uint8_t>(exe.begin(), exe.begin() + static_cast<long>(cut)));
        test.Analyze(dir / "app.exe");
        EXPECT_EQ(test.m_modules.size(), 1u);
        EXPECT_TRUE(test.Suppliers().empty());
    }
}

TEST_F(CrossBuiltTest, TruncatedCopiesOfARealProgramGiveTheSilentResult) {
    SweepTruncatedProgram(*this, "");
}

TEST_F(CrossBuiltTest, TruncatedCopiesOfAReal64BitProgramGiveTheSilentResult) {
    SweepTruncatedProgram(*this, "x64/");
}

// The 64-bit build of the sample gives what the 32-bit one gives: the same
// statuses, rows by name and by ordinal, and the missing function.
TEST_F(CrossBuiltTest, The64BitSampleShowsTheSameStatusesAndRows) {
    Analyze(kFixtures + "x64/app.exe");
    EXPECT_EQ(Suppliers(),
              (std::set<std::string>{"ALPHA.DLL", "BETA.DLL", "KERNEL32.DLL", "MSVCRT.DLL"}));
    EXPECT_EQ(GetModuleStatus(m_modules.at("ALPHA.DLL")), 1);
    EXPECT_EQ(GetModuleStatus(m_modules.at("BETA.DLL")), 2);
    EXPECT_EQ(GetModuleStatus(m_modules.at("KERNEL32.DLL")), 3);
    EXPECT_EQ(m_modules.at("KERNEL32.DLL").m_strReason, "not found");
    EXPECT_EQ(m_modules.at("ALPHA.DLL").m_strPath, kFixtures + "x64/alpha.dll");
    EXPECT_EQ(m_modules.at("ALPHA.DLL").m_nMachine, std::optional<uint16_t>(0x8664));
    EXPECT_EQ(m_modules.at("APP.EXE").m_nMachine, std::optional<uint16_t>(0x8664));
    const FunctionInfoArray& alpha = Imports("ALPHA.DLL");
    ASSERT_EQ(alpha.size(), 3u);
    EXPECT_EQ(alpha[0], (FunctionInfo{"7(0x7)", "N/A", "N/A", "NB", "1", false}));
    EXPECT_EQ(alpha[1].m_strFunctionName, "AlphaOne");
    const FunctionInfoArray& beta = Imports("BETA.DLL");
    ASSERT_EQ(beta.size(), 2u);
    EXPECT_EQ(beta[0].m_strFunctionName, "BetaGone");
    EXPECT_TRUE(beta[0].m_bMissing);
    EXPECT_EQ(m_modules.at("ALPHA.DLL").m_arrExports[7].m_strEntryPoint, "KERNEL32.GetTickCount");
}

// A module found first but built for another machine or width is not
// loadable, as the loader refuses it, and says why; the search ends there.
TEST_F(CrossBuiltTest, ASupplierOfTheWrongArchitectureIsPassedOverAndTheSearchGoesOn) {
    // The loader skips a DLL of the wrong width and searches on; only when no
    // file of the program's kind is found is the module not loadable.
    struct Case {
        const char* m_szProgram;  // folder of the program
        const char* m_szAlpha;    // folder of the alpha.dll beside it
        const char* m_szWhy;
        const char* m_szKind;  // the kind passed over
    };
    const Case cases[] = {
        {"x64/", "", "a 32-bit x86 image where a 64-bit x64 image is needed", "a 32-bit x86 image"},
        {"", "x64/", "a 64-bit x64 image where a 32-bit x86 image is needed", "a 64-bit x64 image"},
    };
    for (const Case& k : cases) {
        for (const bool rightOneLater : {true, false}) {
            SCOPED_TRACE(std::string(k.m_szWhy) + (rightOneLater ? ", right one on Path" : ""));
            CTempDir dir, later;
            std::filesystem::copy_file(kFixtures + k.m_szProgram + "app.exe", dir / "app.exe");
            std::filesystem::copy_file(kFixtures + k.m_szAlpha + "alpha.dll", dir / "alpha.dll");
            if (rightOneLater)
                std::filesystem::copy_file(kFixtures + k.m_szProgram + "alpha.dll",
                                           later / "alpha.dll");
            CScopedEnv path("Path", later.Path());
            Analyze(dir / "app.exe");
            const ModuleInfo& alpha = m_modules.at("ALPHA.DLL");
            EXPECT_EQ(alpha.m_arrImports.size(), 3u);
            EXPECT_TRUE(alpha.m_nMachine.has_value());
            if (rightOneLater) {
                EXPECT_EQ(GetModuleStatus(alpha), 1);
                EXPECT_EQ(alpha.m_strPath, later / "alpha.dll");
                EXPECT_EQ(alpha.m_optFoundIn, FoundIn::Path);
                EXPECT_EQ(alpha.m_strNote,
                          "passed over " + (dir / "alpha.dll") + ": " + k.m_szKind);
                EXPECT_FALSE(alpha.m_arrExports.empty());
            } else {
                EXPECT_EQ(GetModuleStatus(alpha), 3);
                EXPECT_EQ(alpha.m_strPath, "");
                EXPECT_EQ(alpha.m_strReason,
                          "found " + (dir / "alpha.dll") + " but it is " + k.m_szWhy);
                EXPECT_TRUE(alpha.m_arrExports.empty());
            }
        }
    }
}

TEST_F(CrossBuiltTest, AFileThatIsNoPeImageEndsTheSearch) {
    // The loader stops at a file that is no image at all (c000012f).
    CTempDir dir, later;
    std::filesystem::copy_file(kFixtures + "app.exe", dir / "app.exe");
    std::ofstream(dir / "alpha.dll") << "not an image";
    std::filesystem::copy_file(kFixtures + "alpha.dll", later / "alpha.dll");
    CScopedEnv path("Path", later.Path());
    Analyze(dir / "app.exe");
    const ModuleInfo& alpha = m_modules.at("ALPHA.DLL");
    EXPECT_EQ(GetModuleStatus(alpha), 3);
    EXPECT_EQ(
        alpha.m_strReason.rfind("found " + (dir / "alpha.dll") + " but it is not a PE image", 0),
        0u);
}

// Real linker output for the whole graph: a chain of four DLLs with a
// function missing at the bottom, a cycle of two, a forwarder to a function
// its module lacks, and an import by an ordinal its supplier lacks.
TEST(CrossBuiltGraphTest, TheGraphFixturesGiveEachDefectWhereItIs) {
    CModuleGraphBuilder graphBuilder(CSearchPath{});
    const CModuleGraph graph = graphBuilder.Build(kFixtures + "graph/graphapp.exe");
    std::map<std::string, int> status;  // "IMPORTER>SUPPLIER" -> status
    for (size_t e = 0; e < graph.Edges().size(); ++e) {
        const auto& edge = graph.Edges()[e];
        status[graph.Modules()[edge.m_nImporter].m_strKey + ">" +
               graph.Modules()[edge.m_nSupplier].m_strKey] = graph.EdgeStatus(e);
    }
    EXPECT_EQ(status["GRAPHAPP.EXE>LINK1.DLL"], 1);
    EXPECT_EQ(status["LINK2.DLL>LINK3.DLL"], 1);
    EXPECT_EQ(status["LINK3.DLL>LINK4.DLL"], 2);
    EXPECT_EQ(status["CYCLE1.DLL>CYCLE2.DLL"], 1);
    EXPECT_EQ(status["CYCLE2.DLL>CYCLE1.DLL"], 1);
    EXPECT_EQ(status["GRAPHAPP.EXE>FWD.DLL"], 2);
    EXPECT_EQ(status["FWD.DLL>BETA.DLL"], 2);
    EXPECT_EQ(status["GRAPHAPP.EXE>ALPHA.DLL"], 2);
    // Each module once, however many import it.
    std::set<std::string> keys;
    for (const auto& m : graph.Modules()) EXPECT_TRUE(keys.insert(m.m_strKey).second) << m.m_strKey;
}

}  // namespace

namespace {

std::vector<FunctionInfo> Rows(const FunctionInfoArray& rows) {
    return std::vector<FunctionInfo>(rows.begin(), rows.end());
}

}  // namespace

// The one-level analysis is the first level of the graph: for each module the
// opened module imports, the same path, status, import rows and export rows.
// (Only a row whose export is forwarded to something missing differs: the
// graph follows the forwarder, the one-level view keeps today's rows.)
TEST(CrossBuiltGraphTest, TheFirstLevelOfTheGraphIsTheOneLevelAnalysis) {
    for (const std::string program : {"app.exe", "x64/app.exe", "graph/graphapp.exe"}) {
        SCOPED_TRACE(program);
        CDependencyAnalyzer analyzer(CSearchPath{});
        analyzer.Analyze(kFixtures + program);
        CModuleGraphBuilder graphBuilder(CSearchPath{});
        const CModuleGraph graph = graphBuilder.Build(kFixtures + program);
        const auto& opened = graph.Modules()[0];
        size_t compared = 0;
        for (size_t e : opened.m_vecEdges) {
            const auto& edge = graph.Edges()[e];
            const auto& supplier = graph.Modules()[edge.m_nSupplier];
            if (supplier.m_strKey == "FWD.DLL") continue;
            SCOPED_TRACE(supplier.m_strKey);
            const ModuleInfo& info = analyzer.GetModules().at(supplier.m_strKey);
            EXPECT_EQ(supplier.m_info.m_strPath, info.m_strPath);
            EXPECT_EQ(supplier.m_info.m_strReason, info.m_strReason);
            EXPECT_EQ(graph.EdgeStatus(e), GetModuleStatus(info));
            EXPECT_EQ(Rows(edge.m_arrRows), Rows(info.m_arrImports));
            EXPECT_EQ(Rows(supplier.m_info.m_arrExports), Rows(info.m_arrExports));
            ++compared;
        }
        EXPECT_EQ(compared + (program == "graph/graphapp.exe" ? 1 : 0),
                  analyzer.GetModules().size() - 1);
    }
}
