#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/pe/ExportTable.h"
#include "analysis/pe/ImageView.h"
#include "batch/BatchRunner.h"
#include "folder/FolderScanner.h"
#include "index/ArchiveIndex.h"
#include "index/IndexQuestions.h"
#include "index/IndexShards.h"
#include "report/index/RecordJson.h"
#include "tests/support/MalformedCorpus.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

// A module exporting F0..F(exports-1), F3 forwarded to T.F1 when forwards,
// importing functions of other modules by load-time or delay-load imports.
struct ArchiveModule {
    std::string m_strName;
    int m_nExports = 0;
    bool m_bForwards = false;
    std::vector<std::tuple<std::string, std::string, bool>> m_vecImports;  // dll, function, delay
};

std::vector<uint8_t> Build(const ArchiveModule& spec) {
    CPeBuilder builder;
    if (spec.m_nExports > 0) {
        ExportSpec exports;
        exports.m_strModuleName = spec.m_strName;
        for (int f = 0; f < spec.m_nExports; ++f) {
            ExportedFunction fn;
            fn.m_nRva = 0x40000000 + static_cast<uint32_t>(f) * 16;  // past the tables
            if (spec.m_bForwards && f == 3) fn.m_strForwarder = "T.F1";
            exports.m_functions.push_back(fn);
            exports.m_names.push_back({"F" + std::to_string(f), static_cast<uint16_t>(f)});
        }
        builder.SetExports(exports);
    }
    std::map<std::pair<std::string, bool>, ImportSpec> byDll;
    std::vector<std::pair<std::string, bool>> order;
    for (const auto& [dll, function, delay] : spec.m_vecImports) {
        auto [it, added] = byDll.try_emplace({dll, delay});
        if (added) {
            it->second.m_strDll = dll;
            order.emplace_back(dll, delay);
        }
        it->second.m_entries.push_back({function, 0, 0});
    }
    for (const auto& key : order) {
        if (key.second)
            builder.AddDelayImport(byDll[key]);
        else
            builder.AddImport(byDll[key]);
    }
    return builder.Build();
}

// An archive of count modules in one folder (every fifth an .exe) that
// import each other at random, by name, at load time or delay-load; some
// import t.dll (never there) and some a function nobody exports; a few
// forward F3 to t.dll's F1. Files that are no module lie among them.
std::vector<ArchiveModule> WriteArchive(const std::string& dir, int count, std::mt19937& random) {
    std::vector<ArchiveModule> specs;
    const auto nameOf = [](int i) {
        return "m" + std::to_string(i) + (i % 5 == 0 ? ".exe" : ".dll");
    };
    for (int i = 0; i < count; ++i) {
        ArchiveModule spec;
        spec.m_strName = nameOf(i);
        spec.m_nExports = static_cast<int>(random() % 5);
        spec.m_bForwards = spec.m_nExports == 4 && random() % 6 == 0;
        const int n = static_cast<int>(random() % 4);
        for (int k = 0; k < n; ++k) {
            const unsigned to = random() % static_cast<unsigned>(count + 3);
            const std::string dll =
                to < static_cast<unsigned>(count)
                    ? nameOf(static_cast<int>(to))
                    : (to == static_cast<unsigned>(count) ? "t.dll" : "absent.dll");
            spec.m_vecImports.emplace_back(dll, "F" + std::to_string(random() % 5),
                                           random() % 5 == 0);
        }
        WriteFile(dir + spec.m_strName, Build(spec));
        specs.push_back(std::move(spec));
    }
    WriteFile(dir + "notes.dll", std::vector<uint8_t>{'M', 'Z'});
    WriteFile(dir + "readme.exe", std::vector<uint8_t>(100, 'x'));
    return specs;
}

CSearchPath NoSearch() { return CSearchPath{}; }

// The files of dir matching pattern, each a path.
std::vector<std::string> FilesOf(const std::string& dir, const std::string& patterns = "*") {
    std::vector<std::string> paths = CFolderListings::ListMatching(dir, patterns);
    for (std::string& name : paths) name = dir + name;
    return paths;
}

// Runs a batch of paths into index; the run's result.
CBatchRunner::Result IndexFiles(CArchiveIndex& index, const std::vector<std::string>& paths,
                                unsigned jobs = 4, const CSearchPath& searchPath = {}) {
    CBatchRunner::Options options;
    options.m_nJobs = jobs;
    options.m_pIndex = &index;
    std::ostringstream out;
    return CBatchRunner(searchPath, options).Run(paths, out);
}

std::unique_ptr<CArchiveIndex> OpenIndex(const std::string& path) {
    std::string error;
    std::unique_ptr<CArchiveIndex> index = CArchiveIndex::Open(path, error);
    EXPECT_TRUE(index) << error;
    return index;
}

// Every question of a folder, asked of the index and of a scan of the same
// folder, gives the same rows in the same order; the function questions
// also the same kinds, and the files a graph says reach the function.
TEST(ArchiveIndexTest, AnswersAsAScanOfTheSameFolder) {
    CTempDir dir;
    std::mt19937 random(20261222);
    const std::vector<ArchiveModule> specs = WriteArchive(dir.Path(), 1000, random);
    const std::unique_ptr<CArchiveIndex> index = OpenIndex(dir / "archive.db");
    ASSERT_TRUE(index);
    const CBatchRunner::Result run = IndexFiles(*index, FilesOf(dir.Path(), "m*"));
    EXPECT_EQ(run.m_nRead, 1000u);
    const std::vector<std::string> others = {dir / "notes.dll", dir / "readme.exe"};
    IndexFiles(*index, others);

    for (const char* dll : {"t.dll", "m7.dll", "M35.DLL", "absent.dll", "nothing.dll"})
        for (const char* pattern : {"*.exe", "*.exe,*.dll", "m1*,*.exe"}) {
            const CFolderScanner::Request request{dll, dir.Path(), pattern, NoSearch()};
            const CFolderScanner::Result scan = CFolderScanner::Scan(request);
            const CFolderScanner::Result asked = CFolderScanner::Ask(*index, request, dir.Path());
            EXPECT_EQ(asked.m_vecRows, scan.m_vecRows) << dll << " " << pattern;
            EXPECT_EQ(asked.m_nFilesTested, scan.m_nFilesTested) << dll << " " << pattern;
        }

    size_t someRows = 0;
    for (const char* target :
         {"t.dll!F1", "t.dll!F0", "m3.dll!F2", "absent.dll!F4", "m10.dll!#1"}) {
        const std::string text = target;
        const size_t bang = text.find('!');
        CFolderScanner::Request request{text.substr(0, bang), dir.Path(), "*.exe,*.dll",
                                        NoSearch()};
        request.m_strFunction = text.substr(bang + 1);
        const CFolderScanner::Result scan = CFolderScanner::Scan(request);
        const CFolderScanner::Result asked = CFolderScanner::Ask(*index, request, dir.Path());
        EXPECT_EQ(asked.m_vecRows, scan.m_vecRows) << target;
        EXPECT_EQ(asked.m_vecKinds, scan.m_vecKinds) << target;
        someRows += asked.m_vecRows.size();
        if (request.m_strFunction[0] == '#') continue;
        // A file depends on the function exactly when its graph (with the
        // delay-load imports) has an edge into the DLL that imports it.
        const std::set<std::string> rows(asked.m_vecRows.begin(), asked.m_vecRows.end());
        const std::string key = CFolderScanner::NormaliseTarget(request.m_strDllName);
        for (size_t i = 0; i < specs.size(); i += 7) {
            CModuleGraphBuilder graphBuilder(NoSearch());
            const CModuleGraph graph = graphBuilder.Build(dir / specs[i].m_strName, true);
            bool reaches = false;
            for (const CModuleGraph::Edge& edge : graph.Edges()) {
                if (graph.Modules()[edge.m_nSupplier].m_strKey != key) continue;
                for (const FunctionInfo& row : edge.m_arrRows)
                    if (row.m_strFunctionName == request.m_strFunction) reaches = true;
            }
            EXPECT_EQ(rows.count(specs[i].m_strName) == 1, reaches)
                << target << " " << specs[i].m_strName;
        }
    }
    EXPECT_GT(someRows, 0u);

    // Who exports F3: every module of four or more exports, as its file says.
    CIndexQuestions questions(*index);
    std::set<std::string> exporters;
    for (const CIndexQuestions::Exporter& e : questions.WhoExports("F3"))
        exporters.insert(e.m_strPath);
    std::set<std::string> expected;
    for (const ArchiveModule& spec : specs) {
        const auto image = CImageView::Open(dir / spec.m_strName);
        ASSERT_TRUE(image);
        const ExportList exports = CExportTable::ReadEntries(*image);
        for (const auto& [name, entry] : exports.m_vecNames)
            if (exports.Text(name) == "F3") expected.insert(dir / spec.m_strName);
    }
    EXPECT_EQ(exporters, expected);
    EXPECT_FALSE(expected.empty());

    // Missing: each import of absent.dll, and each function its module lacks.
    size_t absent = 0, functions = 0;
    for (const CIndexQuestions::MissingImport& m : questions.Missing()) {
        if (m.m_strDll == "absent.dll" || m.m_strDll == "t.dll") {
            EXPECT_EQ(m.m_nStatus, 3);
            ++absent;
        } else {
            EXPECT_EQ(m.m_nStatus, 2) << m.m_strDll;
            ++functions;
        }
    }
    size_t expectAbsent = 0, expectFunctions = 0;
    for (const ArchiveModule& spec : specs) {
        std::set<std::pair<std::string, bool>> edgesSeen;
        for (const auto& [dll, function, delay] : spec.m_vecImports) {
            if (dll == "absent.dll" || dll == "t.dll") {
                expectAbsent += edgesSeen.insert({dll, delay}).second;
                continue;
            }
            // Lacking, or forwarded to t.dll, which is not there.
            const ArchiveModule& supplier = specs[static_cast<size_t>(std::stoi(dll.substr(1)))];
            const int f = std::stoi(function.substr(1));
            if (f >= supplier.m_nExports || (f == 3 && supplier.m_bForwards)) ++expectFunctions;
        }
    }
    EXPECT_EQ(absent, expectAbsent);
    EXPECT_EQ(functions, expectFunctions);
    const auto notModules = questions.NotModules();
    ASSERT_EQ(notModules.size(), 2u);
    EXPECT_EQ(notModules[0].first, dir / "notes.dll");
}

// A second run reads only what changed, and forgets a file that is gone.
TEST(ArchiveIndexTest, IncrementalRunsReadOnlyWhatChanged) {
    CTempDir dir;
    WriteFile(dir / "a.exe", CPeBuilder::Module("A.EXE", {"b.dll"}, {}));
    WriteFile(dir / "b.dll", CPeBuilder::Module("B.DLL", {}, {"F"}));
    WriteFile(dir / "c.dll", CPeBuilder::Module("C.DLL", {"b.dll"}, {"F"}));
    WriteFile(dir / "d.exe", CPeBuilder::Module("D.EXE", {"c.dll"}, {}));
    const std::unique_ptr<CArchiveIndex> index = OpenIndex(dir / "i.db");
    ASSERT_TRUE(index);
    const auto lookupIndexes = [&] {
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(
            index->Handle(),
            "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", -1,
            &count, nullptr);
        sqlite3_step(count);
        const int n = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
        return n;
    };
    const int made = lookupIndexes();
    auto first = IndexFiles(*index, FilesOf(dir.Path(), "*.exe,*.dll"));
    EXPECT_EQ(first.m_nRead, 4u);
    // The first build makes its lookup indexes at its end: all are there.
    EXPECT_EQ(lookupIndexes(), made);
    EXPECT_GT(made, 0);
    ASSERT_TRUE(index->Get(dir / "c.dll"));
    const std::string hashBefore = index->Get(dir / "c.dll")->m_strSha256;
    EXPECT_EQ(hashBefore.size(), 64u);

    auto again = IndexFiles(*index, FilesOf(dir.Path(), "*.exe,*.dll"));
    EXPECT_EQ(again.m_nRead, 0u);
    EXPECT_EQ(again.m_nUnchanged, 4u);
    EXPECT_EQ(again.m_nRemoved, 0u);

    // c.dll no longer imports b.dll; e.exe is new; a.exe is gone.
    ::unlink((dir / "c.dll").c_str());  // a new inode, whatever the clock says
    WriteFile(dir / "c.dll", CPeBuilder::Module("C.DLL", {"x.dll"}, {"F"}));
    WriteFile(dir / "e.exe", CPeBuilder::Module("E.EXE", {"b.dll"}, {}));
    ::unlink((dir / "a.exe").c_str());
    auto third = IndexFiles(*index, FilesOf(dir.Path(), "*.exe,*.dll"));
    EXPECT_EQ(third.m_nRead, 2u);
    EXPECT_EQ(third.m_nUnchanged, 2u);
    EXPECT_EQ(third.m_nRemoved, 1u);
    EXPECT_FALSE(index->Get(dir / "a.exe"));
    EXPECT_NE(index->Get(dir / "c.dll")->m_strSha256, hashBefore);
    const CFolderScanner::Request request{"b.dll", dir.Path(), "*.exe,*.dll", NoSearch()};
    EXPECT_EQ(CFolderScanner::Ask(*index, request, dir.Path()).m_vecRows,
              (std::vector<std::string>{"e.exe"}));
    EXPECT_EQ(CFolderScanner::Ask(*index, request, dir.Path()).m_vecRows,
              CFolderScanner::Scan(request).m_vecRows);
}

// A supplier found outside the files given (on "Path") is indexed too,
// after them, so that the index follows the files' ways through it as a
// scan does; a second run finds it changed and reads it again.
TEST(ArchiveIndexTest, TheSuppliersOfTheFilesGivenAreIndexedToo) {
    CTempDir dir, system;
    WriteFile(dir / "app.exe", CPeBuilder::Module("APP.EXE", {"lib.dll"}, {}));
    WriteFile(dir / "other.exe", CPeBuilder::Module("OTHER.EXE", {"none.dll"}, {}));
    WriteFile(system / "lib.dll", CPeBuilder::Module("LIB.DLL", {"t.dll"}, {"F"}));
    CSearchPath searchPath;
    searchPath.m_vecPathDirs = {system.Path()};
    const auto index = OpenIndex(dir / "i.db");
    const auto run = IndexFiles(*index, FilesOf(dir.Path(), "*.exe"), 2, searchPath);
    EXPECT_EQ(run.m_nRead, 2u);
    EXPECT_EQ(run.m_nReached, 1u);
    ASSERT_TRUE(index->Get(system / "lib.dll"));
    const CFolderScanner::Request request{"t.dll", dir.Path(), "*.exe", searchPath};
    const auto scan = CFolderScanner::Scan(request);
    EXPECT_EQ(scan.m_vecRows, (std::vector<std::string>{"app.exe"}));
    EXPECT_EQ(CFolderScanner::Ask(*index, request, dir.Path()).m_vecRows, scan.m_vecRows);

    // The supplier no longer imports t.dll: the next run of the same files sees it.
    ::unlink((system / "lib.dll").c_str());
    WriteFile(system / "lib.dll", CPeBuilder::Module("LIB.DLL", {}, {"F"}));
    const auto again = IndexFiles(*index, FilesOf(dir.Path(), "*.exe"), 2, searchPath);
    EXPECT_EQ(again.m_nUnchanged, 2u);
    EXPECT_EQ(again.m_nReached, 1u);
    EXPECT_TRUE(CFolderScanner::Ask(*index, request, dir.Path()).m_vecRows.empty());
}

// Shards indexed apart and merged hold what one index of all the files
// holds; so do the JSON Lines of their records, loaded.
TEST(ArchiveIndexTest, MergedShardsEqualOneIndexOfBoth) {
    CTempDir dir;
    std::mt19937 random(7);
    WriteArchive(dir.Path(), 120, random);
    const std::vector<std::string> files = FilesOf(dir.Path(), "m*,notes.dll");
    const std::vector<std::string> firstHalf(files.begin(), files.begin() + 60);
    const std::vector<std::string> secondHalf(files.begin() + 60, files.end());
    const auto whole = OpenIndex(dir / "whole.db");
    IndexFiles(*whole, files);
    {
        const auto shard1 = OpenIndex(dir / "s1.db");
        const auto shard2 = OpenIndex(dir / "s2.db");
        IndexFiles(*shard1, firstHalf);
        IndexFiles(*shard2, secondHalf);
        // The second also holds an older copy of a file of the first: the
        // shard merged last wins.
        IndexRecord stale = *shard1->Get(firstHalf[0]);
        stale.m_vecExports.clear();
        ASSERT_TRUE(shard2->Put(stale));
    }
    const auto merged = OpenIndex(dir / "merged.db");
    std::string error;
    ASSERT_TRUE(merged->Merge(dir / "s2.db", error)) << error;
    ASSERT_TRUE(merged->Merge(dir / "s1.db", error)) << error;

    // The records' lines, loaded into another.
    std::ostringstream lines;
    for (const std::string& path : whole->Paths()) CRecordJson::Write(lines, *whole->Get(path));
    const auto loaded = OpenIndex(dir / "loaded.db");
    std::istringstream in(lines.str());
    for (std::string line; std::getline(in, line);) {
        const auto record = CRecordJson::Read(line, error);
        ASSERT_TRUE(record) << error;
        ASSERT_TRUE(loaded->Put(*record));
    }

    ASSERT_EQ(merged->Paths(), whole->Paths());
    ASSERT_EQ(loaded->Paths(), whole->Paths());
    for (const std::string& path : whole->Paths()) {
        EXPECT_EQ(*merged->Get(path), *whole->Get(path)) << path;
        EXPECT_EQ(*loaded->Get(path), *whole->Get(path)) << path;
    }
    const CFolderScanner::Request request{"t.dll", dir.Path(), "*.exe,*.dll", NoSearch()};
    EXPECT_EQ(CFolderScanner::Ask(*merged, request, dir.Path()).m_vecRows,
              CFolderScanner::Ask(*whole, request, dir.Path()).m_vecRows);
}

// A first build on several workers writes their records into shards merged
// at the end; on one, the records go in one by one. Both hold the same
// records (each edge naming the same supplier), the same paths and the same
// suppliers, also with more workers than shards, and into an index whose
// files were all taken out (its paths, kept, keep their ids). A run again
// over the index built so reads nothing.
TEST(ArchiveIndexTest, AFirstBuildOnManyWorkersHoldsWhatOneWorkerStores) {
    CTempDir dir;
    std::mt19937 random(11);
    WriteArchive(dir.Path(), 150, random);
    const std::vector<std::string> files = FilesOf(dir.Path(), "m*,notes.dll,readme.exe");
    const auto one = OpenIndex(dir / "one.db");
    ASSERT_EQ(IndexFiles(*one, files, 1).m_strIndexError, "");
    ASSERT_EQ(one->FileCount(), files.size());
    struct Case {
        const char* m_szName;
        unsigned m_nJobs;
        bool m_bEmptiedFirst;
        size_t m_nPerCommit;  // records between commits asked
    };
    for (const Case& c :
         {Case{"two workers", 2, false, 2000},
          Case{"a commit asked every ten records", 3, false, 10},
          Case{"more workers than shards", CIndexShards::kMaxShards + 3, false, 2000},
          Case{"an index whose files were all taken out", 4, true, 2000}}) {
        SCOPED_TRACE(c.m_szName);
        CTempDir other;
        const auto many = OpenIndex(other / "many.db");
        ASSERT_TRUE(many);
        if (c.m_bEmptiedFirst) {
            // Paths met in another order than the build meets them.
            std::vector<std::string> backwards(files.rbegin(), files.rend());
            ASSERT_EQ(IndexFiles(*many, backwards, 1).m_strIndexError, "");
            ASSERT_TRUE(many->Begin());
            for (const std::string& path : many->Paths()) ASSERT_TRUE(many->Remove(path));
            ASSERT_TRUE(many->Commit());
            ASSERT_EQ(many->FileCount(), 0u);
        }
        CBatchRunner::Options options;
        options.m_nJobs = c.m_nJobs;
        options.m_pIndex = many.get();
        options.m_nRecordsPerCommit = c.m_nPerCommit;
        std::ostringstream out;
        const CBatchRunner::Result run = CBatchRunner(CSearchPath{}, options).Run(files, out);
        ASSERT_EQ(run.m_strIndexError, "");
        EXPECT_EQ(run.m_nRead + run.m_nReached, files.size());
        ASSERT_EQ(many->Paths(), one->Paths());
        EXPECT_EQ(many->SupplierPaths(), one->SupplierPaths());
        for (const std::string& path : one->Paths()) EXPECT_EQ(*many->Get(path), *one->Get(path));
        EXPECT_TRUE(many->Rejudge().empty());
        const CBatchRunner::Result again = IndexFiles(*many, files, c.m_nJobs);
        EXPECT_EQ(again.m_nRead, 0u);
        EXPECT_EQ(again.m_nUnchanged, files.size());
    }
}

// An import forwarded through another module: when the module forwarded to
// changes, the importer is judged again (its edge names only the
// forwarder), through a chain of forwarders too, as a clean build judges it.
TEST(ArchiveIndexTest, AChangeBehindAForwarderIsJudgedAgain) {
    const auto missing = [](CArchiveIndex& index) {
        std::vector<std::string> rows;
        for (const CIndexQuestions::MissingImport& m : CIndexQuestions(index).Missing())
            rows.push_back(m.m_strPath + " " + m.m_strDll + "!" + m.m_strFunction);
        return rows;
    };
    for (const bool chain : {false, true}) {
        CTempDir dir, clean;
        ArchiveModule app{"app.exe", 0, false, {{"mid.dll", "F3", false}}};
        // mid.dll forwards F3 to T.F1; in the chain, app imports F3 of u.dll instead,
        // which forwards it to MID.F3.
        ArchiveModule mid{"mid.dll", 4, true, {}};
        ArchiveModule t{"t.dll", 2, false, {}};
        std::vector<ArchiveModule> specs{app, mid, t};
        if (chain) {
            specs[0].m_vecImports = {{"u.dll", "F3", false}};
            ExportSpec exports;
            exports.m_strModuleName = "u.dll";
            ExportedFunction fn;
            fn.m_strForwarder = "MID.F3";
            exports.m_functions.push_back(fn);
            exports.m_names.push_back({"F3", 0});
            CPeBuilder builder;
            builder.SetExports(exports);
            WriteFile(dir / "u.dll", builder.Build());
        }
        for (const ArchiveModule& spec : specs) WriteFile(dir / spec.m_strName, Build(spec));
        const auto index = OpenIndex(dir / "i.db");
        EXPECT_FALSE(IndexFiles(*index, FilesOf(dir.Path(), "*.exe,*.dll")).m_bSomethingMissing)
            << chain;
        ::unlink((dir / "t.dll").c_str());
        WriteFile(dir / "t.dll", Build({"t.dll", 1, false, {}}));  // F1 is gone
        const CBatchRunner::Result again = IndexFiles(*index, FilesOf(dir.Path(), "*.exe,*.dll"));
        const auto built = OpenIndex(clean / "i.db");
        const CBatchRunner::Result cleanRun =
            IndexFiles(*built, FilesOf(dir.Path(), "*.exe,*.dll"));
        EXPECT_TRUE(cleanRun.m_bSomethingMissing) << chain;
        EXPECT_EQ(again.m_bSomethingMissing, cleanRun.m_bSomethingMissing) << chain;
        EXPECT_EQ(missing(*index), missing(*built)) << chain;
        EXPECT_GE(again.m_nRejudged, 1u) << chain;
    }
}

// A run stopped after it stored a changed supplier, before it judged the
// importers again: the marks were committed with the supplier, so the next
// run (which finds the supplier as the index has it) judges them.
TEST(ArchiveIndexTest, AStoppedRunLeavesItsMarksToTheNext) {
    CTempDir dir;
    WriteFile(dir / "app.exe", CPeBuilder::Module("APP.EXE", {"lib.dll"}, {}));
    WriteFile(dir / "lib.dll", CPeBuilder::SimpleDll("LIB.DLL", {"F"}));
    const std::vector<std::string> files = {dir / "app.exe", dir / "lib.dll"};
    {
        const auto index = OpenIndex(dir / "i.db");
        EXPECT_FALSE(IndexFiles(*index, files).m_bSomethingMissing);
    }
    ::unlink((dir / "lib.dll").c_str());
    WriteFile(dir / "lib.dll", CPeBuilder::SimpleDll("LIB.DLL", {"G"}));
    {
        // What a run does up to the moment it is killed: the supplier stored
        // and committed, the importer not read.
        const auto index = OpenIndex(dir / "i.db");
        bool missing = false;
        const IndexRecord lib = CBatchRunner(CSearchPath{}, {}).RecordOf(dir / "lib.dll", missing);
        ASSERT_TRUE(index->Begin() && index->Put(lib) && index->Commit());
    }
    const auto index = OpenIndex(dir / "i.db");
    const CBatchRunner::Result run = IndexFiles(*index, files);
    EXPECT_EQ(run.m_nRead, 0u);
    EXPECT_EQ(run.m_nRejudged, 1u);
    EXPECT_TRUE(run.m_bSomethingMissing);
    const std::vector<CIndexQuestions::MissingImport> rows = CIndexQuestions(*index).Missing();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].m_strPath, dir / "app.exe");
    EXPECT_EQ(rows[0].m_strFunction, "F");
}

// A run killed at any moment (between commits or in one), after suppliers
// changed: the next run leaves an index that answers as a clean build of
// the same files, and gives the exit status a clean build gives.
TEST(ArchiveIndexTest, AKilledRunIsMadeGoodByTheNext) {
    CTempDir dir;
    std::mt19937 random(20270104);
    std::vector<ArchiveModule> specs = WriteArchive(dir.Path(), 300, random);
    const std::vector<std::string> files = FilesOf(dir.Path(), "*.exe,*.dll");
    const auto missing = [](CArchiveIndex& index) {
        std::vector<std::string> rows;
        for (const CIndexQuestions::MissingImport& m : CIndexQuestions(index).Missing())
            rows.push_back(m.m_strPath + " " + m.m_strDll + "!" + m.m_strFunction);
        return rows;
    };
    for (int round = 0; round < 5; ++round) {
        const std::string db = dir / ("k" + std::to_string(round) + ".db");
        {
            const auto index = OpenIndex(db);
            IndexFiles(*index, files);
        }
        // Some suppliers lose or gain exports (written anew: new inodes).
        for (int k = 0; k < 15; ++k) {
            ArchiveModule& spec = specs[random() % specs.size()];
            spec.m_nExports = static_cast<int>(random() % 5);
            ::unlink((dir / spec.m_strName).c_str());
            WriteFile(dir / spec.m_strName, Build(spec));
        }
        const pid_t child = ::fork();
        if (child == 0) {
            std::string error;
            const auto index = CArchiveIndex::Open(db, error);
            CBatchRunner::Options options;
            options.m_nJobs = 2;
            options.m_pIndex = index.get();
            options.m_nRecordsPerCommit = 7;
            std::ostringstream out;
            CBatchRunner(CSearchPath{}, options).Run(files, out);
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(random() % 120000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const auto index = OpenIndex(db);
        const CBatchRunner::Result again = IndexFiles(*index, files);
        CTempDir clean;
        const auto built = OpenIndex(clean / "i.db");
        const CBatchRunner::Result cleanRun = IndexFiles(*built, files);
        EXPECT_EQ(again.m_bSomethingMissing, cleanRun.m_bSomethingMissing) << round;
        EXPECT_EQ(missing(*index), missing(*built)) << round;
        EXPECT_EQ(index->FileCount(), built->FileCount()) << round;
    }
}

// A first build killed on its workers (its records in shards, a few
// records between commits asked) leaves the index as it was and its shards
// beside it: the next run answers as a clean build, record by record, and
// takes the shards away.
TEST(ArchiveIndexTest, AKilledFirstBuildIsMadeGoodByTheNext) {
    CTempDir dir;
    std::mt19937 random(20270105);
    WriteArchive(dir.Path(), 300, random);
    const std::vector<std::string> files = FilesOf(dir.Path(), "*.exe,*.dll");
    CTempDir clean;
    const auto built = OpenIndex(clean / "i.db");
    const CBatchRunner::Result cleanRun = IndexFiles(*built, files, 1);
    for (int round = 0; round < 4; ++round) {
        const std::string db = dir / ("k" + std::to_string(round) + ".db");
        const pid_t child = ::fork();
        if (child == 0) {
            std::string error;
            const auto index = CArchiveIndex::Open(db, error);
            CBatchRunner::Options options;
            options.m_nJobs = 3;
            options.m_pIndex = index.get();
            options.m_nRecordsPerCommit = 9;
            std::ostringstream out;
            CBatchRunner(CSearchPath{}, options).Run(files, out);
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(20000 + random() % 100000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const auto index = OpenIndex(db);
        const CBatchRunner::Result again = IndexFiles(*index, files);
        EXPECT_EQ(again.m_strIndexError, "") << round;
        EXPECT_EQ(again.m_bSomethingMissing, cleanRun.m_bSomethingMissing) << round;
        ASSERT_EQ(index->Paths(), built->Paths()) << round;
        for (const std::string& path : built->Paths())
            EXPECT_EQ(*index->Get(path), *built->Get(path)) << round << " " << path;
        // The killed run's shards are gone with it.
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            EXPECT_EQ(entry.path().filename().string().find(".shards-"), std::string::npos)
                << entry.path();
    }
}

// A shard that brings a supplier an importer of the index missed: the
// importer is judged again by the next batch, which then finds it.
TEST(ArchiveIndexTest, AMergedSupplierHasItsImportersJudgedAgain) {
    CTempDir dir, other;
    WriteFile(dir / "app.exe", CPeBuilder::Module("APP.EXE", {"lib.dll"}, {}));
    const auto index = OpenIndex(dir / "i.db");
    EXPECT_TRUE(IndexFiles(*index, {dir / "app.exe"}).m_bSomethingMissing);
    WriteFile(dir / "lib.dll", CPeBuilder::SimpleDll("LIB.DLL", {"F"}));
    {
        const auto shard = OpenIndex(other / "s.db");
        IndexFiles(*shard, {dir / "lib.dll"});
    }
    std::string error;
    ASSERT_TRUE(index->Merge(other / "s.db", error)) << error;
    EXPECT_EQ(index->Rejudge(), (std::vector<std::string>{dir / "app.exe"}));
    const CBatchRunner::Result run = IndexFiles(*index, {dir / "app.exe"});
    EXPECT_EQ(run.m_nUnchanged, 1u);
    EXPECT_EQ(run.m_nRejudged, 1u);
    EXPECT_FALSE(run.m_bSomethingMissing);
    EXPECT_TRUE(CIndexQuestions(*index).Missing().empty());
}

// Names that are not UTF-8 travel through the lines byte for byte.
TEST(ArchiveIndexTest, RecordLinesKeepTheBytesOfEveryName) {
    IndexRecord record;
    record.m_strPath = "/a/\xff\xfe.dll";
    record.m_nSize = 10;
    record.m_nMtimeNs = 1234567890123456789;
    record.m_nInode = 42;
    record.m_strKind = "PE32";
    record.m_vecExports = {{1, "ok", ""}, {2, "bad\x80name", "X.\xc3"}, {3, "", ""}};
    record.m_vecEdges = {{"q\"\\.dll",
                          "delay",
                          3,
                          "",
                          "not found",
                          {{"", 7u, true}, {"G\xff", std::nullopt, false}}}};
    std::ostringstream out;
    CRecordJson::Write(out, record);
    const std::string line = out.str();
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    std::string error;
    const auto back = CRecordJson::Read(line, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, record);
}

struct RefusedCase {
    const char* m_szName;
    std::function<void(const std::string& path)> m_fnMake;
    const char* m_szMessage;
};

// What is not an index of this version is refused, as a merge's shard too,
// and left as it was.
TEST(ArchiveIndexTest, RefusesWhatIsNoIndexOfThisVersion) {
    const auto sql = [](const std::string& path, const char* statements) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    const std::vector<RefusedCase> cases = {
        {"not SQLite", [](const std::string& p) { WriteFile(p, std::vector<uint8_t>(4096, 'x')); },
         "not an index"},
        // SQLite takes a file shorter than its header for an empty database.
        {"one byte", [](const std::string& p) { WriteFile(p, std::vector<uint8_t>{'x'}); },
         "not an index (not an SQLite database)"},
        {"99 bytes", [](const std::string& p) { WriteFile(p, std::vector<uint8_t>(99, 0)); },
         "not an index (not an SQLite database)"},
        {"an SQLite header cut short",
         [](const std::string& p) {
             const std::string head = "SQLite format";
             WriteFile(p, std::vector<uint8_t>(head.begin(), head.end()));
         },
         "not an index (not an SQLite database)"},
        {"another database",
         [&](const std::string& p) { sql(p, "CREATE TABLE t(x); INSERT INTO t VALUES (1);"); },
         "not an index of ornavue-cli"},
        {"another version",
         [&](const std::string& p) {
             sql(p,
                 "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);"
                 "INSERT INTO meta VALUES ('schema_version', '3');");
         },
         "an index of schema version 3; this ornavue-cli reads versions 1 to 2"},
    };
    for (const RefusedCase& c : cases) {
        CTempDir dir;
        c.m_fnMake(dir / "x.db");
        const std::vector<uint8_t> before = ReadFile(dir / "x.db");
        std::string error;
        EXPECT_FALSE(CArchiveIndex::Open(dir / "x.db", error)) << c.m_szName;
        EXPECT_NE(error.find(c.m_szMessage), std::string::npos) << c.m_szName << ": " << error;
        const auto index = OpenIndex(dir / "good.db");
        error.clear();
        EXPECT_FALSE(index->Merge(dir / "x.db", error)) << c.m_szName;
        EXPECT_FALSE(error.empty()) << c.m_szName;
        EXPECT_EQ(ReadFile(dir / "x.db"), before) << c.m_szName;
    }
    std::string error;
    const auto index = OpenIndex(CTempDir().Path() + "fresh.db");
    EXPECT_FALSE(index->Merge("/nonexistent/shard.db", error));
    // A FIFO is no index (and opening it as one would wait for a writer).
    CTempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.db").c_str(), 0600), 0);
    error.clear();
    EXPECT_FALSE(CArchiveIndex::Open(dir / "fifo.db", error));
    EXPECT_EQ(error, "not a regular file, not an index");
    // An empty file is made an index, as a new path is.
    WriteFile(dir / "empty.db", std::vector<uint8_t>{});
    EXPECT_TRUE(CArchiveIndex::Open(dir / "empty.db", error)) << error;
}

namespace {

// Runs body in a child process once go is written to; the child's exit
// status is body's (0: true).
pid_t Child(int go, const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        char c = 0;
        ::_exit(::read(go, &c, 1) == 1 && body() ? 0 : 1);
    }
    return pid;
}

int ExitOf(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Two processes that open one new index at the same moment both get it:
// the schema is made once, by whichever holds the write lock first.
TEST(ArchiveIndexTest, TwoFirstWritersBothOpenTheIndex) {
    CTempDir dir;
    for (int round = 0; round < 20; ++round) {
        const std::string path = dir / ("r" + std::to_string(round) + ".db");
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const auto open = [&] {
            std::string error;
            const auto index = CArchiveIndex::Open(path, error);
            if (!index) std::fprintf(stderr, "%s\n", error.c_str());
            return index && index->Begin() && index->Commit();
        };
        const pid_t a = Child(go[0], open), b = Child(go[0], open);
        ASSERT_EQ(::write(go[1], "ab", 2), 2);  // both at once
        ::close(go[0]);
        ::close(go[1]);
        EXPECT_EQ(ExitOf(a), 0) << round;
        EXPECT_EQ(ExitOf(b), 0) << round;
        EXPECT_EQ(OpenIndex(path)->Meta("schema_version"),
                  std::to_string(CArchiveIndex::kSchemaVersion));
    }
}

// A writer waits while another run writes, and when the wait ends the
// message names the run that holds the index; a reader answers meanwhile.
TEST(ArchiveIndexTest, AWriterWaitsForAnotherAndNamesIt) {
    CTempDir dir;
    const std::string path = dir / "i.db";
    {
        const auto index = OpenIndex(path);
        IndexRecord record;
        record.m_strPath = dir / "a.dll";
        record.m_nInode = 1;
        ASSERT_TRUE(index->Begin() && index->Put(record) && index->Commit());
    }
    int go[2], held[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(held), 0);
    // The other run: it takes the index, says so, and holds it for a while.
    const pid_t other = Child(go[0], [&] {
        std::string error;
        const auto index = CArchiveIndex::Open(path, error);
        if (!index || !index->Begin()) return false;
        const bool said = ::write(held[1], "x", 1) == 1;
        ::usleep(1500 * 1000);
        return said && index->Commit();
    });
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    std::string error;
    const auto reader = CArchiveIndex::Open(path, error, true);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->FileCount(), 1u);
    const auto impatient = OpenIndex(path);
    impatient->SetWait(200);
    EXPECT_FALSE(impatient->Begin());
    EXPECT_NE(impatient->LastError().find("another run is writing the index (pid " +
                                          std::to_string(other) + " on "),
              std::string::npos)
        << impatient->LastError();
    // With the wait it has by default, it gets the index when the other lets go.
    const auto patient = OpenIndex(path);
    EXPECT_TRUE(patient->Begin()) << patient->LastError();
    EXPECT_TRUE(patient->Commit());
    EXPECT_EQ(ExitOf(other), 0);
    for (int fd : {go[0], go[1], held[0], held[1]}) ::close(fd);
}

// Broken modules in a batch each become a record (or a file that is no
// module), and the run ends with every other file indexed.
TEST(ArchiveIndexTest, HostileFilesInTheBatchAreIndexed) {
    CTempDir dir;
    std::vector<std::string> paths;
    size_t n = 0;
    for (bool is64 : {false, true})
        for (const MalformedCase& c : MalformedCorpus(is64)) {
            const std::string sub = dir / ("c" + std::to_string(n++) + "/");
            std::filesystem::create_directories(sub);
            c.m_fnMake(sub);
            WriteImporter(sub, is64);
            paths.push_back(sub + "bad.dll");
            paths.push_back(sub + "app.exe");
        }
    const auto index = OpenIndex(dir / "i.db");
    const CBatchRunner::Result run = IndexFiles(*index, paths);
    EXPECT_TRUE(run.m_strIndexError.empty()) << run.m_strIndexError;
    EXPECT_EQ(run.m_nRead + run.m_nErrors, paths.size());
    EXPECT_EQ(index->Paths().size(), run.m_nRead);
    for (size_t i = 1; i < paths.size(); i += 2) {
        const auto app = index->Get(paths[i]);
        ASSERT_TRUE(app) << paths[i];
        EXPECT_TRUE(app->m_strError.empty()) << paths[i];
        ASSERT_EQ(app->m_vecEdges.size(), 1u) << paths[i];
    }
}

}  // namespace
