// What is missing below each module of the whole graph: counted through every
// level, once per distinct module or function, never for a sibling branch.

#include <gtest/gtest.h>

#include <map>

#include "analysis/graph/MissingBelow.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

class MissingBelowTest : public ::testing::Test {
protected:
    void Module(const std::string& rel, const std::vector<std::string>& imports,
                const std::vector<std::string>& exports = {"F"}) {
        WriteFile(m_dir / rel, CPeBuilder::Module(rel, imports, exports));
    }
    // Each module's load-time and delay counts, by key.
    std::map<std::string, std::pair<size_t, size_t>> Counts(const CMissingBelow& below) const {
        std::map<std::string, std::pair<size_t, size_t>> out;
        for (size_t m = 0; m < m_graph.Modules().size(); ++m)
            out[m_graph.Modules()[m].m_strKey] = {below.Of(m).m_nLoad, below.Of(m).m_nDelay};
        return out;
    }

    CTempDir m_dir;
    CModuleGraph m_graph = CModuleGraphBuilder(CSearchPath{}).Build({});
};

// A missing DLL four levels down marks every module above it; a function
// missing in a sibling branch marks only that branch; the same missing DLL
// reached twice counts once; the supplier that lacks a function is not marked.
TEST_F(MissingBelowTest, CountsReachEveryLevelAndOnlyTheBranchesAbove) {
    Module("app.exe", {"a.dll", "d.dll", "c.dll"}, {});
    Module("a.dll", {"b.dll"});
    Module("b.dll", {"c.dll"});
    Module("c.dll", {"zlib1.dll"});  // not there
    Module("d.dll", {"e.dll"});
    Module("e.dll", {}, {"G"});  // lacks F
    m_graph = CModuleGraphBuilder(CSearchPath{}).Build(m_dir / "app.exe");
    const CMissingBelow below(m_graph);
    const std::map<std::string, std::pair<size_t, size_t>> want{
        {"APP.EXE", {2, 0}}, {"A.DLL", {1, 0}}, {"B.DLL", {1, 0}},    {"C.DLL", {1, 0}},
        {"D.DLL", {1, 0}},   {"E.DLL", {0, 0}}, {"ZLIB1.DLL", {0, 0}}};
    EXPECT_EQ(Counts(below), want);
    EXPECT_EQ(below.Describe(0), "2 missing below: E.DLL!F via D.DLL, ZLIB1.DLL via C.DLL");
    EXPECT_EQ(below.Describe(*m_graph.Find("C.DLL")), "1 missing below: ZLIB1.DLL");
    EXPECT_EQ(below.Describe(*m_graph.Find("E.DLL")), "");
}

// Modules importing each other share what is below any of them; what only a
// delay-load edge reaches is counted apart.
TEST_F(MissingBelowTest, CyclesShareTheirCountsAndDelayLoadIsCountedApart) {
    WriteFile(m_dir / "app.exe", CPeBuilder()
                                     .AddImport({"a.dll", {{"F", 0, 0}}, false})
                                     .AddDelayImport({"late.dll", {{"F", 0, 0}}, false})
                                     .Build());
    Module("a.dll", {"b.dll"});
    Module("b.dll", {"a.dll", "gone.dll"});
    Module("late.dll", {"never.dll", "gone.dll"});
    m_graph = CModuleGraphBuilder(CSearchPath{}).Build(m_dir / "app.exe", true);
    const CMissingBelow below(m_graph);
    const auto counts = Counts(below);
    EXPECT_EQ(counts.at("APP.EXE"), (std::pair<size_t, size_t>{1, 1}));  // GONE; NEVER by delay
    EXPECT_EQ(counts.at("A.DLL"), (std::pair<size_t, size_t>{1, 0}));
    EXPECT_EQ(counts.at("B.DLL"), (std::pair<size_t, size_t>{1, 0}));
    EXPECT_EQ(counts.at("LATE.DLL"), (std::pair<size_t, size_t>{2, 0}));
}

// Asked to follow delay-load or .NET edges, as a tree that shows them does:
// what lies past them counts with the load-time ones and is named, and what
// lies past the kind not followed stays apart.
TEST_F(MissingBelowTest, TheEdgesAskedForCountWithTheLoadTimeOnes) {
    ClrSpec clr;
    clr.m_assemblyRefs.push_back({"Absent", {1, 0, 0, 0}, 0, {}});
    WriteFile(m_dir / "app.exe", CPeBuilder()
                                     .AddImport({"a.dll", {{"F", 0, 0}}, false})
                                     .AddDelayImport({"late.dll", {{"F", 0, 0}}, false})
                                     .SetClr(clr)
                                     .Build());
    Module("a.dll", {});
    Module("late.dll", {"never.dll"});
    CModuleGraphBuilder builder{CSearchPath{}};
    builder.SetManaged(true);
    m_graph = builder.Build(m_dir / "app.exe", true);
    struct Case {
        const char* m_szName;
        CMissingBelow::Follow m_follow;
        std::pair<size_t, size_t> m_counts;  // the opened module's
        std::string m_strDescribed;
    };
    const std::vector<Case> cases{
        {"load-time only", {false, false}, {0, 2}, ""},
        {"delay-load too", {true, false}, {1, 1}, "1 missing below: NEVER.DLL via LATE.DLL"},
        {".NET too", {false, true}, {1, 1}, "1 missing below: ABSENT"},
        {"both", {true, true}, {2, 0}, "2 missing below: ABSENT, NEVER.DLL via LATE.DLL"},
    };
    for (const Case& c : cases) {
        const CMissingBelow below(m_graph, c.m_follow);
        EXPECT_EQ(Counts(below).at("APP.EXE"), c.m_counts) << c.m_szName;
        EXPECT_EQ(below.Describe(0), c.m_strDescribed) << c.m_szName;
    }
}

// More missing things than one word of bits holds, down a long chain.
TEST_F(MissingBelowTest, ManyMissingThingsDownALongChainAreEachCounted) {
    constexpr int kDepth = 150;
    for (int i = 0; i < kDepth; ++i) {
        const std::string next = "m" + std::to_string(i + 1) + ".dll";
        Module("m" + std::to_string(i) + ".dll",
               i + 1 < kDepth ? std::vector<std::string>{next, "x" + std::to_string(i) + ".dll"}
                              : std::vector<std::string>{"x" + std::to_string(i) + ".dll"});
    }
    m_graph = CModuleGraphBuilder(CSearchPath{}).Build(m_dir / "m0.dll");
    const CMissingBelow below(m_graph);
    EXPECT_EQ(below.Of(0).m_nLoad, static_cast<size_t>(kDepth));
    EXPECT_EQ(below.Of(*m_graph.Find("M100.DLL")).m_nLoad, 50u);
    EXPECT_EQ(below.Nearest(0, 2).size(), 2u);
    EXPECT_EQ(below.Of(m_graph.Modules().size()).m_nLoad, 0u);
}

}  // namespace
