// The verdicts a user ships on: which MinGW thread model a program gets,
// what --ship lists, and where a program given without a folder is searched
// from when a Windows system is searched.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/support/CliRun.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/SxsFixture.h"
#include "tests/support/TempDir.h"

using namespace testpe;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kFixtures = ORNAVUE_FIXTURE_DIR;

// The names --ship --json lists, and where each was found.
std::map<std::string, std::string> Shipped(const std::string& args) {
    const CliRun run = Cli("--ship --json " + args);
    std::map<std::string, std::string> shipped;
    const auto doc = nlohmann::json::parse(run.m_strOut);
    for (const auto& item : doc["ship"])
        shipped[item["name"].get<std::string>()] = item["path"].get<std::string>();
    return shipped;
}

// A Wine prefix whose system32 holds a user32.dll that imports zlib1.dll,
// as Debian's Wine 8 builds it, and that zlib1.dll (no Windows DLL).
struct PrefixWithZlib {
    PrefixWithZlib() {
        const std::string system = m_dir / "drive_c/windows/system32/";
        std::filesystem::create_directories(system);
        WriteFile(system + "user32.dll",
                  CPeBuilder()
                      .Set64Bit()
                      .AddImport({"zlib1.dll", {{"inflate", 0, 0}}})
                      .SetExports({"user32.dll", 1, {{0x1000, std::nullopt}}, {{"MessageBoxA", 0}}})
                      .Build());
        WriteFile(system + "zlib1.dll", CPeBuilder::SimpleDll("zlib1.dll", {"inflate"}, true));
    }
    CTempDir m_dir;
};

}  // namespace

// What Wine's own modules import is Wine's: a program that imports only
// user32 ships nothing; one that imports zlib1 itself ships it.
TEST(ShipVerdictTest, ShipsWhatTheProgramReachesNotWhatTheSystemImports) {
    PrefixWithZlib wine;
    CTempDir dir;
    WriteFile(dir / "gui.exe",
              CPeBuilder().Set64Bit().AddImport({"user32.dll", {{"MessageBoxA", 0, 0}}}).Build());
    WriteFile(dir / "zapp.exe", CPeBuilder()
                                    .Set64Bit()
                                    .AddImport({"user32.dll", {{"MessageBoxA", 0, 0}}})
                                    .AddImport({"zlib1.dll", {{"inflate", 0, 0}}})
                                    .Build());
    const std::string prefix = "--wine=" + Quote(wine.m_dir.Path()) + " ";
    const CliRun gui = Cli("--ship " + prefix + Quote(dir / "gui.exe"));
    EXPECT_EQ(gui.m_nExit, 0);
    EXPECT_EQ(gui.m_strOut, "");
    EXPECT_TRUE(Shipped(prefix + Quote(dir / "gui.exe")).empty());
    // With --copy-to, nothing is copied either.
    const CliRun copied =
        Cli("--ship --copy-to " + Quote(dir / "out") + " " + prefix + Quote(dir / "gui.exe"));
    EXPECT_EQ(copied.m_nExit, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "out/zlib1.dll"));

    const auto shipped = Shipped(prefix + Quote(dir / "zapp.exe"));
    EXPECT_EQ(shipped.size(), 1u);
    EXPECT_EQ(shipped.count("zlib1.dll"), 1u);
}

// A Wine override "b" for a DLL that Wine has no builtin of: the loader loads
// nothing, whatever the program's folder holds; the verdict says so.
TEST(ShipVerdictTest, AnOverrideToABuiltinWineLacksLeavesTheDllMissing) {
    PrefixWithZlib wine;
    CTempDir dir;
    WriteFile(dir / "app.exe",
              CPeBuilder().Set64Bit().AddImport({"own.dll", {{"F", 0, 0}}}).Build());
    WriteFile(dir / "own.dll", CPeBuilder::SimpleDll("own.dll", {"F"}, true));
    const std::string args =
        "--missing --wine=" + Quote(wine.m_dir.Path()) + " " + Quote(dir / "app.exe");
    EXPECT_EQ(Cli(args).m_nExit, 0);
    const CliRun refused = Cli(args, "WINEDLLOVERRIDES=own=b ");
    EXPECT_EQ(refused.m_nExit, 1);
    EXPECT_THAT(refused.m_strOut,
                HasSubstr("APP.EXE -> OWN.DLL  [3] file not found (not loaded: a Wine DLL "
                          "override loads only Wine's builtin own.dll"));
    // --ship --copy-to says why too.
    CTempDir out;
    const CliRun copied =
        Cli("--ship --copy-to " + Quote(out.Path()) + " --wine=" + Quote(wine.m_dir.Path()) + " " +
                Quote(dir / "app.exe"),
            "WINEDLLOVERRIDES=own=b ");
    EXPECT_EQ(copied.m_nExit, 1);
    EXPECT_THAT(copied.m_strOut, HasSubstr("missing own.dll (not loaded: a Wine DLL override"));
    EXPECT_EQ(Cli(args, "WINEDLLOVERRIDES='own=b,n' ").m_nExit, 0);
}

// ornavue-cli --wine app.exe, run in the program's folder: that folder is
// the program's, searched first, as the loader does; without a Windows
// system the search keeps its order (the current directory first).
TEST(ShipVerdictTest, AProgramGivenWithoutAFolderIsSearchedFromTheCurrentDirectory) {
    CTempDir prefix, dir;
    const std::string system = prefix / "drive_c/windows/system32/";
    std::filesystem::create_directories(system);
    WriteFile(system + "alpha.dll", CPeBuilder::SimpleDll("alpha.dll", {"F"}, true));
    WriteFile(dir / "alpha.dll", CPeBuilder::SimpleDll("alpha.dll", {"F"}, true));
    WriteFile(dir / "app.exe",
              CPeBuilder().Set64Bit().AddImport({"alpha.dll", {{"F", 0, 0}}}).Build());
    const std::string here = "cd " + Quote(dir.Path()) + " && ";
    const struct {
        std::string m_strArgs;
        std::string m_strLine;
    } cases[] = {
        {"--list --wine=" + Quote(prefix.Path()) + " app.exe",
         "alpha.dll => " + dir / "alpha.dll  (module folder)\n"},
        {"--list --wine=" + Quote(prefix.Path()) + " ./app.exe",
         "alpha.dll => ./alpha.dll  (module folder)\n"},
        {"--list --wine=" + Quote(prefix.Path()) + " " + Quote(dir / "app.exe"),
         "alpha.dll => " + dir / "alpha.dll  (module folder)\n"},
        {"--list app.exe", "alpha.dll => " + dir / "alpha.dll  (current directory)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_strArgs);
        const CliRun run = Cli(c.m_strArgs, here);
        EXPECT_THAT(run.m_strOut, HasSubstr(c.m_strLine));
        EXPECT_THAT(run.m_strOut, Not(HasSubstr(system)));
    }
}

namespace {

// app.exe's manifest (beside it) depends on name with a public key token:
// a shared assembly, which only a Windows system's WinSxS store holds.
void WriteSharedAssemblyProgram(const std::string& folder, const std::string& name) {
    WriteFile(folder + "app.exe", CPeBuilder().Build());
    std::ofstream(folder + "app.exe.manifest")
        << "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
           "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" name=\""
        << name
        << "\" version=\"6.0.0.0\" processorArchitecture=\"*\" "
           "publicKeyToken=\"6595b64144ccf1df\"/></dependentAssembly></dependency></assembly>";
}

}  // namespace

// Each dependent assembly of a manifest gets its line in --list and, when the
// loader would not find it, in --missing (Windows does not start the
// program then); one no store was searched for is not checked.
TEST(ShipVerdictTest, SideBySideAssembliesAreListedAndMissingOnesCount) {
    CTempDir dir, prefix;
    WritePrivateAssemblyProgram(dir.Path(), {"Other"}, {"OrnaValue"});
    const std::string app = Quote(dir / "app.exe");
    const CliRun list = Cli("--list " + app);
    EXPECT_EQ(list.m_nExit, 0);
    EXPECT_EQ(list.m_strOut, "Ornavue.Private 1.0.0.0 (side-by-side) => " +
                                 dir / "Ornavue.Private/\n" + "orna.dll => " +
                                 dir / "Ornavue.Private/orna.dll  (side-by-side assembly)\n");
    auto doc = nlohmann::json::parse(Cli("--list --json " + app).m_strOut);
    EXPECT_EQ(doc["modules"]["APP.EXE"]["assemblies"][0]["status"], "found");

    // A private assembly that is not there: missing, whatever is searched.
    std::filesystem::remove_all(dir / "Ornavue.Private");
    const CliRun gone = Cli("--missing " + app);
    EXPECT_EQ(gone.m_nExit, 1);
    EXPECT_THAT(gone.m_strOut, HasSubstr("APP.EXE -> Ornavue.Private 1.0.0.0 (side-by-side)  [3] "
                                         "file not found (not found in the application folder)\n"));

    // A shared one: not checked without a store, missing from a store without it.
    CTempDir shared;
    WriteSharedAssemblyProgram(shared.Path(), "Ornavue.Shared");
    const std::string sharedApp = Quote(shared / "app.exe");
    const CliRun unchecked = Cli("--list " + sharedApp);
    EXPECT_EQ(unchecked.m_nExit, 0);
    EXPECT_EQ(unchecked.m_strOut,
              "Ornavue.Shared 6.0.0.0 (side-by-side) => not checked: no "
              "WinSxS store searched\n");
    EXPECT_EQ(Cli("--missing " + sharedApp).m_strOut, "");
    std::filesystem::create_directories(prefix / "drive_c/windows/winsxs/manifests");
    // A store of another assembly: searched, without this one.
    std::ofstream(prefix /
                  "drive_c/windows/winsxs/manifests/"
                  "x86_ornavue.other_6595b64144ccf1df_1.0.0.0_none_deadbeef.manifest")
        << "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"/>";
    std::filesystem::create_directories(prefix / "drive_c/windows/system32");
    const std::string wine = "--wine=" + Quote(prefix.Path()) + " ";
    const std::string why = "not found in the WinSxS store of " +
                            prefix.Path().substr(0, prefix.Path().size() - 1) +
                            " or the application folder";
    const CliRun missing = Cli("--missing " + wine + sharedApp);
    EXPECT_EQ(missing.m_nExit, 1);
    EXPECT_THAT(missing.m_strOut,
                HasSubstr("APP.EXE -> Ornavue.Shared 6.0.0.0 (side-by-side)  [3] file not found (" +
                          why + ")\n"));
    doc = nlohmann::json::parse(Cli("--missing --json " + wine + sharedApp).m_strOut);
    ASSERT_FALSE(doc["missing"].empty());
    EXPECT_EQ(doc["missing"][0]["supplier"], "Ornavue.Shared 6.0.0.0");
    EXPECT_EQ(doc["missing"][0]["kind"], "sxs");
    EXPECT_EQ(doc["missing"][0]["reason"], why);
    EXPECT_EQ(Cli("--list " + wine + sharedApp).m_nExit, 1);
    // The tree says why it exits 1, after the modules.
    const CliRun tree = Cli("--recursive " + wine + sharedApp);
    EXPECT_EQ(tree.m_nExit, 1);
    EXPECT_THAT(tree.m_strOut,
                HasSubstr("\nAPP.EXE -> Ornavue.Shared 6.0.0.0 (side-by-side)  [3]"));
    const CliRun ship = Cli("--ship " + wine + sharedApp);
    EXPECT_EQ(ship.m_nExit, 1);
    EXPECT_THAT(ship.m_strOut, HasSubstr("Ornavue.Shared 6.0.0.0 (side-by-side) => " + why + "\n"));
}

// A private assembly beside the program travels with it: --ship lists it
// with its manifest, and --copy-to copies its folder.
TEST(ShipVerdictTest, APrivateAssemblyIsShippedAsItsFolder) {
    CTempDir dir, out;
    WritePrivateAssemblyProgram(dir.Path(), {"Other"}, {"OrnaValue"});
    const std::string app = Quote(dir / "app.exe");
    const CliRun ship = Cli("--ship " + app);
    EXPECT_EQ(ship.m_nExit, 0);
    EXPECT_EQ(ship.m_strOut, "Ornavue.Private 1.0.0.0 (side-by-side) => " +
                                 dir /
                                     "Ornavue.Private/  (private assembly: "
                                     "Ornavue.Private.manifest, orna.dll)\n");
    const auto doc = nlohmann::json::parse(Cli("--ship --json " + app).m_strOut);
    EXPECT_EQ(doc["assemblies"][0]["to"], "Ornavue.Private/");
    EXPECT_EQ(doc["assemblies"][0]["files"].size(), 2u);
    const CliRun copied = Cli("--ship --copy-to " + Quote(out.Path()) + " " + app);
    EXPECT_EQ(copied.m_nExit, 0) << copied.m_strOut;
    EXPECT_EQ(ReadFile(out / "Ornavue.Private/orna.dll"),
              ReadFile(dir / "Ornavue.Private/orna.dll"));
    EXPECT_TRUE(std::filesystem::exists(out / "Ornavue.Private/Ornavue.Private.manifest"));
    // The orna.dll beside the program is not the one loaded: not shipped.
    EXPECT_FALSE(std::filesystem::exists(out / "orna.dll"));
}

// A .NET program under Wine needs Wine Mono: a prefix without it (and no
// Wine Mono beside Wine) does not start it.
TEST(ShipVerdictTest, ANetProgramUnderWineNeedsWineMono) {
    CTempDir prefix;
    std::filesystem::create_directories(prefix / "drive_c/windows/system32");
    const std::string app = Quote(kFixtures + "managed/managedapp.exe");
    if (!std::filesystem::exists(kFixtures + "managed/managedapp.exe"))
        GTEST_SKIP() << "mcs is not installed";
    const std::string wine = "--wine=" + Quote(prefix.Path()) + " ";
    const bool systemMono = std::system(
                                "ls -d /usr/share/wine/mono/wine-mono-* "
                                "/usr/local/share/wine/mono/wine-mono-* "
                                "/opt/wine*/share/wine/mono/wine-mono-* >/dev/null 2>&1") == 0;
    if (systemMono) GTEST_SKIP() << "a Wine Mono is installed beside Wine";
    const CliRun missing = Cli("--missing " + wine + app);
    EXPECT_EQ(missing.m_nExit, 1);
    EXPECT_THAT(missing.m_strOut,
                HasSubstr("MANAGEDAPP.EXE -> .NET run time  [3] file not found (Wine Mono, the "
                          ".NET run time of Wine, is not installed in the Wine prefix " +
                          prefix.Path()));
    EXPECT_EQ(Cli(wine + app).m_nExit, 1);
    EXPECT_EQ(Cli("--ship " + wine + app).m_nExit, 1);
    // Installed in the prefix: found there, and nothing else is said of it.
    std::filesystem::create_directories(prefix / "drive_c/windows/mono/mono-2.0");
    const CliRun list = Cli("--list " + wine + app);
    EXPECT_THAT(list.m_strOut, HasSubstr(".NET run time => " +
                                         prefix / "drive_c/windows/mono/mono-2.0/  (Wine Mono)\n"));
    EXPECT_EQ(Cli("--missing " + wine + app).m_strOut, "");
    // Without Wine, no run time is asked for.
    EXPECT_THAT(Cli("--list " + app).m_strOut, Not(HasSubstr(".NET run time")));
}

// Each redistributable --ship asks to install also names the winetricks verb
// that installs it into a Wine prefix (none where there is none).
TEST(ShipVerdictTest, RedistributablesNameTheirWinetricksVerb) {
    const std::map<std::string, std::string> verbs = {
        {"msvcp140.dll", "vcrun2022"}, {"VCRUNTIME140_1.dll", "vcrun2022"},
        {"msvcr120.dll", "vcrun2013"}, {"mfc110u.dll", "vcrun2012"},
        {"msvcr100.dll", "vcrun2010"}, {"msvcm90.dll", "vcrun2008"},
        {"vcomp.dll", "vcrun2005"},    {"msvcr71.dll", "vcrun2003"},
        {"mfc42u.dll", "mfc42"},       {"mfc60.dll", ""},
        {"d3dx9_43.dll", "d3dx9"},     {"d3dcompiler_43.dll", "d3dcompiler_43"},
        {"xaudio2_7.dll", "xact"},     {"xinput1_3.dll", "xinput"},
        {"msxml4.dll", "msxml4"},
    };
    CTempDir prefix, dir;
    const std::string system = prefix / "drive_c/windows/system32/";
    std::filesystem::create_directories(system);
    CPeBuilder app;
    app.Set64Bit();
    for (const auto& [dll, verb] : verbs) {
        // Wine's builtin: its DOS stub says so.
        std::vector<uint8_t> bytes = CPeBuilder::SimpleDll(dll, {"F"}, true);
        std::memcpy(bytes.data() + 0x40, "Wine builtin DLL", 16);
        WriteFile(system + dll, bytes);
        app.AddImport({dll, {{"F", 0, 0}}});
    }
    WriteFile(dir / "app.exe", app.Build());
    const std::string args = "--ship --wine=" + Quote(prefix.Path()) + " " + Quote(dir / "app.exe");
    const auto doc = nlohmann::json::parse(Cli("--json " + args).m_strOut);
    std::map<std::string, std::string> found;
    for (const auto& r : doc["redistributables"])
        found[r["name"].get<std::string>()] = r.value("winetricks", "");
    EXPECT_EQ(found, verbs);
    const CliRun text = Cli(args);
    EXPECT_THAT(text.m_strOut,
                HasSubstr("msvcp140.dll => redistributable: install the Microsoft Visual C++ "
                          "Redistributable (only Wine's builtin was found: " +
                          system + "msvcp140.dll; into a Wine prefix: winetricks vcrun2022)\n"));
    EXPECT_THAT(text.m_strOut, HasSubstr("mfc60.dll => redistributable: install the Microsoft "
                                         "Visual C++ Redistributable (only Wine's builtin was "
                                         "found: " +
                                         system + "mfc60.dll)\n"));
}

#ifdef ORNAVUE_HAVE_POSIX_FIXTURES
namespace {

// The folder of a MinGW driver's GCC run time, as the driver reports it.
std::string DriverFolder(const std::string& driver) {
    std::array<char, 4096> out{};
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        ::popen((driver + " -print-libgcc-file-name").c_str(), "r"), ::pclose);
    if (!pipe || !std::fgets(out.data(), out.size(), pipe.get())) return {};
    std::string path(out.data());
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

// A program that starts a std::thread, built with the posix toolchain, gets
// the posix libstdc++-6.dll under plain --mingw (no Windows system: KERNEL32
// and msvcrt not found), with Wine's modules, and with a system that lacks
// what MinGW's DLLs import; a program of the default model keeps it; a
// driver named forces its model.
TEST(ShipVerdictTest, MingwTakesTheThreadModelWhoseDllsSupplyTheProgram) {
    CTempDir poor;  // a Windows system whose DLLs export nothing
    std::filesystem::create_directories(poor / "x64");
    std::filesystem::create_directories(poor / "x86");
    for (const char* dll : {"KERNEL32.dll", "msvcrt.dll"}) {
        WriteFile(poor / (std::string("x64/") + dll),
                  CPeBuilder::SimpleDll(dll, {"Nothing"}, true));
        WriteFile(poor / (std::string("x86/") + dll), CPeBuilder::SimpleDll(dll, {"Nothing"}));
    }
    const bool wine = std::system("command -v wine >/dev/null") == 0;
    for (const std::string arch : {"x86", "x64"}) {
        SCOPED_TRACE(arch);
        const std::string triplet = arch == "x86" ? "i686-w64-mingw32" : "x86_64-w64-mingw32";
        const std::string posix = DriverFolder(triplet + "-gcc-posix");
        const std::string standard = DriverFolder(triplet + "-gcc");
        ASSERT_THAT(posix, HasSubstr("posix"));
        const std::string threads = Quote(kFixtures + "mingw/" + arch + "/threadapp.exe");
        const std::string plain = Quote(kFixtures + "mingw/" + arch + "/runtimeapp.exe");
        const struct {
            std::string m_strArgs;
            std::string m_strFolder;  // where libstdc++-6.dll must come from
        } cases[] = {
            {"--mingw " + threads, posix},
            {"--mingw --search " + Quote(poor / arch) + " " + threads, posix},
            {"--mingw=" + triplet + " " + threads, posix},
            {"--mingw " + plain, standard},
            {"--mingw=" + triplet + "-gcc-posix " + plain, posix},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.m_strArgs);
            const auto shipped = Shipped(c.m_strArgs);
            ASSERT_EQ(shipped.count("libstdc++-6.dll"), 1u);
            const auto doc = nlohmann::json::parse(Cli("--ship --json " + c.m_strArgs).m_strOut);
            for (const auto& item : doc["ship"])
                if (item["name"] == "libstdc++-6.dll") {
                    EXPECT_EQ(item["mingw_variant"],
                              c.m_strFolder.find("posix") != std::string::npos ? "posix" : "win32");
                }
            EXPECT_EQ(shipped.at("libstdc++-6.dll"), c.m_strFolder + "libstdc++-6.dll");
            // What it ships lacks nothing the program imports.
            const CliRun missing = Cli("--missing " + c.m_strArgs);
            EXPECT_THAT(missing.m_strOut, Not(HasSubstr("LIBSTDC++-6.DLL  [2]")));
        }
        if (wine) {
            const CliRun run = Cli("--ship --mingw --wine-modules " + threads);
            EXPECT_EQ(run.m_nExit, 0) << run.m_strOut;
            EXPECT_THAT(run.m_strOut, HasSubstr(posix + "libstdc++-6.dll  (MinGW (posix))"));
            EXPECT_THAT(run.m_strOut, HasSubstr("libwinpthread-1.dll"));
        }
    }
}
#endif
