// A Windows install image read out for a profile: what is extracted (the
// profile's files and nothing else), and the bounds that stop an image
// asking for more before anything is written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "index/system/SystemSourceOpener.h"
#include "tests/support/CliRun.h"
#include "tests/support/HiveWriter.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// Every file under root, as paths below it, sorted.
std::vector<std::string> Files(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) out.push_back(e.path().string().substr(root.size()));
    std::sort(out.begin(), out.end());
    return out;
}

// An image of a Windows tree with files a profile reads and files it does
// not (a subfolder of System32, a program folder, an unlisted store file).
struct Image {
    CTempDir dir;
    std::string m_strWim = dir / "x.wim";
    bool m_bMade = false;
    Image() {
        const std::string w = dir / "tree/WINDOWS/";
        fs::create_directories(w + "system32/config");
        fs::create_directories(w + "system32/drivers");
        fs::create_directories(w + "SysWOW64");
        fs::create_directories(dir / "tree/Program Files/App");
        WriteFile(w + "system32/kernel32.dll", CPeBuilder::SimpleDll("kernel32.dll", {"A"}, true));
        WriteFile(w + "system32/ntdll.dll", CPeBuilder::SimpleDll("ntdll.dll", {"B"}, true));
        WriteFile(w + "system32/config/SYSTEM", testhive::SystemHive({"kernel32.dll"}));
        WriteFile(w + "system32/config/SOFTWARE", std::vector<uint8_t>(5000, 's'));
        WriteFile(w + "system32/drivers/disk.sys", std::vector<uint8_t>(5000, 'd'));
        WriteFile(w + "SysWOW64/kernel32.dll", CPeBuilder::SimpleDll("kernel32.dll", {"A"}));
        WriteFile(dir / "tree/Program Files/App/app.exe", std::vector<uint8_t>(5000, 'a'));
        const std::string id = "x86_a.b_0123456789abcdef_1.0.0.0_none_0badf00d";
        fs::create_directories(w + "winsxs/manifests");
        fs::create_directories(w + "winsxs/" + id);
        const std::string manifest =
            "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
            "<assemblyIdentity type=\"win32\" name=\"A.B\" version=\"1.0.0.0\" "
            "processorArchitecture=\"x86\" publicKeyToken=\"0123456789abcdef\"/>"
            "<file name=\"b.dll\"/></assembly>";
        WriteFile(w + "winsxs/manifests/" + id + ".manifest",
                  std::vector<uint8_t>(manifest.begin(), manifest.end()));
        WriteFile(w + "winsxs/" + id + "/B.DLL", CPeBuilder::SimpleDll("b.dll", {"C"}));
        WriteFile(w + "winsxs/" + id + "/other.dll", std::vector<uint8_t>(5000, 'o'));
        // One file under two names, as Windows keeps a store's file and its System32 copy.
        fs::create_hard_link(w + "winsxs/" + id + "/B.DLL", w + "system32/b.dll");
        m_bMade = std::system(("wimlib-imagex capture " + Quote(dir / "tree") + " " +
                               Quote(m_strWim) + " One >/dev/null 2>&1")
                                  .c_str()) == 0;
    }
};

}  // namespace

// Only the profile's files come out, under the image's own names (any
// letter case), and the private folder goes with the result.
TEST(WimReaderTest, OnlyTheProfilesFilesAreExtracted) {
    if (std::system("command -v wimlib-imagex >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "wimlib-imagex (Debian's wimtools) is not installed";
    Image image;
    ASSERT_TRUE(image.m_bMade);
    std::string temp;
    {
        const CSystemSourceOpener::Opened opened =
            CSystemSourceOpener::Open("x.wim", image.dir.Path());
        ASSERT_EQ(opened.m_strError, "");
        ASSERT_TRUE(opened.m_pTemp);
        temp = opened.m_pTemp->Path();
        EXPECT_EQ(opened.m_strFolder, temp + "tree/WINDOWS/");
        EXPECT_EQ(opened.m_strShown, image.m_strWim + ":1");
        ASSERT_TRUE(opened.m_optSource);
        EXPECT_EQ(opened.m_optSource->m_strImageName, "One");
        const std::string id = "x86_a.b_0123456789abcdef_1.0.0.0_none_0badf00d";
        EXPECT_EQ(Files(temp), (std::vector<std::string>{
                                   "tree/WINDOWS/SysWOW64/kernel32.dll",
                                   "tree/WINDOWS/system32/b.dll",
                                   "tree/WINDOWS/system32/config/SYSTEM",
                                   "tree/WINDOWS/system32/kernel32.dll",
                                   "tree/WINDOWS/system32/ntdll.dll",
                                   "tree/WINDOWS/winsxs/manifests/" + id + ".manifest",
                                   "tree/WINDOWS/winsxs/" + id + "/B.DLL",
                               }));
        // Extracted as one file still, whichever part of the work took it.
        EXPECT_TRUE(fs::equivalent(temp + "tree/WINDOWS/system32/b.dll",
                                   temp + "tree/WINDOWS/winsxs/" + id + "/B.DLL"));
    }
    EXPECT_FALSE(fs::exists(temp));
    // A folder, or a file that is no image, is the maker's to judge.
    EXPECT_EQ(CSystemSourceOpener::Open("tree/WINDOWS", image.dir.Path()).m_strFolder,
              "tree/WINDOWS");
    const CSystemSourceOpener::Opened plain =
        CSystemSourceOpener::Open("tree/Program Files/App/app.exe:1", image.dir.Path());
    EXPECT_EQ(plain.m_strError, "");
    EXPECT_FALSE(plain.m_pTemp);
}

// Past each bound the image is refused, with what it asked, and nothing of it is kept.
TEST(WimReaderTest, AnImageAskingTooMuchIsRefusedFirst) {
    if (std::system("command -v wimlib-imagex >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "wimlib-imagex (Debian's wimtools) is not installed";
    Image image;
    ASSERT_TRUE(image.m_bMade);
    struct Case {
        const char* m_szName;
        CWimReader::Limits m_limits;
        const char* m_szSaid;
    };
    for (const Case& c :
         {Case{"bytes", {1024, 262144, 4000000, 4}, "more than the 1024 bytes allowed"},
          Case{"files", {16ULL << 30, 6, 4000000, 4}, "more than 6 files to extract"},
          Case{"entries", {16ULL << 30, 262144, 6, 4}, "more than 6 entries"}}) {
        SCOPED_TRACE(c.m_szName);
        const CSystemSourceOpener::Opened opened =
            CSystemSourceOpener::Open(image.m_strWim, "/", c.m_limits);
        EXPECT_THAT(opened.m_strError, HasSubstr(c.m_szSaid));
        EXPECT_FALSE(opened.m_pTemp);
    }
    // At the bounds themselves it is read.
    const CSystemSourceOpener::Opened exact =
        CSystemSourceOpener::Open(image.m_strWim, "/", {1 << 20, 7, 100, 4});
    EXPECT_EQ(exact.m_strError, "");
}
