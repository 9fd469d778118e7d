// Side-by-side manifests: a windres-embedded one, one beside the module, and
// text that is not XML.

#include <gtest/gtest.h>

#include "analysis/assembly/Manifest.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

// File names are appended as they are, so the directory must end in a separator.
const std::string kFixtures = ORNAVUE_FIXTURE_DIR;

TEST(ManifestTest, AnEmbeddedManifestGivesItsAssembliesAndSettings) {
    const std::optional<ManifestInfo> info = CManifest::ReadFile(kFixtures + "manifested.exe");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->m_strSource, "resource 1");
    ASSERT_EQ(info->m_vecDependencies.size(), 1u);
    // The values run name, version, processor architecture, public key token, type and language;
    // an asterisk is kept as written.
    const ManifestInfo::Assembly want{
        "Microsoft.Windows.Common-Controls", "6.0.0.0", "*", "6595b64144ccf1df", "win32", "*"};
    EXPECT_EQ(info->m_vecDependencies[0], want);
    EXPECT_EQ(info->m_strExecutionLevel, "asInvoker");
    EXPECT_EQ(info->m_strUiAccess, "false");
    EXPECT_EQ(info->m_strDpiAware, "true/pm");
    EXPECT_EQ(info->m_strDpiAwareness, "PerMonitorV2");
    // A manifest lists supported systems by GUID; the ones recognised here come back as readable
    // names.
    EXPECT_EQ(info->m_vecSupportedOs, (std::vector<std::string>{"Windows 10/11", "Windows 7"}));
    EXPECT_FALSE(CManifest::ReadFile(kFixtures + "app.exe"));
}

TEST(ManifestTest, AFileBesideTheModuleIsItsManifestAndBadXmlSaysWhy) {
    CTempDir dir;
    WriteFile(dir / "plain.exe", CPeBuilder::Module("plain.exe", {}, {}));
    const std::string xml =
        "<assembly xmlns='urn:schemas-microsoft-com:asm.v1'><dependency><dependentAssembly>"
        "<assemblyIdentity name='Microsoft.VC90.CRT' version='9.0.21022.8' "
        "processorArchitecture='x86' publicKeyToken='1fc8b3b9a1e18e3b'/></dependentAssembly>"
        "</dependency><compatibility><application><supportedOS Id='{00000000-1111}'/>"
        "</application></compatibility></assembly>";
    // The manifest is found by the module's full file name with .manifest added, so plain.exe
    // needs plain.exe.manifest; m_strSource then holds that path instead of a resource name.
    WriteFile(dir / "plain.exe.manifest", std::vector<uint8_t>(xml.begin(), xml.end()));
    const std::optional<ManifestInfo> info = CManifest::ReadFile(dir / "plain.exe");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->m_strSource, dir / "plain.exe.manifest");
    ASSERT_EQ(info->m_vecDependencies.size(), 1u);
    EXPECT_EQ(info->m_vecDependencies[0].m_strName, "Microsoft.VC90.CRT");
    EXPECT_EQ(info->m_vecSupportedOs, std::vector<std::string>{"{00000000-1111}"});  // as written

    // Bad text still yields a ManifestInfo, with no dependencies and a non-empty m_strError. The
    // three cases are elements left open, text without any element, and no text.
    for (const std::string bad : {"<assembly><dependency>", "not xml at all", ""}) {
        const ManifestInfo broken = CManifest::Parse(bad, "test");
        EXPECT_TRUE(broken.m_vecDependencies.empty()) << bad;
        EXPECT_FALSE(broken.m_strError.empty()) << bad;  // an empty text is no document either
    }
    // Deeply nested elements end the search, not the stack.
    std::string deep;
    // The 100000 elements are nested and never closed, so a walk that recursed once per level
    // without a limit could exhaust the stack. Only the empty dependency list is checked, not the
    // error text.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_TRUE(CManifest::Parse(deep, "deep").m_vecDependencies.empty());
}

}  // namespace
