/*
 * Runs the one-level dependency analysis on small PE files that each test builds in a temporary
 * folder, then checks the tree, the module records and their statuses. A test writes its files,
 * sets the current directory and "Path" if they matter, and then calls Analyze, which stores the
 * tree and the map that the reading helpers look at. Whatever influences the search must therefore
 * be in place before that call. Later tests also build a whole CModuleGraph from the same kind of
 * files and compare its rows with the first level's.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "host/ProcessEnvironment.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedCwd.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

ImportEntry ByName(const std::string& name) { return ImportEntry{name, 0, 0}; }
// In a 32-bit import thunk the top bit marks an import by ordinal and the low 16 bits hold the
// number, so ordinal 3 becomes 0x80000003 and the name stays empty.
ImportEntry ByOrdinal(uint16_t ordinal) { return ImportEntry{"", 0, 0x80000000u | ordinal}; }

// GoogleTest makes a new fixture object for each test, so the folder, the tree and the records
// never carry over from one test to the next.
class DependencyAnalyzerTest : public ::testing::Test {
protected:
    // "Path" gets no value here, so a DLL on the machine that runs the tests cannot stand in for a
    // supplier that a test expects to be absent.
    DependencyAnalyzerTest() : m_path("Path", std::nullopt) {}

    // The relative path is passed both as the file's place and as the DLL's own name. Tests that
    // use a subfolder create it first.
    void Dll(const std::string& rel, const std::vector<std::string>& names) {
        WriteFile(m_dir / rel, CPeBuilder::SimpleDll(rel, names));
    }
    // Descriptors are added in the order of the list, which is the order the tests then expect
    // from Suppliers. The file is written but not analyzed; the returned path is meant for
    // Analyze.
    std::string App(const std::vector<ImportSpec>& imports, const std::string& rel = "app.exe") {
        CPeBuilder builder;
        for (const auto& spec : imports) builder.AddImport(spec);
        WriteFile(m_dir / rel, builder.Build());
        return m_dir / rel;
    }
    // The analyzer is replaced on each call, because the search path is given to its constructor.
    // A CScopedEnv or CScopedCwd created after this call has no effect on the result.
    void Analyze(const std::string& path) {
        // The current directory and "Path" as they are when it runs.
        m_analyzer = CDependencyAnalyzer(CProcessEnvironment::SearchPath());
        m_tree = m_analyzer.Analyze(path);
        m_modules = m_analyzer.GetModules();
    }
    // The names under the opened module, in tree order.
    std::vector<std::string> Suppliers() const {
        std::vector<std::string> out;
        const DependencyNode* root = m_tree.GetRoot();
        // The root stands above the opened module and must have exactly one child. Any other shape
        // returns a marker text, so a comparison fails with a readable value instead of following
        // a bad pointer.
        if (!root || root->m_apChildren.size() != 1) return {"<bad root>"};
        for (const auto& child : root->m_apChildren[0]->m_apChildren) {
            out.push_back(child->m_strName);
            // The marker lengthens the list when a supplier has children of its own, so each check
            // of the exact list or its size also proves that the tree stops at the first level.
            if (!child->m_apChildren.empty()) out.push_back("<third level>");
        }
        return out;
    }
    // -1 means that there is no record under the key, which keeps a misspelt or lost module apart
    // from the real statuses 1, 2 and 3.
    int Status(const std::string& key) const {
        auto it = m_modules.find(key);
        return it == m_modules.end() ? -1 : GetModuleStatus(it->second);
    }
    // Packs a row into one text: "2:Delta!" is row 2, function Delta, missing. An unknown key
    // makes at() throw, which fails the test.
    std::vector<std::string> ImportNames(const std::string& key) const {
        std::vector<std::string> out;
        for (const auto& row : m_modules.at(key).m_arrImports)
            out.push_back(row.m_strCount + ":" + row.m_strFunctionName +
                          (row.m_bMissing ? "!" : ""));
        return out;
    }

    // Declared first and so destroyed last. A test's own CScopedEnv for "Path" is a local that
    // ends before the fixture does, so the settings are undone in reverse order.
    CScopedEnv m_path;
    CTempDir m_dir;
    // A placeholder with an empty search path; Analyze assigns a new analyzer before it uses this
    // member.
    CDependencyAnalyzer m_analyzer{CSearchPath{}};
    DependencyTree m_tree;
    ModuleInfoMap m_modules;
};

TEST_F(DependencyAnalyzerTest, AModuleWithoutImportsGivesItsOwnRecordOnly) {
    Dll("solo.dll", {"Only"});
    Analyze(m_dir / "solo.dll");
    // The root has no name of its own; the opened module is the node below it, under its
    // upper-case file name.
    EXPECT_EQ(m_tree.GetRoot()->m_strName, "");
    EXPECT_EQ(m_tree.GetRoot()->m_apChildren[0]->m_strName, "SOLO.DLL");
    EXPECT_TRUE(Suppliers().empty());
    ASSERT_EQ(m_modules.size(), 1u);
    EXPECT_EQ(m_modules.at("SOLO.DLL").m_strPath, m_dir / "solo.dll");
    EXPECT_EQ(m_modules.at("SOLO.DLL").m_arrExports.size(), 1u);
    EXPECT_TRUE(m_modules.at("SOLO.DLL").m_arrImports.empty());
}

// Covers the three statuses: 1 when the imports are found, 2 when the file is there but lacks a
// function, 3 when no module could be loaded.
TEST_F(DependencyAnalyzerTest, EachSupplierGetsItsStatus) {
    Dll("good.dll", {"Alpha", "Beta"});
    Dll("partial.dll", {"Gamma"});
    Dll("ordinals.dll", {});
    Analyze(App({{"good.dll", {ByName("Alpha"), ByName("Beta")}, false},
                 {"partial.dll", {ByName("Gamma"), ByName("Delta")}, false},
                 {"absent.dll", {ByName("Epsilon")}, false},
                 {"ordinals.dll", {ByOrdinal(3)}, false}}));

    EXPECT_EQ(Suppliers(),
              (std::vector<std::string>{"GOOD.DLL", "PARTIAL.DLL", "ABSENT.DLL", "ORDINALS.DLL"}));
    EXPECT_EQ(Status("GOOD.DLL"), 1);
    EXPECT_EQ(Status("PARTIAL.DLL"), 2);
    EXPECT_EQ(Status("ABSENT.DLL"), 3);
    EXPECT_EQ(Status("ORDINALS.DLL"), 2);  // it exports no ordinal 3
    EXPECT_EQ(ImportNames("PARTIAL.DLL"), (std::vector<std::string>{"1:Gamma", "2:Delta!"}));
    // With no file to check against, the import is marked missing, yet its row is kept so that the
    // user still sees what was wanted.
    EXPECT_EQ(ImportNames("ABSENT.DLL"), (std::vector<std::string>{"1:Epsilon!"}));
    EXPECT_EQ(m_modules.at("ABSENT.DLL").m_strPath, "");
    EXPECT_EQ(m_modules.at("GOOD.DLL").m_arrExports.size(), 2u);
    // Import rows are stored with the supplier they are imported from, so the program's own record
    // has none.
    EXPECT_TRUE(m_modules.at("APP.EXE").m_arrImports.empty());
}

// An import by ordinal is checked against the supplier's export table: the
// loader fails on an ordinal outside Base..Base+NumberOfFunctions-1 or on one
// whose function address is zero, as on a missing name. A found ordinal tells
// the name it resolves to; the row texts stay as they are.
TEST_F(DependencyAnalyzerTest, ImportsByOrdinalAreCheckedAgainstTheSuppliersOrdinals) {
    // Ordinals 5, 6 and 7; 6 has no function, 7 has no name.
    WriteFile(m_dir / "ord.dll",
              CPeBuilder()
                  .SetExports({"ord.dll", 5, {{0x1100, {}}, {0, {}}, {0x1300, {}}}, {{"Five", 0}}})
                  .Build());
    WriteFile(m_dir / "fine.dll",
              CPeBuilder().SetExports({"fine.dll", 1, {{0x1100, {}}}, {{"One", 0}}}).Build());
    Analyze(App(
        {{"ord.dll", {ByOrdinal(5), ByOrdinal(6), ByOrdinal(7), ByOrdinal(8), ByOrdinal(4)}, false},
         {"fine.dll", {ByOrdinal(1)}, false},
         {"absent.dll", {ByOrdinal(1)}, false}}));
    // The rows keep the order of the imports: 5, 6, 7, 8, 4. With Base 5, ordinal 5 is index 0, 6
    // is index 1 (address zero) and 7 is index 2. Ordinal 8 would be index 3 in a table of three,
    // and 4 lies before the table.
    const FunctionInfoArray& rows = m_modules.at("ORD.DLL").m_arrImports;
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (FunctionInfo{"5(0x5)", "N/A", "N/A", "NB", "1", false, "Five"}));
    EXPECT_EQ(rows[1], (FunctionInfo{"6(0x6)", "N/A", "N/A", "NB", "2", true, ""}));
    // A function without a name is still found, because its address is not zero; just the resolved
    // name stays empty.
    EXPECT_EQ(rows[2], (FunctionInfo{"7(0x7)", "N/A", "N/A", "NB", "3", false, ""}));
    EXPECT_TRUE(rows[3].m_bMissing);  // past the last ordinal
    EXPECT_TRUE(rows[4].m_bMissing);  // below Base
    EXPECT_EQ(Status("ORD.DLL"), 2);
    EXPECT_EQ(Status("FINE.DLL"), 1);
    EXPECT_EQ(m_modules.at("FINE.DLL").m_arrImports[0].m_strResolvedName, "One");
    EXPECT_EQ(Status("ABSENT.DLL"), 3);
    EXPECT_TRUE(m_modules.at("ABSENT.DLL").m_arrImports[0].m_bMissing);
}

// Guards against a status taken from the last import checked: Here is found after Gone, and the
// module must still end with status 2.
TEST_F(DependencyAnalyzerTest, AMissingNameCountsEvenWhenALaterOneIsFound) {
    Dll("lib.dll", {"Here"});
    Analyze(App({{"lib.dll", {ByName("Gone"), ByName("Here")}, false}}));
    EXPECT_EQ(Status("LIB.DLL"), 2);
}

// "lib.dll" and "LIB.DLL" share one upper-case key. C is the first import of its own descriptor
// but gets number 3, since numbering continues after the two rows already in the record. The
// missing Gone keeps the status at 2 although C is found.
TEST_F(DependencyAnalyzerTest, DescriptorsNamingOneModuleMakeOneRecordWhoseRowsRunOn) {
    Dll("lib.dll", {"A", "B", "C"});
    Analyze(App({{"lib.dll", {ByName("A"), ByName("Gone")}, false},
                 {"other.dll", {ByName("X")}, false},
                 {"LIB.DLL", {ByName("C")}, false}}));
    EXPECT_EQ(Suppliers(), (std::vector<std::string>{"LIB.DLL", "OTHER.DLL"}));
    EXPECT_EQ(ImportNames("LIB.DLL"), (std::vector<std::string>{"1:A", "2:Gone!", "3:C"}));
    EXPECT_EQ(Status("LIB.DLL"), 2);
    EXPECT_EQ(m_modules.at("LIB.DLL").m_arrExports.size(), 3u);
}

TEST_F(DependencyAnalyzerTest, AnUnreadableLookupListDoesNotEndTheWalk) {
    Dll("first.dll", {"A"});
    Dll("second.dll", {"B"});
    // The layout turns the import directory's RVA into a file offset, so that the finished bytes
    // can be patched in place.
    Layout layout;
    std::vector<uint8_t> bytes = CPeBuilder()
                                     .AddImport({"first.dll", {ByName("A")}, false})
                                     .AddImport({"second.dll", {ByName("B")}, false})
                                     .Build(&layout);
    // Neither list of the first descriptor can be read.
    Put32(bytes, layout.Offset(layout.m_nImportDirRva), 0xFFFFFF00u);
    // FirstThunk leads to a second list of the same imports. With just the first field
    // overwritten, the names could still be read through this one.
    Put32(bytes,
          layout.Offset(layout.m_nImportDirRva) + offsetof(pe::IMAGE_IMPORT_DESCRIPTOR, FirstThunk),
          0xFFFFFF00u);
    WriteFile(m_dir / "app.exe", bytes);
    Analyze(m_dir / "app.exe");
    EXPECT_EQ(Suppliers(), (std::vector<std::string>{"FIRST.DLL", "SECOND.DLL"}));
    EXPECT_TRUE(m_modules.at("FIRST.DLL").m_arrImports.empty());
    // No rows could be read, so nothing counts as missing, and the file itself was found: status
    // 1.
    EXPECT_EQ(Status("FIRST.DLL"), 1);
    EXPECT_EQ(ImportNames("SECOND.DLL"), (std::vector<std::string>{"1:B"}));
}

// The folder's name begins with the file's name. Cutting the path at the first "A.DLL" would give
// the parent folder, where there is no b.dll; cutting at the last slash gives the right one.
TEST_F(DependencyAnalyzerTest, TheModuleFolderIsThePathUpToItsLastSlash) {
    std::filesystem::create_directory(m_dir / "A.DLL.D");
    Dll("A.DLL.D/b.dll", {"F"});
    CPeBuilder builder;
    builder.AddImport({"b.dll", {ByName("F")}, false});
    WriteFile(m_dir / "A.DLL.D/A.DLL", builder.Build());
    Analyze(m_dir / "A.DLL.D/A.DLL");
    EXPECT_EQ(m_modules.at("B.DLL").m_strPath, m_dir / "A.DLL.D/b.dll");
    EXPECT_EQ(Status("B.DLL"), 1);
}

TEST_F(DependencyAnalyzerTest, SupplierNamesMatchFilesInAnyLetterCase) {
    Dll("MiXeD.dll", {"F"});
    Analyze(App({{"mixed.DLL", {ByName("F")}, false}}));
    // The key is in upper case, while the path keeps the spelling the file has on disk.
    EXPECT_EQ(m_modules.at("MIXED.DLL").m_strPath, m_dir / "MiXeD.dll");
    EXPECT_EQ(Status("MIXED.DLL"), 1);
}

// The files behind "sub/lib.dll" and "../outside.dll" really exist, the first from the current
// directory and the second from the program's folder. Status 3 therefore shows that the name was
// refused, not that a file was absent.
TEST_F(DependencyAnalyzerTest, NamesThatAreNotFileNamesAreNeverFollowed) {
    std::filesystem::create_directory(m_dir / "sub");
    Dll("sub/lib.dll", {"F"});
    Dll("outside.dll", {"F"});
    std::filesystem::create_directory(m_dir / "inner");
    CPeBuilder builder;
    for (const char* name : {"sub/lib.dll", "../outside.dll", "sub\\lib.dll", ".", ".."})
        builder.AddImport({name, {ByName("F")}, false});
    WriteFile(m_dir / "inner/app.exe", builder.Build());
    {
        CScopedCwd cwd(
            m_dir.Path());  // the current directory would otherwise resolve "sub/lib.dll"
        Analyze(m_dir / "inner/app.exe");
    }
    for (const char* key : {"SUB/LIB.DLL", "../OUTSIDE.DLL", "SUB\\LIB.DLL", ".", ".."}) {
        EXPECT_EQ(Status(key), 3) << key;
        // Empty exports confirm that no file was read: sub/lib.dll and outside.dll both export F.
        EXPECT_TRUE(m_modules.at(key).m_arrExports.empty()) << key;
    }
    // A backslash in a name does not make a deeper tree.
    EXPECT_EQ(Suppliers().size(), 5u);
}

TEST_F(DependencyAnalyzerTest, AFileInTheModuleFolderThatIsNoImageEndsTheSearch) {
    WriteFile(m_dir / "lib.dll", {'n', 'o', 't', ' ', 'p', 'e'});
    CTempDir other;
    WriteFile(other / "lib.dll", CPeBuilder::SimpleDll("lib.dll", {"F"}));
    // A good lib.dll is on "Path", so status 3 proves that the search stopped at the bad file in
    // the module's folder instead of going on.
    CScopedEnv path("Path", other.Path());
    Analyze(App({{"lib.dll", {ByName("F")}, false}}));
    EXPECT_EQ(Status("LIB.DLL"), 3);
}

TEST_F(DependencyAnalyzerTest, SuppliersAreFoundOnPathAndInTheCurrentDirectory) {
    CTempDir onPath, current;
    WriteFile(onPath / "p.dll", CPeBuilder::SimpleDll("p.dll", {"F"}));
    WriteFile(current / "c.dll", CPeBuilder::SimpleDll("c.dll", {"F"}));
    // Entries are separated by semicolons, as on Windows. The folder that does not exist comes
    // first, so the search has to get past it to reach p.dll.
    CScopedEnv path("Path", "/nonexistent;" + onPath.Path());
    CScopedCwd cwd(current.Path());
    Analyze(App({{"p.dll", {ByName("F")}, false}, {"c.dll", {ByName("F")}, false}}));
    EXPECT_EQ(m_modules.at("P.DLL").m_strPath, onPath / "p.dll");
    EXPECT_EQ(m_modules.at("C.DLL").m_strPath, current / "c.dll");
}

TEST_F(DependencyAnalyzerTest, ARelativePathIsFoundThroughTheCurrentDirectory) {
    Dll("lib.dll", {"F"});
    // The returned full path is ignored on purpose; the analysis below gets the bare file name.
    App({{"lib.dll", {ByName("F")}, false}});
    CScopedCwd cwd(m_dir.Path());
    Analyze("app.exe");
    // The record holds the full path although a bare name was opened.
    EXPECT_EQ(m_modules.at("APP.EXE").m_strPath, m_dir / "app.exe");
    EXPECT_EQ(Status("LIB.DLL"), 1);
}

TEST_F(DependencyAnalyzerTest, ANodeHoldsHundredsOfSuppliers) {
    std::vector<ImportSpec> imports;
    for (int i = 0; i < 300; ++i)
        imports.push_back({"m" + std::to_string(i) + ".dll", {ByName("F")}, false});
    Analyze(App(imports));
    ASSERT_EQ(Suppliers().size(), 300u);
    // The last name shows that order holds at this size too, not just the count.
    EXPECT_EQ(Suppliers().back(), "M299.DLL");
}

TEST_F(DependencyAnalyzerTest, AnOpenedFileThatIsNoImageGivesTheSilentResult) {
    WriteFile(m_dir / "text.dll", {'h', 'e', 'l', 'l', 'o'});
    Analyze(m_dir / "text.dll");
    // An empty list, rather than "<bad root>", means that the opened file still has its node in
    // the tree even though it could not be read.
    EXPECT_TRUE(Suppliers().empty());
    ASSERT_EQ(m_modules.size(), 1u);
    EXPECT_EQ(m_modules.at("TEXT.DLL").m_strPath, "");
    EXPECT_TRUE(m_modules.at("TEXT.DLL").m_arrExports.empty());
    // The reason is kept for whoever shows the result.
    EXPECT_EQ(m_analyzer.GetOpenError(), "not a PE image (file too small for a DOS header)");
}

TEST_F(DependencyAnalyzerTest, EachAnalysisStartsFromAnEmptyTreeAndMap) {
    Dll("a.dll", {"F"});
    Dll("b.dll", {"G"});
    const std::string first = App({{"a.dll", {ByName("F")}, false}}, "first.exe");
    const std::string second = App({{"b.dll", {ByName("G")}, false}}, "second.exe");
    Analyze(first);
    // Copied before the second run assigns a new tree to m_tree.
    const DependencyTree kept = m_tree;
    Analyze(second);
    ASSERT_EQ(m_tree.GetRoot()->m_apChildren.size(), 1u);
    EXPECT_EQ(m_tree.GetRoot()->m_apChildren[0]->m_strName, "SECOND.EXE");
    EXPECT_EQ(Suppliers(), (std::vector<std::string>{"B.DLL"}));
    EXPECT_EQ(m_modules.size(), 2u);
    EXPECT_FALSE(m_modules.count("A.DLL"));
    EXPECT_EQ(m_analyzer.GetOpenError(), "");
    // A tree handed out before is not changed by the next analysis.
    ASSERT_EQ(kept.GetRoot()->m_apChildren.size(), 1u);
    EXPECT_EQ(kept.GetRoot()->m_apChildren[0]->m_strName, "FIRST.EXE");
}

TEST_F(DependencyAnalyzerTest, SuppliersThatAreNotRegularFilesAreNotFound) {
    std::filesystem::create_directory(m_dir / "dir.dll");
    // Opening a FIFO for reading normally waits for a writer, so a search that opened it without
    // looking at the file type first could hang here.
    ASSERT_EQ(::mkfifo((m_dir / "fifo.dll").c_str(), 0644), 0);
    Analyze(App({{"dir.dll", {ByName("F")}, false}, {"fifo.dll", {ByName("F")}, false}}));
    EXPECT_EQ(Status("DIR.DLL"), 3);
    EXPECT_EQ(Status("FIFO.DLL"), 3);
}

}  // namespace

namespace {

// A function may have several names in the name pointer table: the loader
// finds it by any of them, so importing its second name is not missing, in
// the one-level analysis and at every level of the graph.
TEST_F(DependencyAnalyzerTest, EveryNameOfAFunctionIsAnExport) {
    // Both names carry index 0 and so lead to the one function at 0x1100.
    WriteFile(m_dir / "alias.dll",
              CPeBuilder()
                  .SetExports({"ALIAS.DLL", 1, {{0x1100, {}}}, {{"First", 0}, {"Second", 0}}})
                  .Build());
    Analyze(App({{"alias.dll", {ByName("Second"), ByName("First")}, false}}));
    EXPECT_EQ(Status("ALIAS.DLL"), 1);

    CModuleGraphBuilder graphBuilder(CSearchPath{});
    const CModuleGraph graph = graphBuilder.Build(m_dir / "app.exe");
    // Module 0 is the opened program, and its first edge leads to the supplier of its first
    // descriptor.
    EXPECT_EQ(graph.EdgeStatus(graph.Modules()[0].m_vecEdges.at(0)), kStatusFound);
}

}  // namespace

namespace {

// The window reads the first level off the whole graph while it is built:
// the records hold the graph's rows, not copies. One whose forwarder reaches
// nothing is shown found at the first level (and missing in the graph): that
// record gets rows of its own, and the graph's stay as they were.
TEST_F(DependencyAnalyzerTest, TheFirstLevelSharesTheGraphsRows) {
    Dll("k.dll", {"A", "B"});
    // G is exported by name, but it forwards to a module NOWHERE that is not in the folder.
    WriteFile(m_dir / "fwd.dll",
              CPeBuilder()
                  .SetExports({"FWD.DLL", 1, {{0, std::string("NOWHERE.G")}}, {{"G", 0}}})
                  .Build());
    App({{"k.dll", {ByName("A"), ByName("B")}, false}, {"fwd.dll", {ByName("G")}, false}});
    const CModuleGraph graph = CModuleGraphBuilder(CSearchPath{}).Build(m_dir / "app.exe", true);
    ModuleInfoMap records;
    std::string openError;
    // Fills records and openError through references, from a graph already built.
    CDependencyAnalyzer::FirstLevelOf(graph, m_dir / "app.exe", records, openError);
    const auto& edges = graph.Edges();
    // Returns a reference into the graph, so the graph must outlive it. The throw ends the test
    // when no edge leads to the key.
    const auto edgeTo = [&](const char* key) -> const CModuleGraph::Edge& {
        for (size_t e : graph.Modules()[0].m_vecEdges)
            if (graph.Modules()[edges[e].m_nSupplier].m_strKey == key) return edges[e];
        throw std::runtime_error(key);
    };
    // Checks that the storage is the same, not merely that the contents are equal; a copy with
    // equal rows would fail.
    EXPECT_TRUE(records.at("K.DLL").m_arrImports.SharesRowsWith(edgeTo("K.DLL").m_arrRows));
    EXPECT_TRUE(records.at("K.DLL").m_arrExports.SharesRowsWith(
        graph.Modules()[edgeTo("K.DLL").m_nSupplier].m_info.m_arrExports));

    const FunctionInfoArray& shown = records.at("FWD.DLL").m_arrImports;
    const FunctionInfoArray& inGraph = edgeTo("FWD.DLL").m_arrRows;
    EXPECT_FALSE(shown.SharesRowsWith(inGraph));
    // The two views differ for the same import: the first level calls the row found and notes the
    // broken forwarder in m_bForwardMissing, while the graph calls it missing.
    EXPECT_FALSE(shown.IsMissing(0));
    EXPECT_TRUE(shown.RowAt(0).m_bForwardMissing);
    EXPECT_TRUE(inGraph.IsMissing(0));
    EXPECT_EQ(graph.EdgeStatus(graph.Modules()[0].m_vecEdges.at(1)), kStatusFunctionMissing);
}

// A copy of rows is the same rows until one of the two is changed.
TEST(FunctionInfoArrayTest, ACopySharesItsRowsUntilOneChanges) {
    FunctionInfoArray rows;
    rows.AppendImportByName(1, 0, "F", false);
    rows.AppendImportByOrdinal(2, 7);
    // One entry for each way of changing the rows that is tested. The last appends the array to
    // itself, so the rows being read belong to the array being changed. A new method that changes
    // rows belongs in this list.
    const std::vector<void (*)(FunctionInfoArray&)> changes = {
        [](FunctionInfoArray& a) { a.SetMissing(0); },
        [](FunctionInfoArray& a) { a.SetResolvedName(1, "Seven"); },
        [](FunctionInfoArray& a) { a.AppendImportByName(3, 0, "G", false); },
        [](FunctionInfoArray& a) { a.Append(a); },
    };
    for (size_t c = 0; c < changes.size(); ++c) {
        // A fresh copy each time, so that every change starts from rows that are still shared.
        FunctionInfoArray copy = rows;
        EXPECT_TRUE(copy.SharesRowsWith(rows));
        changes[c](copy);
        EXPECT_FALSE(copy.SharesRowsWith(rows)) << c;
        EXPECT_EQ(rows.size(), 2u) << c;
        EXPECT_FALSE(rows.IsMissing(0)) << c;
        EXPECT_EQ(rows[1].m_strResolvedName, "") << c;
        EXPECT_NE(copy, rows) << c;
    }
}

}  // namespace

namespace {

// The first level makes a supplier's export rows once its last descriptor is
// checked: they are those of the supplier's table as a whole graph reads it,
// and a second descriptor naming it is still checked against its exports.
TEST_F(DependencyAnalyzerTest, TheFirstLevelsExportRowsAreTheSuppliersTable) {
    WriteFile(m_dir / "k.dll", CPeBuilder()
                                   .SetExports({"K.DLL",
                                                1,
                                                {{0x1100, {}}, {0x1200, {}}, {0, "OTHER.G"}},
                                                {{"A", 0}, {"B", 0}, {"F", 2}}})
                                   .Build());
    // The descriptor for app.exe sits between two that name k.dll, so k.dll's rows are complete
    // only after the third. The program also imports from itself, which makes its one record both
    // the opened module and a supplier.
    WriteFile(m_dir / "app.exe", CPeBuilder()
                                     .SetExports({"APP.EXE", 1, {{0x1300, {}}}, {{"Own", 0}}})
                                     .AddImport({"k.dll", {ByName("A")}, false})
                                     .AddImport({"app.exe", {ByName("Own")}, false})
                                     .AddImport({"K.DLL", {ByName("B"), ByName("F")}, false})
                                     .Build());
    Analyze(m_dir / "app.exe");
    // F forwards to OTHER.G, and there is no other.dll, yet it has no "!" because the first level
    // does not count a broken forwarder as a missing function.
    EXPECT_EQ(ImportNames("K.DLL"), (std::vector<std::string>{"1:A", "2:B", "3:F"}));
    const CModuleGraph graph = CModuleGraphBuilder(CSearchPath{}).Build(m_dir / "app.exe");
    for (const char* key : {"K.DLL", "APP.EXE"}) {
        SCOPED_TRACE(key);
        const FunctionInfoArray& shown = m_modules.at(key).m_arrExports;
        // Without this check, two empty arrays would compare equal and the test would pass without
        // showing anything.
        EXPECT_FALSE(shown.empty());
        EXPECT_EQ(shown, graph.Modules()[*graph.Find(key)].m_info.m_arrExports);
    }
}

// The first level follows each forwarder of what the program imports to its
// end, hop by hop, module by module: a row is forwarded to a missing function
// exactly when the whole graph finds it so.
TEST_F(DependencyAnalyzerTest, TheFirstLevelJudgesForwardersAsTheGraphDoes) {
    Dll("m1.dll", {"G"});
    // J leads on to m1.G, which exists. K leads to a module that is not there. Loop leads to k.F5,
    // which forwards back to m2.Loop, so following it must end by noticing the circle.
    WriteFile(m_dir / "m2.dll", CPeBuilder()
                                    .SetExports({"M2.DLL",
                                                 1,
                                                 {{0, "m1.G"}, {0, "M3.L"}, {0, "k.F5"}},
                                                 {{"J", 0}, {"K", 1}, {"Loop", 2}}})
                                    .Build());
    struct Forward {
        const char* m_pName;
        const char* m_pForwarder;
        bool m_bMissing;
    };
    // F3 takes two hops, k to M2.J to m1.G, and is found. F2 fails at its first hop, since m1.dll
    // has no H. F6 names its target by ordinal: #1 is the G of m1.dll.
    const std::vector<Forward> forwards = {
        {"F1", "m1.G", false},
        {"F2", "m1.H", true},
        {"F3", "M2.J", false},
        {"F4", "m2.K", true},  // m3.dll is not there
        {"F5", "m2.Loop", true},
        {"F6", "m1.#1", false},
        {"F7", "api-ms-win-core-synth-l1-1-0.Q", false},  // an API set: not checked
    };
    ExportSpec spec{"K.DLL", 1, {}, {}};
    ImportSpec imports{"k.dll", {}, false};
    // The index i serves as function index, name index and import position at once, so row i of
    // the result belongs to forwards[i].
    for (size_t i = 0; i < forwards.size(); ++i) {
        spec.m_functions.push_back({0, std::string(forwards[i].m_pForwarder)});
        spec.m_names.push_back({forwards[i].m_pName, static_cast<uint16_t>(i)});
        imports.m_entries.push_back(ByName(forwards[i].m_pName));
    }
    WriteFile(m_dir / "k.dll", CPeBuilder().SetExports(std::move(spec)).Build());
    Analyze(App({imports}));
    const CModuleGraph graph = CModuleGraphBuilder(CSearchPath{}).Build(m_dir / "app.exe");
    // The program has a single descriptor, so its first edge is the one to k.dll.
    const FunctionInfoArray& inGraph = graph.Edges()[graph.Modules()[0].m_vecEdges.at(0)].m_arrRows;
    const FunctionInfoArray& shown = m_modules.at("K.DLL").m_arrImports;
    ASSERT_EQ(shown.size(), forwards.size());
    for (size_t i = 0; i < forwards.size(); ++i) {
        SCOPED_TRACE(forwards[i].m_pName);
        EXPECT_EQ(shown.RowAt(i).m_bForwardMissing, forwards[i].m_bMissing);
        // k.dll does export each of these names, so none is missing at the first level, wherever
        // its forwarder ends.
        EXPECT_FALSE(shown.IsMissing(i));
        EXPECT_EQ(inGraph.RowAt(i).m_bForwardMissing, forwards[i].m_bMissing);
    }
}

}  // namespace
