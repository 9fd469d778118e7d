// The verdicts a user ships on: which MinGW thread model a program gets,
// what --ship lists, and where a program given without a folder is searched
// from when a Windows system is searched.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "CliRun.h"
#include "PeBuilder.h"
#include "TempDir.h"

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
    WriteFile(dir / "gui.exe", CPeBuilder()
                                   .Set64Bit()
                                   .AddImport({"user32.dll", {{"MessageBoxA", 0, 0}}})
                                   .Build());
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
    const std::string args = "--missing --wine=" + Quote(wine.m_dir.Path()) + " " +
                             Quote(dir / "app.exe");
    EXPECT_EQ(Cli(args).m_nExit, 0);
    const CliRun refused = Cli(args, "WINEDLLOVERRIDES=own=b ");
    EXPECT_EQ(refused.m_nExit, 1);
    EXPECT_THAT(refused.m_strOut,
                HasSubstr("APP.EXE -> OWN.DLL  [3] file not found (not loaded: a Wine DLL "
                          "override loads only Wine's builtin own.dll"));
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
        WriteFile(poor / (std::string("x64/") + dll), CPeBuilder::SimpleDll(dll, {"Nothing"}, true));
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
