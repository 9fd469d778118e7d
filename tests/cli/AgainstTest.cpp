// ornavue-cli --system and --against: a profile of a Windows system, and a
// program's verdict on that system, checked on generated systems and on a
// profile of Wine's own modules against --wine-modules.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/ApiSetWriter.h"
#include "tests/support/CliRun.h"
#include "tests/support/HiveWriter.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A 64-bit Windows folder at root: ntdll, kernel32, kernelbase and an
// API-set schema. The older one's kernel32 lacks
// GetSystemTimePreciseAsFileTime and its schema the API set
// api-ms-win-core-new-l1-1 (and kernelbase NewThing); knownDlls (when not
// empty) go into its registry hive.
void WriteSystem(const std::string& root, bool newer, const std::vector<std::string>& knownDlls) {
    const std::string sys = root + "Windows/System32/";
    std::filesystem::create_directories(sys + "config");
    WriteFile(sys + "ntdll.dll", CPeBuilder::SimpleDll("ntdll.dll", {"F", "NtClose"}, true));
    std::vector<std::string> k32 = {"CreateFileW", "Sleep"};
    if (newer) k32.push_back("GetSystemTimePreciseAsFileTime");
    std::sort(k32.begin(), k32.end());
    WriteFile(sys + "kernel32.dll", CPeBuilder::SimpleDll("kernel32.dll", k32, true));
    std::vector<std::string> kb = {"WaitOnAddress"};
    if (newer) kb.insert(kb.begin(), "NewThing");
    WriteFile(sys + "KernelBase.dll",
              CPeBuilder::Module("kernelbase.dll", {"ntdll.dll"}, kb, true));
    std::vector<testapiset::SchemaWriter::Entry> entries = {
        {"api-ms-win-core-synch-l1-2-0", {{"", "kernelbase.dll"}}}};
    if (newer) entries.push_back({"api-ms-win-core-new-l1-1-0", {{"", "kernelbase.dll"}}});
    WriteFile(sys + "apisetschema.dll",
              testapiset::SchemaDll(testapiset::SchemaWriter::Write(6, entries), true));
    WriteFile(sys + "readme.txt", std::vector<uint8_t>(100, 'x'));  // no module
    if (!knownDlls.empty()) WriteFile(sys + "config/SYSTEM", testhive::SystemHive(knownDlls));
    if (newer) {
        // A shared assembly in its WinSxS store that supplies orna.dll.
        const std::string id = "amd64_ornavue.shared_0123456789abcdef_1.0.0.0_none_deadbeef";
        const std::string manifest =
            "<?xml version=\"1.0\"?><assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
            "manifestVersion=\"1.0\"><assemblyIdentity type=\"win32\" name=\"Ornavue.Shared\" "
            "version=\"1.0.0.0\" processorArchitecture=\"amd64\" "
            "publicKeyToken=\"0123456789abcdef\"/><file name=\"orna.dll\"/></assembly>";
        std::filesystem::create_directories(root + "Windows/WinSxS/Manifests");
        WriteFile(root + "Windows/WinSxS/Manifests/" + id + ".manifest",
                  std::vector<uint8_t>(manifest.begin(), manifest.end()));
        std::filesystem::create_directories(root + "Windows/WinSxS/" + id);
        WriteFile(root + "Windows/WinSxS/" + id + "/orna.dll",
                  CPeBuilder::SimpleDll("orna.dll", {"OrnaValue"}, true));
    }
}

// A program that needs the newer system, with its own copy of kernel32 (which
// has everything) beside it.
void WriteProgram(const std::string& dir) {
    std::filesystem::create_directories(dir);
    WriteFile(dir + "app.exe",
              CPeBuilder()
                  .Set64Bit()
                  .AddImport({"kernel32.dll",
                              {{"CreateFileW", 0, 0}, {"GetSystemTimePreciseAsFileTime", 0, 0}},
                              false})
                  .AddImport({"api-ms-win-core-synch-l1-2-0.dll", {{"WaitOnAddress", 0, 0}}, false})
                  .AddImport({"api-ms-win-core-new-l1-1-0.dll", {{"NewThing", 0, 0}}, false})
                  .Build());
    // One that depends on the shared assembly, by its manifest beside it.
    WriteFile(
        dir + "sxs.exe",
        CPeBuilder().Set64Bit().AddImport({"orna.dll", {{"OrnaValue", 0, 0}}, false}).Build());
    const std::string manifest =
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
        "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
        "name=\"Ornavue.Shared\" version=\"1.0.0.0\" processorArchitecture=\"amd64\" "
        "publicKeyToken=\"0123456789abcdef\"/></dependentAssembly></dependency></assembly>";
    WriteFile(dir + "sxs.exe.manifest", std::vector<uint8_t>(manifest.begin(), manifest.end()));
    WriteFile(
        dir + "kernel32.dll",
        CPeBuilder::SimpleDll("kernel32.dll",
                              {"CreateFileW", "GetSystemTimePreciseAsFileTime", "Sleep"}, true));
}

struct Systems {
    CTempDir dir;
    std::string m_strOld, m_strNew, m_strApp;
    Systems() {
        WriteSystem(dir / "old/", false, {"kernel32.dll"});
        WriteSystem(dir / "new/", true, {});
        WriteProgram(dir / "app/");
        m_strOld = dir / "old.db";
        m_strNew = dir / "new.db";
        m_strApp = dir / "app/app.exe";
    }
    CliRun Make(const std::string& db, const std::string& root) {
        return Cli("--index " + Quote(db) + " --system " + Quote(root + "Windows"));
    }
};

}  // namespace

// The profile records each system folder with its machine and schema, the
// KnownDLLs of its hive, and says what it lacks (no hive).
TEST(AgainstTest, SystemMakesAProfileOfTheFolders) {
    Systems s;
    const CliRun old = s.Make(s.m_strOld, s.dir / "old/");
    ASSERT_EQ(old.m_nExit, 0) << old.m_strErr;
    const auto line = nlohmann::json::parse(old.m_strOut);
    EXPECT_EQ(line["system"], s.dir / "old/Windows/");
    ASSERT_EQ(line["folders"].size(), 1u);
    EXPECT_EQ(line["folders"][0]["role"], "System32");
    EXPECT_EQ(line["folders"][0]["kind"], "PE32+");
    EXPECT_EQ(line["folders"][0]["machine"], "x64");
    EXPECT_EQ(line["folders"][0]["modules"], 4);
    EXPECT_EQ(line["folders"][0]["api_sets"], 1);
    EXPECT_EQ(line["known_dlls"], 1);
    EXPECT_EQ(old.m_strErr, "");
    const CliRun fresh = s.Make(s.m_strNew, s.dir / "new/");
    ASSERT_EQ(fresh.m_nExit, 0) << fresh.m_strErr;
    EXPECT_THAT(fresh.m_strErr, HasSubstr("config/SYSTEM: the profile has no KnownDLLs list"));
    // Again with nothing changed: nothing read.
    const CliRun again = s.Make(s.m_strOld, s.dir / "old/");
    EXPECT_EQ(nlohmann::json::parse(again.m_strOut)["read"], 0);
    EXPECT_EQ(nlohmann::json::parse(again.m_strOut)["known_dlls"], 1);
}

// Against the older system exactly what it lacks is missing: the function
// its kernel32 does not export (its own copy beside the program is not
// loaded: kernel32 is a KnownDLL there) and the API set its schema lacks.
// Against the newer one nothing is.
TEST(AgainstTest, AnOlderSystemLacksExactlyWhatItLacks) {
    Systems s;
    ASSERT_EQ(s.Make(s.m_strOld, s.dir / "old/").m_nExit, 0);
    ASSERT_EQ(s.Make(s.m_strNew, s.dir / "new/").m_nExit, 0);
    const CliRun old = Cli("--missing --against " + Quote(s.m_strOld) + " " + Quote(s.m_strApp));
    EXPECT_EQ(old.m_nExit, 1) << old.m_strErr;
    EXPECT_THAT(old.m_strOut, HasSubstr("GetSystemTimePreciseAsFileTime"));
    EXPECT_THAT(old.m_strOut, HasSubstr("API-MS-WIN-CORE-NEW-L1-1-0.DLL  [3]"));
    EXPECT_THAT(old.m_strOut, HasSubstr("no API set of that name in old.db"));
    EXPECT_THAT(old.m_strOut, Not(HasSubstr("WaitOnAddress")));
    EXPECT_THAT(old.m_strOut, Not(HasSubstr("CreateFileW")));
    const CliRun fresh = Cli("--missing --against " + Quote(s.m_strNew) + " " + Quote(s.m_strApp));
    EXPECT_EQ(fresh.m_nExit, 0) << fresh.m_strOut << fresh.m_strErr;

    // Both at once: one verdict per system, the form's own keys in each.
    const CliRun both = Cli("--list --json --against " + Quote(s.m_strOld) + " --against " +
                            Quote(s.m_strNew) + " " + Quote(s.m_strApp));
    EXPECT_EQ(both.m_nExit, 1);
    const auto json = nlohmann::json::parse(both.m_strOut);
    ASSERT_EQ(json["systems"].size(), 2u);
    const auto& o = json["systems"][0];
    EXPECT_EQ(o["profile"], "old.db");
    EXPECT_EQ(o["file"], s.m_strApp);
    const auto statuses = [](const nlohmann::json& report) {
        std::map<std::string, int> out;
        for (const auto& edge : report["edges"])
            out[edge["importer"].get<std::string>() + " " + edge["supplier"].get<std::string>()] =
                edge["status"];
        return out;
    };
    EXPECT_EQ(statuses(o),
              (std::map<std::string, int>{{"APP.EXE KERNEL32.DLL", 2},
                                          {"APP.EXE API-MS-WIN-CORE-SYNCH-L1-2-0.DLL", 1},
                                          {"APP.EXE API-MS-WIN-CORE-NEW-L1-1-0.DLL", 3},
                                          {"API-MS-WIN-CORE-SYNCH-L1-2-0.DLL NTDLL.DLL", 1}}));
    EXPECT_EQ(o["modules"]["KERNEL32.DLL"]["path"], "old.db:System32\\kernel32.dll");
    EXPECT_EQ(o["modules"]["KERNEL32.DLL"]["found_in"], "system");
    EXPECT_EQ(o["modules"]["KERNEL32.DLL"]["system"], "old.db");
    EXPECT_EQ(o["modules"]["API-MS-WIN-CORE-SYNCH-L1-2-0.DLL"]["host"], "kernelbase.dll");
    // Through the host, the system's own imports: ntdll in the profile too.
    EXPECT_EQ(o["modules"]["NTDLL.DLL"]["path"], "old.db:System32\\ntdll.dll");
    const auto& n = json["systems"][1];
    EXPECT_EQ(n["profile"], "new.db");
    for (const auto& [edge, status] : statuses(n)) EXPECT_EQ(status, 1) << edge;
    // Without a KnownDLLs list, the program's own copy is the one loaded.
    EXPECT_EQ(n["modules"]["KERNEL32.DLL"]["found_in"], "module_folder");

    const CliRun text = Cli("--against " + Quote(s.m_strOld) + " --against " + Quote(s.m_strNew) +
                            " " + Quote(s.m_strApp));
    EXPECT_EQ(text.m_nExit, 1);
    EXPECT_EQ(text.m_strOut.rfind("System old.db\n", 0), 0u) << text.m_strOut;
    EXPECT_THAT(text.m_strOut, HasSubstr("\n\nSystem new.db\n"));
    EXPECT_THAT(text.m_strOut, HasSubstr("Found in: system old.db"));

    // The system's modules are never shipped.
    const CliRun ship =
        Cli("--ship --json --against " + Quote(s.m_strOld) + " " + Quote(s.m_strApp));
    const auto shipped = nlohmann::json::parse(ship.m_strOut);
    EXPECT_TRUE(shipped["ship"].empty()) << ship.m_strOut;
}

// A shared assembly of the system's WinSxS store is found there, read from
// the profile; a system without it has none.
TEST(AgainstTest, AssembliesOfTheSystemsStore) {
    Systems s;
    const CliRun made = s.Make(s.m_strNew, s.dir / "new/");
    ASSERT_EQ(made.m_nExit, 0) << made.m_strErr;
    ASSERT_EQ(s.Make(s.m_strOld, s.dir / "old/").m_nExit, 0);
    const std::string sxs = s.dir / "app/sxs.exe";
    const CliRun fresh = Cli("--list --json --against " + Quote(s.m_strNew) + " " + Quote(sxs));
    EXPECT_EQ(fresh.m_nExit, 0) << fresh.m_strOut << fresh.m_strErr;
    const auto json = nlohmann::json::parse(fresh.m_strOut);
    EXPECT_EQ(json["modules"]["ORNA.DLL"]["path"],
              "new.db:WinSxS/amd64_ornavue.shared_0123456789abcdef_1.0.0.0_none_deadbeef/orna.dll");
    const CliRun old = Cli("--missing --against " + Quote(s.m_strOld) + " " + Quote(sxs));
    EXPECT_EQ(old.m_nExit, 1);
    EXPECT_THAT(old.m_strOut, HasSubstr("ORNA.DLL  [3]"));
}

// What --system and --against refuse, each with its reason.
TEST(AgainstTest, WhatIsRefusedAndWhy) {
    Systems s;
    ASSERT_EQ(s.Make(s.m_strOld, s.dir / "old/").m_nExit, 0);
    Cli("--batch --index " + Quote(s.dir / "plain.db") + " " + Quote(s.m_strApp));
    struct Case {
        std::string m_strArgs;
        const char* m_szError;
    };
    const std::vector<Case> cases = {
        {"--wine-modules --against " + Quote(s.m_strOld) + " " + Quote(s.m_strApp),
         "--against stands in for the system folders of --wine"},
        {"--against " + Quote(s.dir / "none.db") + " " + Quote(s.m_strApp), "none.db"},
        {"--against " + Quote(s.dir / "plain.db") + " " + Quote(s.m_strApp), "records no system"},
        {"--against " + Quote(s.m_strApp) + " " + Quote(s.m_strApp), "not an index"},
        {"--batch --against " + Quote(s.m_strOld) + " --against " + Quote(s.m_strOld) + " " +
             Quote(s.m_strApp),
         "more than one --against"},
        {"--index " + Quote(s.dir / "x.db") + " --system " + Quote(s.dir / "app"),
         "no System32 folder"},
        {"--index " + Quote(s.dir / "x.db") + " --system " + Quote(s.dir / "nothing"),
         "not a folder"},
    };
    for (const Case& c : cases) {
        const CliRun run = Cli(c.m_strArgs);
        EXPECT_EQ(run.m_nExit, 2) << c.m_strArgs;
        EXPECT_THAT(run.m_strErr, HasSubstr(c.m_szError)) << c.m_strArgs;
        EXPECT_EQ(run.m_strOut, "") << c.m_strArgs;
    }
    EXPECT_FALSE(std::filesystem::exists(s.dir / "none.db"));
}

// A profile holds what lies inside the Windows folder: a link within it is
// followed, one that leads out of it (a DLL, a manifest, the registry hive,
// the whole System32) is left out and said, and nothing it leads to is read.
TEST(AgainstTest, AProfileReadsNoFileOutsideTheWindowsFolder) {
    Systems s;
    const std::string root = s.dir / "old/";
    const std::string sys = root + "Windows/System32/";
    const std::string outside = s.dir / "outside/";
    std::filesystem::create_directories(outside);
    WriteFile(outside + "evil.dll", CPeBuilder::SimpleDll("evil.dll", {"Evil"}, true));
    std::ofstream(outside + "secret.manifest")
        << "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
           "<assemblyIdentity name=\"SecretStuff\" version=\"1.0.0.0\"/></assembly>";
    std::filesystem::create_directories(root + "Windows/WinSxS/Manifests");
    std::filesystem::create_directories(root + "Windows/Other");
    WriteFile(root + "Windows/Other/inner.dll", CPeBuilder::SimpleDll("inner.dll", {"In"}, true));
    std::filesystem::create_symlink(outside + "evil.dll", sys + "evil.dll");
    std::filesystem::create_symlink("../Other/inner.dll", sys + "inner.dll");
    std::filesystem::create_symlink(
        outside + "secret.manifest",
        root + "Windows/WinSxS/Manifests/amd64_secret_0123456789abcdef_1.0.0.0_none_1.manifest");
    std::filesystem::remove(sys + "config/SYSTEM");
    std::filesystem::create_symlink(outside + "secret.manifest", sys + "config/SYSTEM");

    const CliRun made = s.Make(s.m_strOld, root);
    ASSERT_EQ(made.m_nExit, 0) << made.m_strErr;
    for (const std::string& path :
         {sys + "evil.dll", sys + "config/SYSTEM",
          root + "Windows/WinSxS/Manifests/amd64_secret_0123456789abcdef_1.0.0.0_none_1.manifest"})
        EXPECT_THAT(made.m_strErr, HasSubstr(path + " leads out of the Windows folder (to "));
    EXPECT_THAT(made.m_strErr, Not(HasSubstr("inner.dll")));
    EXPECT_EQ(nlohmann::json::parse(made.m_strOut)["folders"][0]["modules"], 5);  // inner.dll too
    EXPECT_EQ(nlohmann::json::parse(made.m_strOut)["known_dlls"], 0);
    // Nothing of what the links lead to is in the profile.
    const std::vector<uint8_t> bytes = ReadFile(s.m_strOld);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("SecretStuff"), std::string::npos);
    EXPECT_EQ(text.find("evil.dll"), std::string::npos);

    // A System32 that is itself a link out: no system folder.
    CTempDir linked;
    std::filesystem::create_directories(linked / "Windows");
    std::filesystem::create_directory_symlink(sys, linked / "Windows/System32");
    const CliRun refused = s.Make(linked / "x.db", linked.Path());
    EXPECT_EQ(refused.m_nExit, 2);
    EXPECT_THAT(refused.m_strErr, HasSubstr("System32 leads out of the Windows folder"));
    EXPECT_THAT(refused.m_strErr, HasSubstr("no System32 folder in it"));
}

// A profile made from Wine's own folders gives the verdicts --wine-modules
// gives: each module's status, for programs of both widths.
TEST(AgainstTest, AProfileOfWinesFoldersGivesWinesVerdicts) {
    const std::string wine64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
    const std::string wine32 = "/usr/lib/i386-linux-gnu/wine/i386-windows";
    if (!std::filesystem::is_directory(wine64) || !std::filesystem::is_directory(wine32))
        GTEST_SKIP() << "Wine is not installed";
    CTempDir dir;
    // A folder of its own: a profile reads no file a link leads to elsewhere.
    LinkFiles(wine64, dir / "Windows/system32");
    LinkFiles(wine32, dir / "Windows/syswow64");
    const CliRun made =
        Cli("--index " + Quote(dir / "wine.db") + " --system " + Quote(dir / "Windows"));
    ASSERT_EQ(made.m_nExit, 0) << made.m_strErr;
    const std::vector<std::string> programs = {std::string(ORNAVUE_FIXTURE_DIR) + "app.exe",
                                               std::string(ORNAVUE_FIXTURE_DIR) + "x64/app.exe",
                                               wine64 + "/notepad.exe",
                                               wine64 + "/winecfg.exe",
                                               wine32 + "/notepad.exe",
                                               wine32 + "/regedit.exe",
                                               wine64 + "/msiexec.exe"};
    for (const std::string& program : programs) {
        const CliRun wine = Cli("--list --delay --json --wine-modules " + Quote(program));
        const CliRun profile =
            Cli("--list --delay --json --against " + Quote(dir / "wine.db") + " " + Quote(program));
        EXPECT_EQ(profile.m_nExit, wine.m_nExit) << program;
        // Each edge's status and which of its functions are missing.
        const auto verdicts = [](const std::string& out) {
            std::map<std::string, std::string> edges;
            const auto report = nlohmann::json::parse(out);
            for (const auto& edge : report["edges"]) {
                std::string missing = std::to_string(edge["status"].get<int>()) + ":";
                for (const auto& row : edge["imports"])
                    if (row["missing"]) missing += " " + row["name"].get<std::string>();
                edges[edge["importer"].get<std::string>() + " -> " +
                      edge["supplier"].get<std::string>() + " " + edge["kind"].get<std::string>()] =
                    missing;
            }
            return edges;
        };
        const auto a = verdicts(wine.m_strOut);
        EXPECT_GT(a.size(), 3u) << program;
        EXPECT_EQ(verdicts(profile.m_strOut), a) << program;
        const auto modules = nlohmann::json::parse(profile.m_strOut)["modules"];
        const auto wineModules = nlohmann::json::parse(wine.m_strOut)["modules"];
        for (const auto& [name, module] : wineModules.items()) {
            // (A program of Wine's own folder finds them in its own folder first.)
            if (module.value("found_in", "") == "wine" && program.rfind("/usr/lib/", 0) != 0) {
                EXPECT_EQ(modules[name]["found_in"], "system") << program << " " << name;
            }
        }
    }
}
