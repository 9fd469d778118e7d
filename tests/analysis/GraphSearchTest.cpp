// Finding a module or a function anywhere in the whole graph.

#include <gtest/gtest.h>

#include "analysis/graph/GraphSearch.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

using Hit = CGraphSearch::Hit;
using Kind = CGraphSearch::Hit::Kind;

// Writes three small modules to a temporary directory and builds their graph: app.exe imports from
// lib.dll and k.dll, and lib.dll imports from k.dll.
class GraphSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(m_dir / "k.dll",
                  CPeBuilder::SimpleDll("k.dll", {"HeapAlloc", "HeapFree", "Other"}));
        // The import without a name goes by ordinal: the high bit of 0x80000003 marks it, and the
        // low bits give 3, which resolves to Other, the third export of k.dll.
        WriteFile(m_dir / "lib.dll",
                  CPeBuilder()
                      .AddImport({"k.dll", {{"HeapFree", 0, 0}, {"", 0, 0x80000003u}}, false})
                      .SetExports({"lib.dll", 1, {{0x1000, {}}}, {{"LibHeap", 0}}})
                      .Build());
        // K.dll and k.dll differ only in case and become one module, hence three in the graph and
        // not four. Neither DLL exports Gone, so that import stays unresolved.
        WriteFile(m_dir / "app.exe",
                  CPeBuilder()
                      .AddImport({"lib.dll", {{"LibHeap", 0, 0}}, false})
                      .AddImport({"K.dll", {{"HeapAlloc", 0, 0}, {"Gone", 0, 0}}, false})
                      .Build());
        m_graph = CModuleGraphBuilder(CSearchPath{}).Build(m_dir / "app.exe");
        ASSERT_EQ(m_graph.Modules().size(), 3u);
    }
    // The key must be in the graph, as Find's result is dereferenced at once; the tests pass keys
    // in upper case.
    size_t M(const char* key) const { return *m_graph.Find(key); }

    CTempDir m_dir;
    // Built from an empty path only to give the member a value; SetUp replaces it once the files
    // exist.
    CModuleGraph m_graph = CModuleGraphBuilder(CSearchPath{}).Build({});
};

TEST_F(GraphSearchTest, NamesMatchInAnyCaseWholeOrInPart) {
    struct Case {
        const char* m_szQuery;
        bool m_bSubstring;
        size_t m_nHits;
    };
    // The empty query finds nothing even as a substring, though every name contains it.
    const Case cases[] = {
        {"heapalloc", false, 1}, {"HEAPFREE", false, 1}, {"heap", false, 0},
        {"heap", true, 3},  // LibHeap (imported, so not again as an export), HeapAlloc, HeapFree
        {"k.dll", false, 1},     {"", true, 0},          {"gone", false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGraphSearch::Find(m_graph, c.m_szQuery, c.m_bSubstring).size(), c.m_nHits)
            << c.m_szQuery;
}

TEST_F(GraphSearchTest, HitsComeModuleByModuleWithTheirImportsBeforeTheirExports) {
    const std::vector<Hit> hits = CGraphSearch::Find(m_graph, "e", true);
    // Every export of LIB.DLL and K.DLL is imported: each shows as its import rows.
    std::vector<Hit> want;
    const auto& edges = m_graph.Edges();
    // Looks the edge up by its two ends so that the expected hits don't rely on edge numbering;
    // SIZE_MAX means that no such edge exists.
    auto edge = [&](const char* importer, const char* supplier) {
        for (size_t e = 0; e < edges.size(); ++e)
            if (edges[e].m_nImporter == M(importer) && edges[e].m_nSupplier == M(supplier))
                return e;
        return SIZE_MAX;
    };
    want.push_back(Hit{Kind::Module, M("APP.EXE"), SIZE_MAX, SIZE_MAX});  // APP.EXE has an E
    // An import hit carries the supplier as its module, then the edge and the import's row within
    // it: row 0 of APP.EXE's edge to LIB.DLL is LibHeap.
    want.push_back(Hit{Kind::Import, M("LIB.DLL"), edge("APP.EXE", "LIB.DLL"), 0});
    want.push_back(Hit{Kind::Import, M("K.DLL"), edge("APP.EXE", "K.DLL"), 0});  // HeapAlloc
    want.push_back(Hit{Kind::Import, M("K.DLL"), edge("APP.EXE", "K.DLL"), 1});  // Gone
    want.push_back(Hit{Kind::Import, M("K.DLL"), edge("LIB.DLL", "K.DLL"), 0});  // HeapFree
    want.push_back(Hit{Kind::Import, M("K.DLL"), edge("LIB.DLL", "K.DLL"), 1});  // #3: Other
    EXPECT_EQ(hits, want);
}

TEST_F(GraphSearchTest, AnImportLeadsToTheExportItResolvesTo) {
    const std::vector<Hit> byName = CGraphSearch::Find(m_graph, "HeapAlloc", false);
    ASSERT_EQ(byName.size(), 1u);
    const auto& exports = m_graph.Modules()[M("K.DLL")].m_info.m_arrExports;
    // The row indexes the supplier's export list, not the importer's.
    EXPECT_EQ(exports[*CGraphSearch::ExportRowOf(m_graph, byName[0])].m_strFunctionName,
              "HeapAlloc");
    // By ordinal: found by the name it resolves to, and led to that export.
    const std::vector<Hit> byOrdinal = CGraphSearch::Find(m_graph, "other", false);
    ASSERT_EQ(byOrdinal.size(), 1u);
    EXPECT_EQ(byOrdinal[0].m_eKind, Kind::Import);
    EXPECT_EQ(exports[*CGraphSearch::ExportRowOf(m_graph, byOrdinal[0])].m_strFunctionName,
              "Other");
    // Missing: no export to go to.
    const std::vector<Hit> gone = CGraphSearch::Find(m_graph, "Gone", false);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_FALSE(CGraphSearch::ExportRowOf(m_graph, gone[0]));
}

}  // namespace
