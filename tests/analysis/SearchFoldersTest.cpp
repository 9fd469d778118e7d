// The folders searched after "Path": --search, a Wine prefix and installation,
// a MinGW toolchain or sysroot, each chosen by the opened module's kind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/search/SearchFolders.h"
#include "host/ProcessEnvironment.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using namespace testpe;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The optional header's magic and the COFF machine: 0x10B with 0x014C is a 32-bit x86 image, 0x20B
// with 0x8664 a 64-bit x64 one.
const CImageView::Kind kX86{0x10B, 0x014C};
const CImageView::Kind kX64{0x20B, 0x8664};

// Keeps the order of the folders, which is the search order under test, and drops the step and
// phase; tests that care about those look at the Folder itself.
std::vector<std::string> Dirs(const std::vector<CSearchFolders::Folder>& folders) {
    std::vector<std::string> out;
    for (const auto& f : folders) out.push_back(f.m_strDir);
    return out;
}

// Creates missing parents and accepts folders that are already there, so fixtures can name
// overlapping paths in any order.
void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

// A Wine prefix, 64-bit when it has syswow64, and a Wine installation with
// folders of PE modules for both architectures.
struct FakeWine {
    // Both architecture folders are made whatever the prefix, so choosing the wrong one shows up
    // as a wrong path in the result and not as a skipped folder.
    explicit FakeWine(bool is64) {
        MakeDirs(m_dir / "prefix/drive_c/windows/system32");
        if (is64) MakeDirs(m_dir / "prefix/drive_c/windows/syswow64");
        MakeDirs(m_dir / "lib/wine/i386-windows");
        MakeDirs(m_dir / "lib/wine/x86_64-windows");
    }
    // ARCH in an installation path stands for the architecture's folder: for an x86 module
    // lib/wine/ARCH becomes lib/wine/i386-windows/. The second path exists for neither
    // architecture and must be passed over without a warning, unlike a missing --search folder.
    CSearchFolders::Options Options() const {
        CSearchFolders::Options options;
        options.m_optWine = m_dir / "prefix";
        options.m_vecWineInstalls = {m_dir / "lib/wine/ARCH", m_dir / "nowhere/ARCH"};
        return options;
    }
    CTempDir m_dir;
};

TEST(SearchFoldersTest, WineFoldersAreChosenByTheModulesKind) {
    struct Case {
        bool m_b64BitPrefix;
        CImageView::Kind m_kind;
        const char* m_strSystem;
        const char* m_strArch;
    };
    // A 32-bit module's system folder depends on the prefix: syswow64 in a 64-bit prefix, system32
    // in a 32-bit one. The builtin folder follows the module's kind alone.
    for (const Case& c : {Case{true, kX86, "syswow64", "i386-windows"},
                          Case{true, kX64, "system32", "x86_64-windows"},
                          Case{false, kX86, "system32", "i386-windows"}}) {
        SCOPED_TRACE(std::string(c.m_strSystem) + " " + c.m_strArch);
        FakeWine wine(c.m_b64BitPrefix);
        std::vector<std::string> warnings;
        CSearchFolders folders(wine.Options(),
                               [&](const std::string& line) { warnings.push_back(line); });
        const auto found = folders.For(c.m_kind);
        // The loader's order: the system folder, the builtins it stands for,
        // then C:\windows (this prefix has no C:\windows\system), all
        // before the current directory.
        EXPECT_THAT(Dirs(found),
                    ElementsAre(wine.m_dir / "prefix/drive_c/windows/" + c.m_strSystem + "/",
                                wine.m_dir / "lib/wine/" + c.m_strArch + "/",
                                wine.m_dir / "prefix/drive_c/windows/"));
        // Stops the test here if the count is wrong, as the lines below index the three entries.
        ASSERT_EQ(found.size(), 3u);
        // The builtin folder has the same step as the system folder it stands for; only C:\windows
        // is reported as a step of its own.
        EXPECT_EQ(found[0].m_eStep, FoundIn::Wine);
        EXPECT_EQ(found[1].m_eStep, FoundIn::Wine);
        EXPECT_EQ(found[2].m_eStep, FoundIn::WineWindows);
        for (const auto& f : found) EXPECT_EQ(f.m_ePhase, SearchPhase::BeforeCurrentDirectory);
        EXPECT_THAT(folders.BuiltinFolders(c.m_kind),
                    ElementsAre(wine.m_dir / "lib/wine/" + c.m_strArch + "/"));
        EXPECT_TRUE(warnings.empty());
    }
}

TEST(SearchFoldersTest, TheWinePrefixComesFromTheEnvironmentWhenNotGiven) {
    FakeWine wine(false);
    CSearchFolders::Options options = wine.Options();
    options.m_optWine = "";
    options.m_strWinePrefixEnv = wine.m_dir / "prefix";
    // The prefix's system folder leads the list, so the first entry is enough to tell which prefix
    // was taken.
    EXPECT_EQ(CSearchFolders(options, {}).For(kX86).front().m_strDir,
              wine.m_dir / "prefix/drive_c/windows/system32/");

    // Without $WINEPREFIX: ~/.wine.
    MakeDirs(wine.m_dir / "home/.wine/drive_c/windows/system32");
    // The options are reused and the first prefix still exists, so the variable has to be cleared
    // before the home folder can decide.
    options.m_strWinePrefixEnv.clear();
    options.m_strHome = wine.m_dir / "home";
    EXPECT_EQ(CSearchFolders(options, {}).For(kX86).front().m_strDir,
              wine.m_dir / "home/.wine/drive_c/windows/system32/");
}

TEST(SearchFoldersTest, AFolderThatIsNotThereIsSkippedWithOneLine) {
    CTempDir dir;
    MakeDirs(dir / "there");
    CSearchFolders::Options options;
    // The missing folder comes first, which shows that it does not end the list. The folders are
    // given without a closing slash and come back with one.
    options.m_vecSearch = {dir / "gone", dir / "there"};
    std::vector<std::string> warnings;
    CSearchFolders folders(options, [&](const std::string& line) { warnings.push_back(line); });
    EXPECT_THAT(Dirs(folders.For(kX86)), ElementsAre(dir / "there/"));
    EXPECT_THAT(Dirs(folders.For(kX64)), ElementsAre(dir / "there/"));
    // Said once, however often the folders are asked for.
    EXPECT_THAT(warnings,
                ElementsAre("search folder " + dir / "gone/" + " does not exist; skipped"));
}

TEST(SearchFoldersTest, AMingwSysrootGivesItsBinLibAndGccFolders) {
    CTempDir dir;
    MakeDirs(dir / "root/bin");
    // Both targets lie in one sysroot, so the triplet in the path has to decide: i686 for x86,
    // x86_64 for x64. The bin and lib folders are common to both kinds and come before GCC's own.
    MakeDirs(dir / "root/lib/gcc/i686-w64-mingw32/12-win32");
    MakeDirs(dir / "root/lib/gcc/x86_64-w64-mingw32/12-win32");
    CSearchFolders::Options options;
    // A folder's path here is taken as a sysroot; the tests below give a triplet instead, which
    // names a toolchain whose driver is run.
    options.m_optMingw = dir / "root";
    CSearchFolders folders(options, {});
    EXPECT_THAT(Dirs(folders.For(kX86)),
                ElementsAre(dir / "root/bin/", dir / "root/lib/",
                            dir / "root/lib/gcc/i686-w64-mingw32/12-win32/"));
    EXPECT_THAT(Dirs(folders.For(kX64)),
                ElementsAre(dir / "root/bin/", dir / "root/lib/",
                            dir / "root/lib/gcc/x86_64-w64-mingw32/12-win32/"));
}

// The installed cross compilers tell where their run-time DLLs are.
TEST(SearchFoldersTest, TheInstalledMingwToolchainsGiveTheirRuntimeFolders) {
    struct Case {
        CImageView::Kind m_kind;
        const char* m_strDll;
    };
    // The libgcc DLL is named after its exception model, dw2 for the 32-bit target and seh for the
    // 64-bit one, so finding that file shows the folder belongs to the right target. The test
    // needs both cross toolchains installed on the machine.
    for (const Case& c : {Case{kX86, "libgcc_s_dw2-1.dll"}, Case{kX64, "libgcc_s_seh-1.dll"}}) {
        SCOPED_TRACE(c.m_strDll);
        CSearchFolders::Options options;
        CProcessEnvironment::ReadInto(options);  // the drivers on $PATH, and their runner
        options.m_optMingw = "";
        std::vector<std::string> warnings;
        CSearchFolders folders(options, [&](const std::string& line) { warnings.push_back(line); });
        const auto found = folders.For(c.m_kind);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty vector.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        // The two DLLs may lie in different folders, so each is looked for over the whole list and
        // the results are combined at the end.
        bool runtime = false, libstdcxx = false;
        for (const auto& f : found) {
            EXPECT_EQ(f.m_eStep, FoundIn::MinGW);
            runtime = runtime || std::filesystem::exists(f.m_strDir + c.m_strDll);
            libstdcxx = libstdcxx || std::filesystem::exists(f.m_strDir + "libstdc++-6.dll");
        }
        EXPECT_TRUE(runtime && libstdcxx);
    }
    // A toolchain that is not installed: one line, no folders.
    CSearchFolders::Options options;
    CProcessEnvironment::ReadInto(options);
    // The driver's name is the triplet with "-gcc" added, and the warning names the program that
    // could not be run.
    options.m_optMingw = "sparc-w64-mingw32";
    std::vector<std::string> warnings;
    CSearchFolders folders(options, [&](const std::string& line) { warnings.push_back(line); });
    EXPECT_TRUE(folders.For(kX86).empty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("sparc-w64-mingw32-gcc could not be run"));
}

// A compiler driver that hangs, floods its output or leaves a child holding
// the pipe is stopped, its whole process group with it, and said so in one line.
TEST(SearchFoldersTest, ACompilerDriverThatMisbehavesIsStopped) {
    CTempDir dir;
    const std::string pidFile = dir / "child.pid";
    struct Case {
        const char* m_strTriplet;
        std::string m_strScript;
        const char* m_strWarning;
    };
    // Each script stands in for a compiler driver and breaks one rule. The first is stopped by the
    // time limit, so this test takes at least about five seconds. The third prints a usable
    // answer, and its warning is therefore about the folder it names, not about the driver.
    const Case cases[] = {
        {"hang-w64-mingw32", "sleep 100\n", "did not finish within 5 seconds; stopped"},
        {"flood-w64-mingw32", "yes x\n", "printed more than 64 KiB; stopped"},
        // The driver ends at once; a child of it keeps the pipe open.
        {"child-w64-mingw32", "sleep 100 &\necho $! > " + pidFile + "\necho /nowhere/libgcc.a\n",
         "/nowhere/ does not exist; skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_strTriplet);
        const std::string driver = dir / (std::string(c.m_strTriplet) + "-gcc");
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is made executable and run.
        std::ofstream(driver) << "#!/bin/sh\n" << c.m_strScript;
        std::filesystem::permissions(driver, std::filesystem::perms::owner_all);
    }
    // The temporary folder comes first so that the scripts are found by name; the system folders
    // stay because the scripts call sleep and yes. It must be set before ReadInto, which takes the
    // drivers from $PATH.
    const CScopedEnv path("PATH", dir.Path() + ":/usr/bin:/bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_strTriplet);
        CSearchFolders::Options options;
        CProcessEnvironment::ReadInto(options);
        options.m_optMingw = c.m_strTriplet;
        std::vector<std::string> warnings;
        CSearchFolders folders(options, [&](const std::string& line) { warnings.push_back(line); });
        EXPECT_TRUE(folders.For(kX64).empty());
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_THAT(warnings[0], HasSubstr(c.m_strWarning));
    }
    // The child that held the pipe was ended with its group.
    std::ifstream in(pidFile);
    pid_t child = 0;
    // Without this stop a script that wrote no number would leave child at 0, /proc/0/stat would
    // not open, and the loop below would take that for an ended process.
    ASSERT_TRUE(in >> child);
    bool gone = false;
    // Waits up to 200 times 10 ms, two seconds in all, since a signalled process does not vanish
    // at once.
    for (int i = 0; i < 200 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, comm, state;
        // The third field of the stat file is the process state. A file that cannot be read means
        // the process is gone; Z means it has ended but has not been reaped, which is left to
        // whichever process adopted it after the driver exited.
        gone = !(stat >> pid >> comm >> state) || state == "Z";
        if (!gone) ::usleep(10000);
    }
    EXPECT_TRUE(gone);
}

// What a compiler driver prints names the folders: absolute ones only, each
// folder of the target twice (its bin and lib), GCC's own with its thread model.
TEST(SearchFoldersTest, ADriversOutputGivesAbsoluteFoldersOnly) {
    // The folder of libgcc.a comes first and its repeat in the libraries list is dropped. The
    // entry starting with "usr/" is relative and is left out; /usr/x86_64-w64-mingw32/lib/ gives
    // the target's bin and lib; /other/lib/, which does not name the target, gives nothing. The
    // variant is what follows the version in "12-posix".
    const auto found = CSearchFolders::ParseDriverOutput(
        "/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc.a",
        "install: /x/\nlibraries: =/usr/lib/gcc/x86_64-w64-mingw32/12-posix/:"
        "usr/x86_64-w64-mingw32/lib/:/usr/x86_64-w64-mingw32/lib/:/other/lib/\n",
        "x86_64-w64-mingw32");
    EXPECT_THAT(found.m_vecDirs,
                ElementsAre("/usr/lib/gcc/x86_64-w64-mingw32/12-posix/",
                            "/usr/x86_64-w64-mingw32/bin", "/usr/x86_64-w64-mingw32/lib"));
    EXPECT_EQ(found.m_strVariant, "posix");
    // GCC prints the bare file name back when it does not find the file, so such an answer must
    // name no folder.
    EXPECT_TRUE(CSearchFolders::ParseDriverOutput("libgcc.a", "", "x").m_vecDirs.empty());
}

TEST(SearchFoldersTest, TheOptionsAreTakenOutOfTheArguments) {
    std::vector<std::string> args{"--list",        "--wine", "app.exe",
                                  "--search",      "rel",    "--mingw=x86_64-w64-mingw32",
                                  "--search=/abs", "--",     "--wine"};
    CSearchFolders::Options options;
    std::string error;
    // The arguments are edited in place: what belongs to the search is removed, and the rest keeps
    // its order. --search takes its value from the next argument or after "=", while --wine leaves
    // the next argument alone.
    ASSERT_TRUE(CProcessEnvironment::TakeSearchArguments(args, options, error));
    // "--wine app.exe": the default prefix, and the module; after "--" nothing is taken.
    EXPECT_THAT(args, ElementsAre("--list", "app.exe", "--", "--wine"));
    EXPECT_EQ(options.m_optWine, "");
    EXPECT_EQ(options.m_optMingw, "x86_64-w64-mingw32");
    ASSERT_EQ(options.m_vecSearch.size(), 2u);
    // A relative folder is made absolute against the current directory when the arguments are
    // taken.
    EXPECT_EQ(options.m_vecSearch[0], (std::filesystem::current_path() / "rel").string());
    EXPECT_EQ(options.m_vecSearch[1], "/abs");

    // With no argument left to serve as the folder, the call returns false and puts the reason in
    // error.
    std::vector<std::string> bad{"--search"};
    EXPECT_FALSE(CProcessEnvironment::TakeSearchArguments(bad, options, error));
    EXPECT_EQ(error, "--search needs a folder");
}

// The added folders come after "Path": nothing found today is found elsewhere;
// each module records the step that found it.
TEST(SearchFoldersTest, AddedFoldersComeAfterPathAndEachModuleSaysWhereItWasFound) {
    CTempDir dir;
    MakeDirs(dir / "app");
    MakeDirs(dir / "path");
    MakeDirs(dir / "extra");
    // Each import tests one place: a.dll lies beside the program, b.dll both on Path and in the
    // added folder, and c.dll only in the added folder. b.dll is the one that shows the order.
    WriteFile(dir / "app/app.exe", CPeBuilder::Module("app.exe", {"a.dll", "b.dll", "c.dll"}, {}));
    WriteFile(dir / "app/a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
    WriteFile(dir / "path/b.dll", CPeBuilder::SimpleDll("b.dll", {"F"}));
    WriteFile(dir / "extra/b.dll", CPeBuilder::SimpleDll("b.dll", {"F"}));
    WriteFile(dir / "extra/c.dll", CPeBuilder::SimpleDll("c.dll", {"F"}));
    CSearchPath searchPath;
    searchPath.m_vecPathDirs = {dir / "path/"};
    CSearchFolders::Options options;
    options.m_vecSearch = {dir / "extra"};
    // The analyzer and the graph builder below are given the same search path, so both work with
    // this one set of added folders.
    searchPath.m_pExtra = std::make_shared<CSearchFolders>(options, nullptr);

    CDependencyAnalyzer analyzer(searchPath);
    analyzer.Analyze(dir / "app/app.exe");
    const auto& modules = analyzer.GetModules();
    EXPECT_EQ(modules.at("A.DLL").m_optFoundIn, FoundIn::ModuleFolder);
    EXPECT_EQ(modules.at("B.DLL").m_strPath, dir / "path/b.dll");
    EXPECT_EQ(modules.at("B.DLL").m_optFoundIn, FoundIn::Path);
    EXPECT_EQ(modules.at("C.DLL").m_strPath, dir / "extra/c.dll");
    EXPECT_EQ(modules.at("C.DLL").m_optFoundIn, FoundIn::SearchFolder);
    // The program was opened by its path and not searched for, so no step is recorded for it.
    EXPECT_EQ(modules.at("APP.EXE").m_optFoundIn, std::nullopt);

    CModuleGraphBuilder graphBuilder(searchPath);
    const CModuleGraph graph = graphBuilder.Build(dir / "app/app.exe");
    // The graph must record the same step for C.DLL as the analyzer did.
    EXPECT_EQ(graph.Modules()[*graph.Find("C.DLL")].m_info.m_optFoundIn, FoundIn::SearchFolder);
    EXPECT_EQ(graph.Modules()[0].m_info.m_optFoundIn, std::nullopt);
}

// An API set name with no file is resolved by Windows: its own status, its
// imports not checked. A file of that name (Wine ships such stubs) is a DLL.
TEST(SearchFoldersTest, AnApiSetNameIsNotMissingUnlessAFileOfThatNameIs) {
    CTempDir dir;
    const std::string apiSet = "api-ms-win-crt-runtime-l1-1-0.dll";
    WriteFile(dir / "app.exe", CPeBuilder::Module("app.exe", {apiSet, "ext-ms-win-x.dll"}, {}));
    // The order of the values matters: the file written in the second pass stays, so the pass
    // without it has to run first.
    for (bool withFile : {false, true}) {
        SCOPED_TRACE(withFile);
        // The file exports G while the program imports F. The resulting "function missing" status
        // shows that the file was really read and checked; without a file the import is not
        // marked.
        if (withFile) WriteFile(dir / apiSet, CPeBuilder::SimpleDll(apiSet, {"G"}));
        CDependencyAnalyzer analyzer(CSearchPath{});
        analyzer.Analyze(dir / "app.exe");
        const ModuleInfo& info = analyzer.GetModules().at(CDependencyAnalyzer::ModuleKey(apiSet));
        EXPECT_EQ(GetModuleStatus(info), withFile ? kStatusFunctionMissing : kStatusApiSet);
        EXPECT_EQ(info.m_arrImports.front().m_bMissing, withFile);
        // No file is ever written for this second name, so it keeps the API set status in both
        // passes.
        EXPECT_EQ(GetModuleStatus(analyzer.GetModules().at("EXT-MS-WIN-X.DLL")), kStatusApiSet);

        CModuleGraphBuilder graphBuilder(CSearchPath{});
        const CModuleGraph graph = graphBuilder.Build(dir / "app.exe");
        EXPECT_EQ(graph.EdgeStatus(graph.Modules()[0].m_vecEdges[0]),
                  withFile ? kStatusFunctionMissing : kStatusApiSet);
    }
    // The prefix is recognised in any letter case, and a name that merely starts in a similar way,
    // such as api-ms.dll, is not enough.
    EXPECT_TRUE(CModuleLocator::IsApiSetName("API-MS-WIN-core-file-l1-1-0.dll"));
    EXPECT_FALSE(CModuleLocator::IsApiSetName("api-ms.dll"));
    EXPECT_FALSE(CModuleLocator::IsApiSetName("kernel32.dll"));
}

}  // namespace

TEST(SearchFoldersTest, WineLoadOrdersAreReadFromTheOverridesAsWineReadsThem) {
    struct Case {
        const char* m_szValue;
        WineLoadOrder m_eOrder;
    };
    // Full words and single letters mean the same, and spaces and letter case are ignored. The
    // order of the two words matters, and one word alone leaves no fallback to the other.
    for (const Case& c :
         {Case{"native,builtin", WineLoadOrder::NativeFirst},
          Case{"n,b", WineLoadOrder::NativeFirst}, Case{"b,n", WineLoadOrder::BuiltinFirst},
          Case{"builtin", WineLoadOrder::BuiltinOnly}, Case{"n", WineLoadOrder::NativeOnly},
          Case{"", WineLoadOrder::Disabled}, Case{" N , B", WineLoadOrder::NativeFirst}})
        EXPECT_EQ(CSearchFolders::ParseLoadOrder(c.m_szValue), c.m_eOrder) << c.m_szValue;

    // The prefix's DllOverrides key, then WINEDLLOVERRIDES over it.
    FakeWine wine(true);
    // Backslashes are doubled once for C++ and once more for the registry file, where a key's
    // separator is itself written as two. The value name with a leading asterisk must still match
    // COMCTL32.DLL, and the dciman32 value lies under another key to show where the section ends.
    std::ofstream(wine.m_dir / "prefix/user.reg")
        << "WINE REGISTRY Version 2\n\n[Software\\\\Wine\\\\DllOverrides] 1\n#time=1\n"
           "\"*comctl32\"=\"native,builtin\"\n\"ole32\"=\"builtin\"\n\"version\"=\"native\"\n\n"
           "[Software\\\\Wine\\\\Other] 1\n\"dciman32\"=\"native\"\n";
    CSearchFolders::Options options = wine.Options();
    // Entries are separated by semicolons, and one entry may list several names before its "=":
    // version and Foo.dll both get "b". The .dll ending is optional, and bar, with nothing after
    // the "=", is disabled.
    options.m_strWineDllOverridesEnv = "version,Foo.dll=b;bar=";
    CSearchFolders folders(options, {});
    EXPECT_EQ(folders.LoadOrder("COMCTL32.DLL"), WineLoadOrder::NativeFirst);
    EXPECT_EQ(folders.LoadOrder("ole32.dll"), WineLoadOrder::BuiltinOnly);
    EXPECT_EQ(folders.LoadOrder("version.dll"), WineLoadOrder::BuiltinOnly);  // the variable wins
    EXPECT_EQ(folders.LoadOrder("foo.dll"), WineLoadOrder::BuiltinOnly);
    EXPECT_EQ(folders.LoadOrder("bar.dll"), WineLoadOrder::Disabled);
    EXPECT_EQ(folders.LoadOrder("dciman32.dll"), WineLoadOrder::Default);  // another key
}

TEST(SearchFoldersTest, ThePrefixsOwnPathIsSearchedAfterTheCurrentDirectory) {
    FakeWine wine(true);
    // The first Wine test has no such folder; here it exists and takes its place between the
    // builtins and C:\windows.
    MakeDirs(wine.m_dir / "prefix/drive_c/windows/system");
    // Spelled differently from the registry's C:\TOOLS\bin on purpose; the path returned must have
    // the spelling on disk.
    MakeDirs(wine.m_dir / "prefix/drive_c/Tools/Bin");
    MakeDirs(wine.m_dir / "prefix/drive_c/windows/system32/wbem");
    MakeDirs(wine.m_dir / "prefix/drive_c/windows/syswow64/wbem");
    // Of the five entries only the first two survive: %SystemRoot% becomes C:\windows, and
    // C:\TOOLS\bin is found in another case. The unknown variable, the folder that does not exist
    // and the drive the prefix lacks are dropped.
    std::ofstream(wine.m_dir / "prefix/system.reg")
        << "WINE REGISTRY Version 2\n\n"
           "[System\\\\CurrentControlSet\\\\Control\\\\Session Manager\\\\Environment] 1\n"
           "\"PATH\"=str(2):\"%SystemRoot%\\\\system32\\\\wbem;C:\\\\TOOLS\\\\bin;%NOWHERE%\\\\x;"
           "C:\\\\missing;D:\\\\no-such-drive\"\n";
    CSearchFolders folders(wine.Options(), {});
    for (const auto& [kind, wbem] : {std::pair{kX64, "system32"}, std::pair{kX86, "syswow64"}}) {
        SCOPED_TRACE(wbem);
        std::vector<std::string> before, path;
        // Splits the list by phase while keeping the order within each part, so the prefix's PATH
        // folders can be checked apart from the system folders.
        for (const auto& f : folders.For(kind))
            (f.m_ePhase == SearchPhase::BeforePath ? path : before).push_back(f.m_strDir);
        // A 32-bit program's system32 is syswow64; each part in any letter case.
        EXPECT_THAT(path, ElementsAre(wine.m_dir / "prefix/drive_c/windows/" + wbem + "/wbem/",
                                      wine.m_dir / "prefix/drive_c/Tools/Bin/"));
        EXPECT_THAT(before, ElementsAre(wine.m_dir / "prefix/drive_c/windows/" + wbem + "/",
                                        wine.m_dir / "lib/wine/" +
                                            (std::string(wbem) == "system32" ? "x86_64" : "i386") +
                                            "-windows/",
                                        wine.m_dir / "prefix/drive_c/windows/system/",
                                        wine.m_dir / "prefix/drive_c/windows/"));
    }
}

TEST(SearchFoldersTest, ADllWineShipsIsWinesOwnUnlessAnOverridePutsNativeFirst) {
    struct Case {
        const char* m_szOverrides;  // WINEDLLOVERRIDES
        const char* m_szFound;      // under the fake's folder; empty: not loaded
        FoundIn m_eStep;
        const char* m_szWhy;          // the note (or reason) it begins with
        const char* m_szOwnWhy = "";  // why own.dll, which Wine does not ship, does not load
    };
    // With no override, or with the builtin first, the copy in the prefix's system folder wins
    // over the one beside the program; native first turns this round. The last two rows override
    // own.dll instead, so ole32.dll must behave there as it does with no override.
    const Case cases[] = {
        {"", "prefix/drive_c/windows/system32/ole32.dll", FoundIn::Wine, "the copy in "},
        {"ole32=b,n", "prefix/drive_c/windows/system32/ole32.dll", FoundIn::Wine, "the copy in "},
        {"ole32=n,b", "app/ole32.dll", FoundIn::ModuleFolder, ""},
        {"OLE32.DLL=native", "app/ole32.dll", FoundIn::ModuleFolder, ""},
        {"ole32=", "", FoundIn::Wine, "not loaded: a Wine DLL override disables ole32.dll"},
        // "b" alone is the builtin or nothing; "b,n" falls back to the search.
        {"own=b", "prefix/drive_c/windows/system32/ole32.dll", FoundIn::Wine, "the copy in ",
         "not loaded: a Wine DLL override loads only Wine's builtin own.dll (\"b\"), and Wine "
         "has no builtin of that name"},
        {"own=b,n", "prefix/drive_c/windows/system32/ole32.dll", FoundIn::Wine, "the copy in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szOverrides);
        // A new fake for each case, so no file or setting carries over from the one before.
        FakeWine wine(true);
        MakeDirs(wine.m_dir / "app");
        // The file in lib/wine is what makes ole32.dll a DLL that Wine ships. The system folder is
        // searched before the builtins, so the path expected in the table is the prefix's copy.
        // All images are 64-bit, to go with system32 and x86_64-windows.
        for (const char* at : {"lib/wine/x86_64-windows/ole32.dll",
                               "prefix/drive_c/windows/system32/ole32.dll", "app/ole32.dll"})
            WriteFile(wine.m_dir / at, CPeBuilder::SimpleDll("ole32.dll", {"F"}, true));
        // A name Wine does not ship is searched as before: the program's own.
        WriteFile(wine.m_dir / "app/own.dll", CPeBuilder::SimpleDll("own.dll", {"F"}, true));
        WriteFile(wine.m_dir / "app/app.exe",
                  CPeBuilder::Module("app.exe", {"ole32.dll", "own.dll"}, {}, true));
        CSearchFolders::Options options = wine.Options();
        options.m_strWineDllOverridesEnv = c.m_szOverrides;
        CSearchPath searchPath;
        searchPath.m_pExtra = std::make_shared<CSearchFolders>(options, nullptr);
        CDependencyAnalyzer analyzer(searchPath);
        analyzer.Analyze(wine.m_dir / "app/app.exe");
        const ModuleInfo& ole32 = analyzer.GetModules().at("OLE32.DLL");
        const ModuleInfo& own = analyzer.GetModules().at("OWN.DLL");
        if (*c.m_szOwnWhy) {
            EXPECT_EQ(GetModuleStatus(own), kStatusNotLoadable);
            EXPECT_EQ(own.m_strReason, c.m_szOwnWhy);
        } else {
            EXPECT_EQ(own.m_strPath, wine.m_dir / "app/own.dll");
            EXPECT_EQ(own.m_strNote, "");
        }
        if (*c.m_szFound) {
            EXPECT_EQ(ole32.m_strPath, wine.m_dir / c.m_szFound);
            EXPECT_EQ(ole32.m_optFoundIn, c.m_eStep);
            // rfind with position 0 can match only at the start, so this checks how the note
            // begins; the rest of it holds paths that differ from run to run.
            EXPECT_EQ(ole32.m_strNote.rfind(c.m_szWhy, 0), 0u) << ole32.m_strNote;
            if (*c.m_szWhy) {
                // When Wine's copy is preferred, the note must also name the program's copy that
                // was passed over.
                EXPECT_NE(ole32.m_strNote.find(wine.m_dir / "app/ole32.dll"), std::string::npos);
            }
        } else {
            // A disabled DLL counts as not loadable although copies of it exist, and the reason
            // names the override.
            EXPECT_EQ(GetModuleStatus(ole32), kStatusNotLoadable);
            EXPECT_EQ(ole32.m_strReason, c.m_szWhy);
        }
    }
}
