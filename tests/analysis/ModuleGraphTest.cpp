// The whole dependency graph: every level, each module read once, cycles,
// the opened module's folder and kind for every level.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

class ModuleGraphTest : public ::testing::Test {
protected:
    // A module that imports F from each of imports and exports the names given.
    void Module(const std::string& rel, const std::vector<std::string>& imports,
                const std::vector<std::string>& exports = {"F"}, bool is64 = false) {
        WriteFile(m_dir / rel, CPeBuilder::Module(rel, imports, exports, is64));
    }
    void Build(const std::string& rel) {
        m_graph = CModuleGraphBuilder(CSearchPath{}).Build(m_dir / rel);
    }
    // "IMPORTER>SUPPLIER:STATUS" for every edge, in order.
    std::vector<std::string> EdgeTexts() const {
        std::vector<std::string> out;
        for (size_t e = 0; e < m_graph.Edges().size(); ++e) {
            const auto& edge = m_graph.Edges()[e];
            out.push_back(m_graph.Modules()[edge.m_nImporter].m_strKey + ">" +
                          m_graph.Modules()[edge.m_nSupplier].m_strKey + ":" +
                          std::to_string(m_graph.EdgeStatus(e)));
        }
        return out;
    }

    CTempDir m_dir;
    CModuleGraph m_graph = CModuleGraphBuilder(CSearchPath{}).Build({});
};

TEST_F(ModuleGraphTest, EveryLevelIsReadWithTheMissingFunctionAtTheBottom) {
    Module("app.exe", {"b.dll"}, {});
    Module("b.dll", {"c.dll"});
    Module("c.dll", {"d.dll"});
    Module("d.dll", {}, {"G"});  // lacks F
    Build("app.exe");
    EXPECT_EQ(EdgeTexts(),
              (std::vector<std::string>{"APP.EXE>B.DLL:1", "B.DLL>C.DLL:1", "C.DLL>D.DLL:2"}));
    ASSERT_EQ(m_graph.Modules().size(), 4u);
    EXPECT_EQ(m_graph.Modules()[3].m_info.m_strPath, m_dir / "d.dll");
    const FunctionInfoArray& rows = m_graph.Edges()[2].m_arrRows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].m_bMissing);
    EXPECT_EQ(rows[0].m_strFunctionName, "F");
}

// An edge's rows are numbered from 1 for its supplier, as in the one-level
// analysis, running on across descriptors that name the same module.
TEST_F(ModuleGraphTest, EachEdgesRowsAreNumberedForItsSupplier) {
    Module("a.dll", {});
    Module("b.dll", {});
    WriteFile(m_dir / "app.exe", CPeBuilder()
                                     .AddImport({"a.dll", {{"F", 0, 0}, {"G", 0, 0}}, false})
                                     .AddImport({"b.dll", {{"F", 0, 0}}, false})
                                     .AddImport({"A.DLL", {{"H", 0, 0}}, false})
                                     .Build());
    Build("app.exe");
    ASSERT_EQ(m_graph.Edges().size(), 2u);
    const FunctionInfoArray& a = m_graph.Edges()[0].m_arrRows;
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].m_strCount, "1");
    EXPECT_EQ(a[2].m_strCount, "3");
    EXPECT_EQ(m_graph.Edges()[1].m_arrRows[0].m_strCount, "1");
}

TEST_F(ModuleGraphTest, ACycleEndsAndEachModuleIsReadOnce) {
    Module("app.exe", {"x.dll", "y.dll"}, {});
    Module("x.dll", {"y.dll"});
    Module("y.dll", {"x.dll", "Y.DLL"});  // and itself, in another case
    Build("app.exe");
    EXPECT_EQ(m_graph.Modules().size(), 3u);
    EXPECT_EQ(EdgeTexts(),
              (std::vector<std::string>{"APP.EXE>X.DLL:1", "APP.EXE>Y.DLL:1", "X.DLL>Y.DLL:1",
                                        "Y.DLL>X.DLL:1", "Y.DLL>Y.DLL:1"}));
}

// The loader searches the program's folder for every DLL of the process: a
// DLL beside a DLL found on Path is not the one that loads.
TEST_F(ModuleGraphTest, EveryLevelIsSearchedFromTheOpenedModulesFolder) {
    std::filesystem::create_directories(m_dir / "lib");
    Module("app.exe", {"mid.dll"}, {});
    Module("lib/mid.dll", {"leaf.dll"});
    Module("lib/leaf.dll", {});
    CModuleGraphBuilder graphBuilder(CSearchPath{"", {m_dir / "lib/"}});
    CModuleGraph graph = graphBuilder.Build(m_dir / "app.exe");
    ASSERT_EQ(graph.Modules().size(), 3u);
    EXPECT_EQ(graph.Modules()[1].m_info.m_strPath, m_dir / "lib/mid.dll");
    EXPECT_EQ(graph.Modules()[2].m_info.m_strPath, m_dir / "lib/leaf.dll");  // through Path
    Module("leaf.dll", {});  // now the program's folder has one
    graph = graphBuilder.Build(m_dir / "app.exe");
    EXPECT_EQ(graph.Modules()[2].m_info.m_strPath, m_dir / "leaf.dll");
}

TEST_F(ModuleGraphTest, EveryLevelMustBeOfTheOpenedModulesKind) {
    Module("app.exe", {"mid.dll"}, {}, true);
    Module("mid.dll", {"leaf.dll"}, {"F"}, true);
    Module("leaf.dll", {});  // 32-bit
    Build("app.exe");
    EXPECT_EQ(EdgeTexts(), (std::vector<std::string>{"APP.EXE>MID.DLL:1", "MID.DLL>LEAF.DLL:3"}));
    EXPECT_EQ(m_graph.Modules()[2].m_info.m_strReason,
              "found " + (m_dir / "leaf.dll") +
                  " but it is a 32-bit x86 image where a 64-bit x64 image is needed");
}

// A forwarded export loads the forwarder's module too: an edge of kind
// forward from the module that forwards; a forwarder whose module or function
// is missing marks the import missing for its importer as well.
TEST_F(ModuleGraphTest, ForwardedExportsAreFollowed) {
    WriteFile(m_dir / "k32.dll", CPeBuilder()
                                     .SetExports({"k32.dll",
                                                  1,
                                                  {{0, std::string("NT.RtlAllocateHeap")},
                                                   {0, std::string("NT.Missing")},
                                                   {0, std::string("GONE.Anything")}},
                                                  {{"Gone", 1}, {"HeapAlloc", 0}, {"Vanished", 2}}})
                                     .Build());
    Module("nt.dll", {}, {"RtlAllocateHeap"});
    WriteFile(m_dir / "app.exe",
              CPeBuilder()
                  .AddImport(
                      {"k32.dll", {{"HeapAlloc", 0, 0}, {"Gone", 0, 0}, {"Vanished", 0, 0}}, false})
                  .Build());
    Build("app.exe");
    EXPECT_EQ(EdgeTexts(), (std::vector<std::string>{"APP.EXE>K32.DLL:2", "K32.DLL>NT.DLL:2",
                                                     "K32.DLL>GONE.DLL:3"}));
    const auto& edges = m_graph.Edges();
    EXPECT_EQ(edges[1].m_eKind, CModuleGraph::EdgeKind::Forward);
    const FunctionInfoArray& imports = edges[0].m_arrRows;
    ASSERT_EQ(imports.size(), 3u);
    EXPECT_FALSE(imports[0].m_bMissing);  // HeapAlloc reaches RtlAllocateHeap
    EXPECT_TRUE(imports[1].m_bMissing);   // NT has no Missing
    EXPECT_TRUE(imports[2].m_bMissing);   // GONE.DLL is not there
    ASSERT_EQ(edges[1].m_arrRows.size(), 2u);
    EXPECT_EQ(edges[1].m_arrRows[0].m_strFunctionName, "RtlAllocateHeap");
    EXPECT_FALSE(edges[1].m_arrRows[0].m_bMissing);
    EXPECT_TRUE(edges[1].m_arrRows[1].m_bMissing);
    EXPECT_TRUE(m_graph.IsLoadTime(2));
}

// Forwarders that point at each other end after a bound, as missing.
TEST_F(ModuleGraphTest, ForwarderLoopsEnd) {
    WriteFile(m_dir / "a.dll",
              CPeBuilder().SetExports({"a.dll", 1, {{0, std::string("B.F")}}, {{"F", 0}}}).Build());
    WriteFile(m_dir / "b.dll",
              CPeBuilder().SetExports({"b.dll", 1, {{0, std::string("A.F")}}, {{"F", 0}}}).Build());
    Module("app.exe", {"a.dll"}, {});
    Build("app.exe");
    EXPECT_EQ(EdgeTexts()[0], "APP.EXE>A.DLL:2");
    EXPECT_EQ(m_graph.Modules().size(), 3u);
}

// A forward edge holds one row per forwarding export, however many
// importers reach it, each saying which export it stands for; a loop is
// followed once for all of them.
TEST_F(ModuleGraphTest, EachForwardingExportGivesOneRow) {
    WriteFile(m_dir / "k32.dll", CPeBuilder()
                                     .SetExports({"k32.dll",
                                                  1,
                                                  {{0, std::string("NT.RtlAllocateHeap")},
                                                   {0, std::string("NT.RtlAllocateHeap")},
                                                   {0, std::string("LOOP.Spin")}},
                                                  {{"Alias", 1}, {"HeapAlloc", 0}, {"Spin", 2}}})
                                     .Build());
    WriteFile(m_dir / "loop.dll",
              CPeBuilder()
                  .SetExports({"loop.dll", 1, {{0, std::string("K32.Spin")}}, {{"Spin", 0}}})
                  .Build());
    Module("nt.dll", {}, {"RtlAllocateHeap"});
    // Two modules import the same functions, and the program each many times.
    std::vector<ImportEntry> many;
    for (int i = 0; i < 1000; ++i) many.push_back({i % 2 ? "HeapAlloc" : "Spin", 0, 0});
    many.push_back({"Alias", 0, 0});
    WriteFile(m_dir / "app.exe", CPeBuilder()
                                     .AddImport({"k32.dll", many, false})
                                     .AddImport({"user.dll", {{"F", 0, 0}}, false})
                                     .Build());
    WriteFile(m_dir / "user.dll",
              CPeBuilder()
                  .AddImport({"k32.dll", {{"HeapAlloc", 0, 0}}, false})
                  .SetExports({"user.dll", 1, {{0x1000, std::nullopt}}, {{"F", 0}}})
                  .Build());
    Build("app.exe");
    std::map<std::string, std::vector<std::string>> rowsOf;  // "K32.DLL>NT.DLL" -> "FROM>NAME"
    for (const auto& edge : m_graph.Edges()) {
        if (edge.m_eKind != CModuleGraph::EdgeKind::Forward) continue;
        auto& rows = rowsOf[m_graph.Modules()[edge.m_nImporter].m_strKey + ">" +
                            m_graph.Modules()[edge.m_nSupplier].m_strKey];
        for (const FunctionInfo& row : edge.m_arrRows)
            rows.push_back(row.m_strForwardedFrom + ">" + row.m_strFunctionName +
                           (row.m_bMissing ? " missing" : ""));
    }
    using Rows = std::vector<std::string>;
    EXPECT_EQ(rowsOf["K32.DLL>NT.DLL"],
              (Rows{"HeapAlloc>RtlAllocateHeap", "Alias>RtlAllocateHeap"}));
    // The loop: K32!Spin -> LOOP!Spin -> K32!Spin, one row a hop.
    EXPECT_EQ(rowsOf["K32.DLL>LOOP.DLL"], (Rows{"Spin>Spin"}));
    EXPECT_EQ(rowsOf["LOOP.DLL>K32.DLL"], (Rows{"Spin>Spin"}));
    const FunctionInfoArray& imports = m_graph.Edges()[0].m_arrRows;
    ASSERT_EQ(imports.size(), 1001u);
    EXPECT_TRUE(imports[0].m_bMissing);   // Spin never ends
    EXPECT_FALSE(imports[1].m_bMissing);  // HeapAlloc
    EXPECT_TRUE(imports[998].m_bMissing);
    EXPECT_FALSE(imports[1000].m_bMissing);  // Alias
}

TEST_F(ModuleGraphTest, AFileThatIsNoModuleGivesOneModuleAndItsReason) {
    WriteFile(m_dir / "notes.dll", {'h', 'i'});
    Build("notes.dll");
    EXPECT_EQ(m_graph.Modules().size(), 1u);
    EXPECT_TRUE(m_graph.Edges().empty());
    EXPECT_EQ(m_graph.OpenError(), "not a PE image (file too small for a DOS header)");
}

}  // namespace

namespace {

// The program given is opened once: a build reads it through the view it is
// handed (here of a file unlinked since), and finds its suppliers beside it.
TEST_F(ModuleGraphTest, TheOpenedFileIsReadThroughTheViewGiven) {
    Module("app.exe", {"lib.dll"}, {});
    Module("lib.dll", {});
    const std::optional<CImageView> image = CImageView::Open(m_dir / "app.exe");
    ASSERT_TRUE(image);
    std::filesystem::remove(m_dir / "app.exe");
    CModuleGraphBuilder builder{CSearchPath{}};
    EXPECT_NE(builder.Build(m_dir / "app.exe").OpenError(), "");
    builder.SetOpenedImage(&*image);
    for (const CModuleGraph& graph :
         {builder.Build(m_dir / "app.exe"), builder.BuildFirstLevel(m_dir / "app.exe")}) {
        EXPECT_EQ(graph.OpenError(), "");
        ASSERT_EQ(graph.Modules().size(), 2u);
        EXPECT_EQ(graph.EdgeStatus(0), kStatusFound);
        EXPECT_EQ(graph.Verdict(), CModuleGraph::kVerdictAllFound);
    }
}

}  // namespace
