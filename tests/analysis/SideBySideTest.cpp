// Side-by-side assemblies resolved as the loader resolves them: a fake
// WinSxS store and private assemblies in a program's folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "analysis/assembly/SideBySide.h"
#include "analysis/pe/PeFormat.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

// Builds a throwaway Windows folder and program folder out of manifests alone, then checks which
// folder the resolver picks for each dependency a program's manifest names. The helpers write a
// text file and compose the two kinds of manifest, the assembly's own and the one that asks for
// it. The test lays out every file first, then runs a table of requests through one resolver, and
// last asks a resolver that has no Windows folder.
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // the resolver reads it.
    std::ofstream(path) << text;
}

// An assembly's own manifest: its identity and one file, orna.dll.
std::string AssemblyManifest(const std::string& name, const std::string& version,
                             const std::string& arch, const std::string& token) {
    // Values go in unescaped, so they must be valid inside an XML attribute. An empty token drops
    // the whole attribute, which is how the private assemblies here are written.
    return "<?xml version=\"1.0\"?><assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
           "manifestVersion=\"1.0\"><assemblyIdentity type=\"win32\" name=\"" +
           name + "\" version=\"" + version + "\" processorArchitecture=\"" + arch + "\"" +
           (token.empty() ? "" : " publicKeyToken=\"" + token + "\"") +
           "/><file name=\"orna.dll\"/></assembly>";
}

// A program's manifest that depends on one assembly.
std::string Depending(const std::string& name, const std::string& version, const std::string& token,
                      const std::string& arch = "*", const std::string& language = "") {
    return "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
           "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" name=\"" +
           name + "\" version=\"" + version + "\" processorArchitecture=\"" + arch + "\"" +
           (token.empty() ? "" : " publicKeyToken=\"" + token + "\"") +
           (language.empty() ? "" : " language=\"" + language + "\"") +
           "/></dependentAssembly></dependency></assembly>";
}

}  // namespace

TEST(SideBySideTest, ResolvesAsTheLoaderDoes) {
    CTempDir dir;
    // Paths are built by plain concatenation, so the folder strings keep their trailing slash.
    const std::string windows = dir / "windows/";
    const std::string token = "0123456789abcdef";
    for (const char* id : {"x86_ornavue.shared_0123456789abcdef_1.0.0.0_none_deadbeef",
                           "x86_ornavue.shared_0123456789abcdef_1.0.7.0_none_deadbeef",
                           "x86_ornavue.shared_0123456789abcdef_1.0.3.0_none_deadbeef",
                           "amd64_ornavue.shared_0123456789abcdef_2.0.0.0_none_deadbeef",
                           "x86_ornavue.shared_0123456789abcdef_3.0.0.0_de-de_deadbeef"}) {
        const std::string stem = id;
        const std::string version = stem.substr(stem.find("ef_") + 3, 7);
        // Only the manifest is written, neither the assembly's folder nor its orna.dll, so the
        // store folders expected below follow from the manifest's file name.
        WriteText(
            windows + "winsxs/manifests/" + stem + ".manifest",
            AssemblyManifest("Ornavue.Shared", version, stem.substr(0, stem.find('_')), token));
    }
    const std::string app = dir / "app/";
    WriteText(app + "Ornavue.Private/Ornavue.Private.manifest",
              AssemblyManifest("Ornavue.Private", "1.0.0.0", "x86", ""));
    // The file name fits the request but the identity inside does not, so a match on the name
    // alone would fail the test.
    WriteText(app + "Ornavue.Other.manifest",
              AssemblyManifest("Somebody.Else", "1.0.0.0", "x86", ""));
    // The shared one in the program's folder too: the store comes first.
    WriteText(app + "Ornavue.Shared/Ornavue.Shared.manifest",
              AssemblyManifest("Ornavue.Shared", "1.0.9.0", "x86", token));

    struct Case {
        const char* m_szName;
        std::string m_strManifest;
        uint16_t m_nMachine;
        std::string m_strFolder;  // empty: not found
    };
    const std::string store = windows + "winsxs/";
    const Case cases[] = {
        {"exact version", Depending("Ornavue.Shared", "1.0.0.0", token), pe::kMachineI386,
         store + "x86_ornavue.shared_0123456789abcdef_1.0.0.0_none_deadbeef/"},
        {"the lowest later build", Depending("Ornavue.Shared", "1.0.1.0", token), pe::kMachineI386,
         store + "x86_ornavue.shared_0123456789abcdef_1.0.3.0_none_deadbeef/"},
        {"a later build in the store, the private one passed over",
         Depending("Ornavue.Shared", "1.0.8.0", token), pe::kMachineI386, app + "Ornavue.Shared/"},
        {"another major version", Depending("Ornavue.Shared", "2.0.0.0", token), pe::kMachineI386,
         ""},
        {"a 64-bit process", Depending("Ornavue.Shared", "2.0.0.0", token), pe::kMachineAmd64,
         store + "amd64_ornavue.shared_0123456789abcdef_2.0.0.0_none_deadbeef/"},
        {"architecture asked for", Depending("Ornavue.Shared", "2.0.0.0", token, "amd64"),
         pe::kMachineI386, store + "amd64_ornavue.shared_0123456789abcdef_2.0.0.0_none_deadbeef/"},
        {"another token", Depending("Ornavue.Shared", "1.0.0.0", "fedcba9876543210"),
         pe::kMachineI386, ""},
        {"a language of its own", Depending("Ornavue.Shared", "3.0.0.0", token, "*", "de-de"),
         pe::kMachineI386, store + "x86_ornavue.shared_0123456789abcdef_3.0.0.0_de-de_deadbeef/"},
        {"a neutral one asked for", Depending("Ornavue.Shared", "3.0.0.0", token), pe::kMachineI386,
         ""},
        {"private, in its folder", Depending("Ornavue.Private", "1.0.0.0", ""), pe::kMachineI386,
         app + "Ornavue.Private/"},
        {"private, of another identity", Depending("Ornavue.Other", "1.0.0.0", ""),
         pe::kMachineI386, ""},
        {"a name that is a path", Depending("../app/Ornavue.Private", "1.0.0.0", ""),
         pe::kMachineI386, ""},
    };
    // One resolver serves all the cases, for both machines, so nothing it keeps from one request
    // may change the next.
    CSideBySide resolver(windows);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        const std::vector<SxsAssembly> found = resolver.Resolve(c.m_strManifest, app, c.m_nMachine);
        // A dependency that is not found still yields an entry. This must be an ASSERT because
        // found[0] is read next.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].m_strFolder, c.m_strFolder);
        if (c.m_strFolder.empty()) {
            EXPECT_FALSE(found[0].m_strError.empty());
        } else {
            EXPECT_EQ(found[0].m_vecFiles, std::vector<std::string>{"orna.dll"});
        }
    }
    // Without a Windows system, only private assemblies are found.
    CSideBySide none{std::string()};
    EXPECT_EQ(none.Resolve(Depending("Ornavue.Shared", "1.0.0.0", token), app, pe::kMachineI386)
                  .front()
                  .m_strFolder,
              app + "Ornavue.Shared/");
}
