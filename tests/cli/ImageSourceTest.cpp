// ornavue-cli --index P --system IMAGE: a profile read out of a Windows
// install image (a WIM or ESD captured here by wimlib-imagex from a tree laid
// out as Windows), checked against a profile of the same tree as a folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/CliRun.h"
#include "tests/support/HiveWriter.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using namespace testpe;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

const std::string kWine64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/";
const std::string kWine32 = "/usr/lib/i386-linux-gnu/wine/i386-windows/";

bool HaveWimTools() { return std::system("command -v wimlib-imagex >/dev/null 2>&1") == 0; }
bool HaveWine() {
    return fs::exists(kWine64 + "kernel32.dll") && fs::exists(kWine32 + "kernel32.dll");
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A Windows tree at root: System32 and SysWOW64 with a few of Wine's modules
// (made ones without Wine), a SYSTEM hive, a WinSxS store with one assembly,
// a file that is no module, and a link that leads out of the tree.
void WriteWindows(const std::string& root, const std::string& outside, bool withUser32) {
    const std::string win = root + "Windows/";
    fs::create_directories(win + "System32/config");
    fs::create_directories(win + "SysWOW64");
    std::vector<std::string> modules = {"ntdll.dll", "kernelbase.dll", "kernel32.dll",
                                        "msvcrt.dll"};
    if (withUser32) modules.push_back("user32.dll");
    for (const std::string& m : modules) {
        if (HaveWine()) {
            fs::copy_file(kWine64 + m, win + "System32/" + m);
            fs::copy_file(kWine32 + m, win + "SysWOW64/" + m);
        } else {
            WriteFile(win + "System32/" + m,
                      CPeBuilder::SimpleDll(m, {"CreateFileW", "Sleep"}, true));
            WriteFile(win + "SysWOW64/" + m, CPeBuilder::SimpleDll(m, {"CreateFileW", "Sleep"}));
        }
    }
    if (HaveWine()) fs::copy_file(kWine64 + "apisetschema.dll", win + "System32/apisetschema.dll");
    WriteFile(win + "System32/config/SYSTEM", testhive::SystemHive({"kernel32.dll", "msvcrt.dll"}));
    WriteFile(win + "System32/readme.txt", std::vector<uint8_t>(100, 'x'));
    fs::create_symlink(outside, win + "System32/outside.dll");
    const std::string id = "amd64_ornavue.shared_0123456789abcdef_1.0.0.0_none_deadbeef";
    fs::create_directories(win + "WinSxS/Manifests");
    fs::create_directories(win + "WinSxS/" + id);
    WriteFile(win + "WinSxS/Manifests/" + id + ".manifest",
              Bytes("<?xml version=\"1.0\"?><assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
                    "manifestVersion=\"1.0\"><assemblyIdentity type=\"win32\" "
                    "name=\"Ornavue.Shared\" version=\"1.0.0.0\" processorArchitecture=\"amd64\" "
                    "publicKeyToken=\"0123456789abcdef\"/><file name=\"orna.dll\"/></assembly>"));
    WriteFile(win + "WinSxS/" + id + "/orna.dll",
              CPeBuilder::SimpleDll("orna.dll", {"OrnaValue"}, true));
    // Not listed by its manifest: never read into a profile.
    WriteFile(win + "WinSxS/" + id + "/unlisted.dll", std::vector<uint8_t>(4096, 'u'));
}

// Programs of both widths: what they import is found, missing, or in the store.
void WritePrograms(const std::string& dir) {
    fs::create_directories(dir);
    WriteFile(
        dir + "app64.exe",
        CPeBuilder()
            .Set64Bit()
            .AddImport({"kernel32.dll", {{"CreateFileW", 0, 0}, {"NoSuchExport", 0, 0}}, false})
            .AddImport({"user32.dll", {{"MessageBoxW", 0, 0}}, false})
            .AddImport({"orna.dll", {{"OrnaValue", 0, 0}}, false})
            .Build());
    WriteFile(dir + "app64.exe.manifest",
              Bytes("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
                    "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
                    "name=\"Ornavue.Shared\" version=\"1.0.0.0\" processorArchitecture=\"amd64\" "
                    "publicKeyToken=\"0123456789abcdef\"/></dependentAssembly></dependency>"
                    "</assembly>"));
    WriteFile(dir + "app32.exe", CPeBuilder()
                                     .AddImport({"kernel32.dll", {{"CreateFileW", 0, 0}}, false})
                                     .AddImport({"msvcrt.dll", {{"NoSuchExport", 0, 0}}, false})
                                     .Build());
}

int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// A tree, its WIM (images "First" and "Second", the second without
// user32), and the programs; the CLI's temporary folders go to m_strTmp.
struct Media {
    CTempDir dir;
    std::string m_strTree = dir / "tree/";
    std::string m_strWim = dir / "win.wim";
    std::string m_strTmp = dir / "tmp/";
    std::string m_strApps = dir / "apps/";
    CScopedEnv m_tmp{"TMPDIR", dir / "tmp"};
    Media() {
        fs::create_directories(m_strTmp);
        WriteFile(dir / "outside.dll", CPeBuilder::SimpleDll("outside.dll", {"Leak"}, true));
        WriteWindows(m_strTree, dir / "outside.dll", true);
        WriteWindows(dir / "tree2/", dir / "outside.dll", false);
        WritePrograms(m_strApps);
        EXPECT_EQ(
            Shell("wimlib-imagex capture " + Quote(m_strTree) + " " + Quote(m_strWim) + " First"),
            0);
        EXPECT_EQ(Shell("wimlib-imagex append " + Quote(dir / "tree2") + " " + Quote(m_strWim) +
                        " Second"),
                  0);
    }
    // The profile db made of source (its name: the file name of db).
    CliRun Make(const std::string& db, const std::string& source) const {
        fs::create_directories(fs::path(db).parent_path());
        return Cli("--index " + Quote(db) + " --system " + Quote(source));
    }
    // The temporary folders left behind.
    size_t Left() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_strTmp)) ++n;
        return n;
    }
};

#define REQUIRE_WIM_TOOLS() \
    if (!HaveWimTools()) GTEST_SKIP() << "wimlib-imagex (Debian's wimtools) is not installed"

}  // namespace

// The same tree as a folder and as an image of a WIM (and of an ESD) makes
// the same profile: the same folders, modules, API sets, KnownDLLs and store;
// the same verdicts of every form against it; and the private folder is gone.
TEST(ImageSourceTest, AProfileFromAnImageGivesTheFolderVerdicts) {
    REQUIRE_WIM_TOOLS();
    Media m;
    const std::string esd = m.dir / "win.esd";
    ASSERT_EQ(
        Shell("wimlib-imagex capture --solid " + Quote(m.m_strTree) + " " + Quote(esd) + " First"),
        0);
    const CliRun folder = m.Make(m.dir / "folder/win.db", m.m_strTree + "Windows");
    ASSERT_EQ(folder.m_nExit, 0) << folder.m_strErr;
    const auto made = nlohmann::json::parse(folder.m_strOut);
    struct Case {
        const char* m_szSource;
        const char* m_szFormat;
        const char* m_szFile;
    };
    for (const Case& c : {Case{"win.wim:1", "WIM", "win.wim"}, Case{"win.esd", "ESD", "win.esd"}}) {
        SCOPED_TRACE(c.m_szSource);
        const std::string db = m.dir / (std::string(c.m_szFormat) + "/win.db");
        const CliRun image = m.Make(db, m.dir / c.m_szSource);
        ASSERT_EQ(image.m_nExit, 0) << image.m_strErr;
        EXPECT_EQ(m.Left(), 0u);
        const auto line = nlohmann::json::parse(image.m_strOut);
        ASSERT_EQ(line["folders"].size(), made["folders"].size());
        for (size_t i = 0; i < made["folders"].size(); ++i)
            for (const char* key : {"role", "kind", "machine", "modules", "api_sets"})
                EXPECT_EQ(line["folders"][i][key], made["folders"][i][key]) << key;
        EXPECT_EQ(line["known_dlls"], 2);
        EXPECT_EQ(line["read"], made["read"]);
        EXPECT_EQ(line["source"]["format"], c.m_szFormat);
        EXPECT_EQ(line["source"]["image"], 1);
        EXPECT_EQ(line["source"]["name"], "First");
        if (HaveWine()) {
            EXPECT_THAT(line["source"]["version"].get<std::string>(),
                        ::testing::MatchesRegex("[0-9.]+"));
            EXPECT_EQ(line["source"]["version_from"], "kernel32.dll");
        }
        // Nothing of the private folder is named, and the link out is left out.
        EXPECT_THAT(image.m_strErr, Not(HasSubstr(m.m_strTmp)));
        EXPECT_THAT(image.m_strOut + image.m_strErr, Not(HasSubstr("outside")));

        for (const char* form : {"--list --json", "--missing --json", "--ship --json", "--missing"})
            for (const char* app : {"app64.exe", "app32.exe"}) {
                SCOPED_TRACE(std::string(form) + " " + app);
                const std::string args = std::string(form) + " " + Quote(m.m_strApps + app);
                const CliRun a = Cli("--against " + Quote(m.dir / "folder/win.db") + " " + args);
                const CliRun b = Cli("--against " + Quote(db) + " " + args);
                EXPECT_EQ(a.m_nExit, 1);
                EXPECT_EQ(b.m_nExit, a.m_nExit);
                std::string text = b.m_strOut;
                // The text form says first where the system came from.
                if (std::string(form) == "--missing") {
                    const std::string said = "System win.db read from " + m.dir.Path() +
                                             c.m_szFile + " image 1 \"First\", Windows ";
                    ASSERT_EQ(text.rfind(said, 0), 0u) << text;
                    text = text.substr(text.find("\n\n") + 2);
                }
                EXPECT_EQ(text, a.m_strOut);
            }
    }
    // Against both: each section as alone, the image's with its source line.
    const CliRun both =
        Cli("--missing --against " + Quote(m.dir / "folder/win.db") + " --against " +
            Quote(m.dir / "WIM/win.db") + " " + Quote(m.m_strApps + "app64.exe"));
    EXPECT_EQ(both.m_nExit, 1);
    EXPECT_THAT(both.m_strOut, HasSubstr("\n\nSystem win.db\nSystem win.db read from " +
                                         m.m_strWim + " image 1 \"First\""));
    EXPECT_EQ(both.m_strOut.rfind("System win.db\n", 0), 0u);
    EXPECT_THAT(both.m_strOut.substr(0, both.m_strOut.find("\n\nSystem")),
                Not(HasSubstr("read from")));
}

// With several images one is picked by number or by name (any letter case);
// none picked, or one that is not there, lists them (exit 2).
TEST(ImageSourceTest, AnImageIsPickedByNumberOrName) {
    REQUIRE_WIM_TOOLS();
    Media m;
    struct Case {
        const char* m_szPick;
        int m_nExit;
        const char* m_szSaid;  // in the image's name, or the error
        size_t m_nSystem32Modules;
    };
    for (const Case& c :
         {Case{"", 2, "holds 2 images: pick one with", 0}, Case{":2", 0, "Second", 4},
          Case{":1", 0, "First", 5}, Case{":Second", 0, "Second", 4}, Case{":first", 0, "First", 5},
          Case{":3", 2, "has no image 3 (it holds 2)", 0}, Case{":0", 2, "has no image 0", 0},
          Case{":Third", 2, "has no image called \"Third\"", 0}}) {
        SCOPED_TRACE(c.m_szPick);
        const CliRun run = m.Make(m.dir / "p.db", m.m_strWim + c.m_szPick);
        EXPECT_EQ(run.m_nExit, c.m_nExit) << run.m_strErr;
        EXPECT_EQ(m.Left(), 0u);
        if (c.m_nExit != 0) {
            EXPECT_THAT(run.m_strErr, HasSubstr(c.m_szSaid));
            EXPECT_THAT(run.m_strErr, HasSubstr("\n  1  First\n  2  Second\n"));
            continue;
        }
        const auto line = nlohmann::json::parse(run.m_strOut);
        EXPECT_EQ(line["source"]["name"], c.m_szSaid);
        EXPECT_EQ(line["system"],
                  m.m_strWim + ":" + std::to_string(line["source"]["image"].get<int>()));
        // The module count of System32 tells which tree was read (apisetschema counts too).
        EXPECT_EQ(line["folders"][0]["modules"].get<size_t>(),
                  c.m_nSystem32Modules + (HaveWine() ? 1u : 0u));
    }
    // Made again from a folder, the profile names no image.
    ASSERT_EQ(m.Make(m.dir / "p.db", m.m_strTree + "Windows").m_nExit, 0);
    const CliRun text = Cli("--missing --against " + Quote(m.dir / "p.db") + " " +
                            Quote(m.m_strApps + "app64.exe"));
    EXPECT_THAT(text.m_strOut, Not(HasSubstr("read from")));
}

// A broken or hostile image ends with a message (exit 2), leaves nothing in
// the temporary folder, and makes no profile.
TEST(ImageSourceTest, ABrokenImageIsRefusedAndLeavesNothing) {
    REQUIRE_WIM_TOOLS();
    Media m;
    const std::vector<uint8_t> wim = ReadFile(m.m_strWim);
    ASSERT_GT(wim.size(), 4096u);
    std::vector<uint8_t> noWindows;
    {
        CTempDir empty;
        fs::create_directories(empty / "Program Files");
        WriteFile(empty / "Program Files/a.txt", Bytes("a"));
        ASSERT_EQ(Shell("wimlib-imagex capture " + Quote(empty.Path()) + " " +
                        Quote(empty / "x.wim") + " Data"),
                  0);
        noWindows = ReadFile(empty / "x.wim");
    }
    struct Case {
        const char* m_szName;
        std::vector<uint8_t> m_bytes;
        const char* m_szSaid;
    };
    std::vector<uint8_t> header(wim.begin(), wim.begin() + 208);
    std::vector<uint8_t> half(wim.begin(), wim.begin() + static_cast<long>(wim.size() / 2));
    std::vector<uint8_t> flipped = wim;
    for (size_t i = 4096; i < 8192 && i < flipped.size(); ++i) flipped[i] ^= 0x5A;
    for (const Case& c : {Case{"header only", header, "not a WIM that can be read"},
                          Case{"cut in half", half, "not a WIM that can be read"},
                          Case{"data damaged", flipped, ""},
                          Case{"no Windows in it", noWindows, "no Windows folder in it"}}) {
        SCOPED_TRACE(c.m_szName);
        const std::string file = m.dir / "broken.wim";
        WriteFile(file, c.m_bytes);
        const std::string db = m.dir / (std::string(c.m_szName) + ".db");
        const CliRun run = m.Make(db, file + ":1");
        EXPECT_EQ(run.m_nExit, 2) << run.m_strOut;
        EXPECT_THAT(run.m_strErr, HasSubstr("ornavue-cli: --system " + file));
        EXPECT_THAT(run.m_strErr, HasSubstr(c.m_szSaid));
        EXPECT_EQ(m.Left(), 0u);
        const CliRun against =
            Cli("--against " + Quote(db) + " " + Quote(m.m_strApps + "app64.exe"));
        EXPECT_EQ(against.m_nExit, 2);
        EXPECT_THAT(against.m_strErr, HasSubstr("records no system"));
    }
    // A file that is no image is still no folder, as before.
    WriteFile(m.dir / "plain.bin", Bytes("not an image"));
    const CliRun plain = m.Make(m.dir / "plain.db", m.dir / "plain.bin");
    EXPECT_EQ(plain.m_nExit, 2);
    EXPECT_THAT(plain.m_strErr, HasSubstr("plain.bin: not a folder"));
}

// A disc image (UDF, as Windows media are) is read through the install image
// it holds: the same verdicts as the folder; one without an install image,
// or with a broken one, says so and leaves nothing.
TEST(ImageSourceTest, ADiscImageIsReadThroughItsInstallImage) {
    REQUIRE_WIM_TOOLS();
    if (std::system("command -v genisoimage >/dev/null 2>&1 && command -v 7z >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "genisoimage or 7z (Debian's p7zip-full) is not installed";
    Media m;
    const auto iso = [&](const std::string& name, const std::string& inner,
                         const std::vector<uint8_t>& bytes) {
        const std::string media = m.dir / (name + ".d/");
        fs::create_directories(media + "sources");
        WriteFile(media + "setup.txt", Bytes("setup"));
        if (!inner.empty()) WriteFile(media + inner, bytes);
        const std::string out = m.dir / (name + ".iso");
        EXPECT_EQ(Shell("genisoimage -quiet -udf -o " + Quote(out) + " " + Quote(media)), 0);
        return out;
    };
    const std::string good = iso("good", "sources/install.wim", ReadFile(m.m_strWim));
    ASSERT_EQ(m.Make(m.dir / "folder/win.db", m.m_strTree + "Windows").m_nExit, 0);
    const CliRun made = m.Make(m.dir / "iso/win.db", good + ":First");
    ASSERT_EQ(made.m_nExit, 0) << made.m_strErr;
    EXPECT_EQ(m.Left(), 0u);
    const auto line = nlohmann::json::parse(made.m_strOut);
    EXPECT_EQ(line["source"]["file"], good);
    EXPECT_EQ(line["source"]["inner"], "sources/install.wim");
    EXPECT_EQ(line["system"], good + ":1");
    const std::string app = Quote(m.m_strApps + "app64.exe");
    const CliRun a = Cli("--list --json --against " + Quote(m.dir / "folder/win.db") + " " + app);
    const CliRun b = Cli("--list --json --against " + Quote(m.dir / "iso/win.db") + " " + app);
    EXPECT_EQ(b.m_nExit, a.m_nExit);
    EXPECT_EQ(b.m_strOut, a.m_strOut);
    const CliRun text = Cli("--missing --against " + Quote(m.dir / "iso/win.db") + " " + app);
    EXPECT_EQ(text.m_strOut.rfind(
                  "System win.db read from " + good + " sources/install.wim image 1 \"First\"", 0),
              0u)
        << text.m_strOut;

    struct Case {
        const char* m_szName;
        std::string m_strInner;
        std::vector<uint8_t> m_bytes;
        std::string m_strSaid;
    };
    const std::vector<uint8_t> wim = ReadFile(m.m_strWim);
    const std::vector<uint8_t> cut(wim.begin(), wim.begin() + 208);
    for (const Case& c :
         {Case{"none", "", {}, "no sources/install.wim or sources/install.esd in it"},
          Case{"cut", "sources/install.esd", cut,
               ":sources/install.esd: not a WIM that can be read"},
          Case{"two", "sources/install.wim", wim, ":sources/install.wim holds 2 images"}}) {
        SCOPED_TRACE(c.m_szName);
        const std::string file = iso(c.m_szName, c.m_strInner, c.m_bytes);
        const CliRun run = m.Make(m.dir / (std::string(c.m_szName) + ".db"), file);
        EXPECT_EQ(run.m_nExit, 2);
        EXPECT_THAT(run.m_strErr, HasSubstr("ornavue-cli: --system " + file));
        EXPECT_THAT(run.m_strErr, HasSubstr(c.m_strSaid));
        EXPECT_EQ(m.Left(), 0u);
    }
}

namespace {

bool HaveNtfsTools() {
    return HaveWimTools() && std::system(
                                 "command -v mkntfs >/dev/null 2>&1 || test -x "
                                 "/usr/sbin/mkntfs") == 0;
}

std::string Mkntfs() { return fs::exists("/usr/sbin/mkntfs") ? "/usr/sbin/mkntfs" : "mkntfs"; }

// A bare NTFS volume of mib MiB at file, holding image 1 of wim (none: empty).
bool MakeVolume(const std::string& file, unsigned mib, const std::string& wim) {
    fs::remove(file);
    if (Shell("truncate -s " + std::to_string(mib) + "M " + Quote(file)) != 0) return false;
    if (Shell(Mkntfs() + " -F -Q " + Quote(file)) != 0) return false;
    return wim.empty() || Shell("wimlib-imagex apply " + Quote(wim) + " 1 " + Quote(file)) == 0;
}

// A disk with an MBR whose partitions are the volumes given, in order, each
// starting on a MiB.
std::vector<uint8_t> Disk(const std::vector<std::vector<uint8_t>>& volumes) {
    std::vector<uint8_t> disk(1 << 20, 0);
    for (size_t i = 0; i < volumes.size(); ++i) {
        const uint32_t start = static_cast<uint32_t>(disk.size() / 512);
        const uint32_t sectors = static_cast<uint32_t>((volumes[i].size() + 511) / 512);
        uint8_t* e = disk.data() + 446 + 16 * i;
        e[4] = 0x07;  // NTFS
        for (int b = 0; b < 4; ++b) {
            e[8 + b] = static_cast<uint8_t>(start >> (8 * b));
            e[12 + b] = static_cast<uint8_t>(sectors >> (8 * b));
        }
        disk.insert(disk.end(), volumes[i].begin(), volumes[i].end());
        disk.resize((disk.size() + (1 << 20) - 1) / (1 << 20) * (1 << 20), 0);
    }
    disk[510] = 0x55;
    disk[511] = 0xAA;
    return disk;
}

}  // namespace

// A raw NTFS volume, bare or as a partition of a disk, gives the folder's
// verdicts; the partition holding Windows is found, or picked by number; a
// cut, foreign or empty image says why (exit 2) and leaves nothing.
TEST(ImageSourceTest, ADiskImageIsReadThroughItsNtfsVolume) {
    if (!HaveNtfsTools()) GTEST_SKIP() << "wimlib-imagex or mkntfs (ntfs-3g) is not installed";
    Media m;
    const std::string bare = m.dir / "bare.img";
    const std::string empty = m.dir / "empty.img";
    ASSERT_TRUE(MakeVolume(bare, 64, m.m_strWim));
    ASSERT_TRUE(MakeVolume(empty, 8, ""));
    const std::string disk = m.dir / "disk.img";
    WriteFile(disk, Disk({ReadFile(empty), ReadFile(bare)}));
    ASSERT_EQ(m.Make(m.dir / "folder/win.db", m.m_strTree + "Windows").m_nExit, 0);
    const std::string app = Quote(m.m_strApps + "app64.exe");
    const CliRun a = Cli("--list --json --against " + Quote(m.dir / "folder/win.db") + " " + app);
    const CliRun am = Cli("--missing --against " + Quote(m.dir / "folder/win.db") + " " + app);
    EXPECT_EQ(a.m_nExit, 1);

    struct Good {
        std::string m_strSource;
        std::string m_strFile;
        int m_nPartition;
    };
    for (const Good& g : {Good{bare, bare, 0}, Good{disk, disk, 2}, Good{disk + ":2", disk, 2}}) {
        SCOPED_TRACE(g.m_strSource);
        const std::string db = m.dir / "ntfs/win.db";
        fs::remove(db);
        const CliRun made = m.Make(db, g.m_strSource);
        ASSERT_EQ(made.m_nExit, 0) << made.m_strErr;
        EXPECT_EQ(m.Left(), 0u);
        const auto line = nlohmann::json::parse(made.m_strOut);
        EXPECT_EQ(line["source"]["format"], "ntfs");
        EXPECT_EQ(line["source"]["file"], g.m_strFile);
        EXPECT_EQ(line["system"], g.m_strFile + ":" + std::to_string(g.m_nPartition));
        EXPECT_EQ(line["known_dlls"], 2);
        if (HaveWine()) {
            EXPECT_EQ(line["source"]["version_from"], "kernel32.dll");
        }
        EXPECT_THAT(made.m_strOut + made.m_strErr, Not(HasSubstr("outside")));
        const CliRun b = Cli("--list --json --against " + Quote(db) + " " + app);
        EXPECT_EQ(b.m_nExit, a.m_nExit);
        EXPECT_EQ(b.m_strOut, a.m_strOut);
        const CliRun text = Cli("--missing --against " + Quote(db) + " " + app);
        const std::string said =
            "System win.db read from " + g.m_strFile +
            (g.m_nPartition ? " partition " + std::to_string(g.m_nPartition) : std::string()) +
            ", Windows ";
        ASSERT_EQ(text.m_strOut.rfind(said, 0), 0u) << text.m_strOut;
        EXPECT_EQ(text.m_strOut.substr(text.m_strOut.find("\n\n") + 2), am.m_strOut);
    }

    struct Bad {
        const char* m_szName;
        std::vector<uint8_t> m_bytes;
        const char* m_szPick;
        const char* m_szSaid;
    };
    const std::vector<uint8_t> whole = ReadFile(bare);
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 8));
    std::vector<uint8_t> foreign(4 << 20, 0);
    foreign[510] = 0x55;
    foreign[511] = 0xAA;
    for (const Bad& c :
         {Bad{"cut", cut, "", "no NTFS volume that can be read in it"},
          Bad{"foreign", foreign, "", "no NTFS volume that can be read in it"},
          Bad{"empty volume", ReadFile(empty), "", "no NTFS volume in it holds Windows/System32"},
          Bad{"wrong partition", ReadFile(disk), ":1",
              "no NTFS volume in it holds Windows/System32"},
          Bad{"no such partition", ReadFile(disk), ":5", "has no partition 5"}}) {
        SCOPED_TRACE(c.m_szName);
        const std::string file = m.dir / "bad.img";
        WriteFile(file, c.m_bytes);
        const CliRun run = m.Make(m.dir / (std::string(c.m_szName) + ".db"), file + c.m_szPick);
        EXPECT_EQ(run.m_nExit, 2) << run.m_strOut;
        EXPECT_THAT(run.m_strErr, HasSubstr("ornavue-cli: --system " + file));
        EXPECT_THAT(run.m_strErr, HasSubstr(c.m_szSaid));
        EXPECT_EQ(m.Left(), 0u);
    }
}
