#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "folder/FolderScanner.h"
#include "host/ProcessEnvironment.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedCwd.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

TEST(FolderScannerTextTest, NormalisesTheDllName) {
    EXPECT_EQ(CFolderScanner::NormaliseTarget("kernel32.dll"), "KERNEL32.DLL");
    EXPECT_EQ(CFolderScanner::NormaliseTarget("Kernel32 .dll"), "KERNEL32.DLL");
    EXPECT_EQ(CFolderScanner::NormaliseTarget(" a b "), "AB");
}

TEST(FolderScannerTextTest, SplitsPatternsAtCommas) {
    EXPECT_EQ(CFolderListings::SplitPatterns("*.exe,*.dll,*.ocx"),
              (std::vector<std::string>{"*.exe", "*.dll", "*.ocx"}));
    EXPECT_EQ(CFolderListings::SplitPatterns(" *.exe , ,*.dll,"),
              (std::vector<std::string>{"*.exe", "*.dll"}));
    EXPECT_TRUE(CFolderListings::SplitPatterns("").empty());
}

struct MatchCase {
    const char* m_szName;
    const char* m_szPattern;
    bool m_bMatches;
};

class PatternTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PatternTest, MatchesIgnoringCase) {
    EXPECT_EQ(CFolderListings::MatchesPattern(GetParam().m_szName, GetParam().m_szPattern),
              GetParam().m_bMatches)
        << GetParam().m_szName << " ~ " << GetParam().m_szPattern;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternTest,
    ::testing::Values(MatchCase{"APP.EXE", "*.exe", true}, MatchCase{"app.exe", "*.EXE", true},
                      MatchCase{"app.exe.bak", "*.exe", false}, MatchCase{"a.dll", "?.dll", true},
                      MatchCase{"ab.dll", "?.dll", false}, MatchCase{"x", "*", true},
                      MatchCase{".exe", "*.exe", true}, MatchCase{"libfoo.so", "lib*.so", true},
                      MatchCase{"exe", "*.exe", false},
                      // Many stars over a long name must not take exponential time.
                      MatchCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
                                "*a*a*a*a*a*a*a*a*a*a*c", false}));

class FolderScannerTest : public ::testing::Test {
protected:
    FolderScannerTest() : m_path("Path", std::nullopt) {}

    // A module named name that imports the given modules by one function each.
    void Module(const std::string& name, const std::vector<std::string>& imports,
                const std::string& dir = {}) {
        CPeBuilder builder;
        for (const std::string& imp : imports) builder.AddImport({imp, {{"F", 0, 0}}, false});
        WriteFile((dir.empty() ? m_dir.Path() : dir) + name, builder.Build());
    }
    // d0.dll to d(count-1).dll in dir, each importing up to 3 modules at
    // random: one of them, t.dll (the target), or one of missing names.
    void RandomModules(const std::string& dir, int count, int missing, std::mt19937& random) {
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> imports;
            const int n = static_cast<int>(random() % 4);
            for (int k = 0; k < n; ++k) {
                const int to = static_cast<int>(random() % static_cast<unsigned>(count + missing));
                imports.push_back(to == count ? "t.dll" : "d" + std::to_string(to) + ".dll");
            }
            Module("d" + std::to_string(i) + ".dll", imports, dir);
        }
    }
    std::vector<std::string> Scan(const std::string& dll, const std::string& pattern) {
        // The current directory and "Path" as they are now.
        m_result =
            CFolderScanner::Scan({dll, m_dir.Path(), pattern, CProcessEnvironment::SearchPath()});
        return m_result.m_vecRows;
    }

    CScopedEnv m_path;
    CTempDir m_dir;
    CFolderScanner::Result m_result;
};

TEST_F(FolderScannerTest, ListsDirectAndIndirectDependents) {
    Module("direct.exe", {"KERNEL32.dll", "target.dll"});
    Module("via.exe", {"sibling.dll"});
    Module("sibling.dll", {"Target.DLL"});
    Module("none.exe", {"other.dll", "absent.dll"});
    Module("other.dll", {});
    EXPECT_EQ(Scan("target.dll", "*.exe"), (std::vector<std::string>{"direct.exe", "via.exe"}));
    EXPECT_EQ(m_result.m_nFilesTested, 3u);
    // Spaces and case of the name typed do not matter.
    EXPECT_EQ(Scan("TAR GET.dll", "*.exe,*.dll"),
              (std::vector<std::string>{"direct.exe", "via.exe", "sibling.dll"}));
}

TEST_F(FolderScannerTest, WalksThroughCyclesAndNamesThatArePartsOfOthers) {
    // A chain that holds \USER32.DLL must not hide 32.dll, and a cycle must end.
    Module("cycle.exe", {"a.dll"});
    Module("a.dll", {"b.dll"});
    Module("b.dll", {"a.dll", "c.dll"});
    Module("c.dll", {"target.dll"});
    Module("part.exe", {"USER32.dll"});
    Module("USER32.dll", {"32.dll"});
    Module("32.dll", {"target.dll"});
    Module("loop.exe", {"x.dll"});
    Module("x.dll", {"y.dll"});
    Module("y.dll", {"X.DLL"});
    EXPECT_EQ(Scan("target.dll", "*.exe"), (std::vector<std::string>{"cycle.exe", "part.exe"}));
}

TEST_F(FolderScannerTest, ListsTheGroupsOfCombinedPatternsInTurnInNameOrder) {
    for (const char* name : {"b.exe", "A.exe", "C.EXE"}) Module(name, {"t.dll"});
    for (const char* name : {"z.dll", "Y.DLL"}) Module(name, {"t.dll"});
    Module("w.ocx", {"t.dll"});
    EXPECT_EQ(Scan("t.dll", "*.exe,*.dll,*.ocx"),
              (std::vector<std::string>{"A.exe", "b.exe", "C.EXE", "Y.DLL", "z.dll", "w.ocx"}));
    EXPECT_EQ(Scan("t.dll", "*.OCX"), (std::vector<std::string>{"w.ocx"}));
}

TEST_F(FolderScannerTest, TheDllItselfAndNamesWithFoldersAreNotMatches) {
    Module("target.dll", {"helper.dll"});
    Module("helper.dll", {});
    Module("app.exe", {"target.dll"});
    EXPECT_EQ(Scan("target.dll", "*.dll"), std::vector<std::string>{});
    EXPECT_EQ(Scan(m_dir / "target.dll", "*.exe"), std::vector<std::string>{});
    EXPECT_EQ(Scan("target", "*.exe"), std::vector<std::string>{});
}

TEST_F(FolderScannerTest, SuppliersOutsideTheFolderAreFoundOnPathButNamesAreNeverPaths) {
    CTempDir onPath;
    Module("far.dll", {"target.dll"}, onPath.Path());
    Module("near.exe", {"far.dll"});
    Module("evil.exe", {"../outside.dll"});
    std::filesystem::create_directory(m_dir / "sub");
    Module("outside.dll", {"target.dll"}, m_dir / "");
    Module("in.dll", {"target.dll"}, m_dir / "sub/");
    Module("sub.exe", {"sub/in.dll"});
    CScopedEnv path("Path", onPath.Path());
    EXPECT_EQ(Scan("target.dll", "*.exe"), (std::vector<std::string>{"near.exe"}));
}

// Folders added after "Path" (--search, --wine, --mingw) are searched too.
TEST_F(FolderScannerTest, SuppliersAreAlsoFoundInTheAddedFolders) {
    CTempDir extra;
    Module("far.dll", {"target.dll"}, extra.Path());
    Module("near.exe", {"far.dll"});
    EXPECT_TRUE(Scan("target.dll", "*.exe").empty());
    CSearchFolders::Options options;
    options.m_vecSearch = {extra.Path()};
    CSearchPath searchPath;
    searchPath.m_pExtra = std::make_shared<CSearchFolders>(options, nullptr);
    const auto result = CFolderScanner::Scan({"target.dll", m_dir.Path(), "*.exe", searchPath});
    EXPECT_EQ(result.m_vecRows, (std::vector<std::string>{"near.exe"}));
}

TEST_F(FolderScannerTest, SkipsWhatIsNotARegularImageFile) {
    Module("good.exe", {"t.dll"});
    std::filesystem::create_directory(m_dir / "dir.exe");
    Module("inner.exe", {"t.dll"}, m_dir / "dir.exe/");
    ASSERT_EQ(::mkfifo((m_dir / "fifo.exe").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("loop.exe", (m_dir / "loop.exe").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent", (m_dir / "dangling.exe").c_str()), 0);
    ASSERT_EQ(::symlink("good.exe", (m_dir / "link.exe").c_str()), 0);
    WriteFile(m_dir / "text.exe", {'n', 'o'});
    WriteFile(m_dir / "empty.exe", {});
    EXPECT_EQ(Scan("t.dll", "*.exe"), (std::vector<std::string>{"good.exe", "link.exe"}));
    EXPECT_EQ(m_result.m_nFilesTested, 4u);  // good, link, text, empty
}

TEST_F(FolderScannerTest, AFolderThatDoesNotExistGivesNothing) {
    m_result = CFolderScanner::Scan({"t.dll", m_dir / "absent", "*.exe"});
    EXPECT_TRUE(m_result.m_vecRows.empty());
    EXPECT_EQ(m_result.m_nFilesTested, 0u);
    EXPECT_EQ(m_result.m_strFolderError, "No such file or directory");
    EXPECT_EQ(CFolderScanner::Scan({"t.dll", m_dir.Path(), "*.exe"}).m_strFolderError, "");
}

// Each file is judged by its own kind: a 64-bit program reaches a DLL only
// through 64-bit modules, a 32-bit one only through 32-bit modules, and a
// name means another module to each.
TEST_F(FolderScannerTest, EachFileReachesTheDllOnlyThroughModulesOfItsOwnKind) {
    auto module64 = [&](const std::string& name, const std::vector<std::string>& imports) {
        CPeBuilder builder;
        builder.Set64Bit();
        for (const std::string& imp : imports) builder.AddImport({imp, {{"F", 0, 0}}, false});
        WriteFile(m_dir / name, builder.Build());
    };
    Module("mid32.dll", {"t.dll"});  // only a 32-bit mid32.dll imports t.dll
    module64("mid64.dll", {"t.dll"});
    Module("prog32.exe", {"mid32.dll"});
    module64("prog64.exe", {"mid32.dll"});  // mid32.dll is no module of its kind
    module64("direct64.exe", {"t.dll"});    // a direct import is a dependence
    module64("via64.exe", {"mid64.dll"});
    Module("wrong32.exe", {"mid64.dll"});
    EXPECT_EQ(Scan("t.dll", "*.exe"),
              (std::vector<std::string>{"direct64.exe", "prog32.exe", "via64.exe"}));
    // The answers do not leak from one kind to the other, in either order.
    EXPECT_EQ(Scan("t.dll", "wrong32.exe,via64.exe,prog64.exe,prog32.exe"),
              (std::vector<std::string>{"via64.exe", "prog32.exe"}));
}

// A folder decides how deep the walk goes: a chain of modules, each importing
// the next, must not use up the stack of the thread that scans. The scan runs
// on a thread with a small stack, so that a walk by recursion would fault long
// before the chain's end.
TEST_F(FolderScannerTest, AVeryLongChainOfImportsDoesNotExhaustTheStack) {
    constexpr int kLength = 20000;
    auto name = [](int i) { return "c" + std::to_string(i) + ".dll"; };
    for (int i = 0; i < kLength; ++i)
        Module(name(i), i + 1 < kLength ? std::vector<std::string>{name(i + 1)}
                                        : std::vector<std::string>{"t.dll"});
    Module("start.exe", {name(0)});

    struct Job {
        std::string m_strFolder;
        CFolderScanner::Result m_result;
    } job{m_dir.Path(), {}};
    pthread_attr_t attr;
    ASSERT_EQ(::pthread_attr_init(&attr), 0);
    ASSERT_EQ(::pthread_attr_setstacksize(&attr, 512 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(::pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      auto* j = static_cast<Job*>(arg);
                      j->m_result = CFolderScanner::Scan({"t.dll", j->m_strFolder, "*.exe"});
                      return nullptr;
                  },
                  &job),
              0);
    ::pthread_join(thread, nullptr);
    ::pthread_attr_destroy(&attr);
    EXPECT_EQ(job.m_result.m_vecRows, (std::vector<std::string>{"start.exe"}));
    EXPECT_EQ(job.m_result.m_nModulesRead, static_cast<size_t>(kLength) + 1);
}

TEST_F(FolderScannerTest, ReportsProgressAndRowsAsItGoesAndStopsWhenCancelled) {
    for (int i = 0; i < 10; ++i) Module("m" + std::to_string(i) + ".exe", {"t.dll"});
    std::atomic<bool> cancel{false};
    std::vector<std::pair<size_t, std::string>> rows;
    size_t total = 0, lastTested = 0;
    CFolderScanner::Callbacks callbacks;
    callbacks.m_fnStarted = [&](size_t n) { total = n; };
    callbacks.m_fnFound = [&](size_t row, const std::string& name) {
        rows.emplace_back(row, name);
    };
    callbacks.m_fnProgress = [&](size_t tested, size_t) {
        lastTested = tested;
        if (tested == 4) cancel = true;
    };
    const auto result = CFolderScanner::Scan({"t.dll", m_dir.Path(), "*.exe"}, callbacks, &cancel);
    EXPECT_EQ(total, 10u);
    EXPECT_TRUE(result.m_bCancelled);
    EXPECT_EQ(lastTested, 4u);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::pair<size_t, std::string>{0, "m0.exe"}));
    EXPECT_EQ(rows[3], (std::pair<size_t, std::string>{3, "m3.exe"}));
}

TEST_F(FolderScannerTest, AModuleReachedByManyFilesIsReadOnce) {
    Module("hub.dll", {"leaf.dll"});
    Module("leaf.dll", {});
    for (int i = 0; i < 20; ++i) Module("m" + std::to_string(i) + ".exe", {"hub.dll"});
    EXPECT_TRUE(Scan("t.dll", "*.exe").empty());
    EXPECT_EQ(m_result.m_nModulesRead, 22u);  // 20 programs, hub.dll and leaf.dll
}

// What is learnt of a module in a cycle waits for the cycle: c.dll's own walk
// ends at b.dll, still open on the chain, yet c.dll reaches t.dll through it.
TEST_F(FolderScannerTest, AModuleInACycleIsNotJudgedBeforeTheCycleIsDone) {
    Module("a.exe", {"b.dll"});
    Module("b.dll", {"c.dll", "d.dll"});
    Module("c.dll", {"b.dll"});
    Module("d.dll", {"t.dll"});
    Module("z.exe", {"c.dll"});
    EXPECT_EQ(Scan("t.dll", "*.exe"), (std::vector<std::string>{"a.exe", "z.exe"}));
}

// Folder Depends and the module graph are one engine: on folders of modules
// importing each other at random (cycles, missing modules, shared modules),
// a file depends on the DLL exactly when its graph holds a module of that name.
TEST_F(FolderScannerTest, EachFileDependsExactlyWhenItsGraphHoldsTheDll) {
    std::mt19937 random(20261222);
    for (int round = 0; round < 8; ++round) {
        CTempDir dir;
        const int count = 24;
        RandomModules(dir.Path(), count, 3, random);
        const auto rows = CFolderScanner::Scan({"t.dll", dir.Path(), "*.dll", CSearchPath{}});
        const std::set<std::string> dependents(rows.m_vecRows.begin(), rows.m_vecRows.end());
        for (int i = 0; i < count; ++i) {
            const std::string name = "d" + std::to_string(i) + ".dll";
            CModuleGraphBuilder graphBuilder(CSearchPath{});
            const CModuleGraph graph = graphBuilder.Build(dir / name);
            EXPECT_EQ(dependents.count(name) == 1, graph.Find("T.DLL").has_value())
                << "round " << round << ", " << name;
        }
    }
}

// A large folder's files are read ahead on worker threads: the same rows in
// the same order, the same files tested and modules read, on folders of
// modules importing each other at random (with files that are no modules).
TEST_F(FolderScannerTest, ReadingAheadGivesTheSameResult) {
    std::mt19937 random(20261223);
    for (int round = 0; round < 6; ++round) {
        CTempDir dir;
        RandomModules(dir.Path(), 200, 20, random);
        WriteFile(dir / "notes.dll", std::vector<uint8_t>{'M', 'Z'});
        std::filesystem::create_directories(dir / "folder.dll");
        CFolderScanner::Request plain{"t.dll", dir.Path(), "*.dll", CSearchPath{}};
        plain.m_nReadAheadFrom = SIZE_MAX;
        CFolderScanner::Request ahead = plain;
        ahead.m_nReadAheadFrom = 0;
        const auto one = CFolderScanner::Scan(plain);
        const auto many = CFolderScanner::Scan(ahead);
        EXPECT_EQ(many.m_vecRows, one.m_vecRows) << "round " << round;
        EXPECT_EQ(many.m_nFilesTested, one.m_nFilesTested);
        EXPECT_EQ(many.m_nModulesRead, one.m_nModulesRead);
        EXPECT_FALSE(one.m_vecRows.empty());
    }
    // Cancelled while files are read ahead: it stops there, and ends.
    for (int i = 0; i < 50; ++i) Module("m" + std::to_string(i) + ".exe", {"t.dll"});
    std::atomic<bool> cancel{false};
    CFolderScanner::Callbacks callbacks;
    callbacks.m_fnProgress = [&](size_t tested, size_t) {
        if (tested == 5) cancel = true;
    };
    CFolderScanner::Request request{"t.dll", m_dir.Path(), "*.exe", CSearchPath{}};
    request.m_nReadAheadFrom = 0;
    const auto result = CFolderScanner::Scan(request, callbacks, &cancel);
    EXPECT_TRUE(result.m_bCancelled);
    EXPECT_EQ(result.m_vecRows.size(), 5u);
}

TEST_F(FolderScannerTest, AFolderOfAHundredThousandEntriesScans) {
    for (int i = 0; i < 100000; ++i) {
        const std::string path = m_dir / ("f" + std::to_string(i) + ".dll");
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    Module("zz.dll", {"t.dll"});
    EXPECT_EQ(Scan("t.dll", "*.dll"), (std::vector<std::string>{"zz.dll"}));
    EXPECT_EQ(m_result.m_nFilesTested, 100001u);
}

}  // namespace
