#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "analysis/search/ModuleLocator.h"
#include "host/ProcessEnvironment.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedCwd.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

struct SplitCase {
    const char* m_szValue;
    std::vector<std::string> m_dirs;
};

class PathVariableTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PathVariableTest, SplitsAtSemicolonsKeepingInnerSpaces) {
    EXPECT_EQ(CModuleLocator::SplitPathVariable(GetParam().m_szValue), GetParam().m_dirs);
}

INSTANTIATE_TEST_SUITE_P(Values, PathVariableTest,
                         ::testing::Values(SplitCase{"", {}}, SplitCase{";;", {}},
                                           SplitCase{"/a;/b", {"/a", "/b"}},
                                           SplitCase{"/a;;/b;", {"/a", "/b"}},
                                           SplitCase{"  /my dir/bin  ; /b", {"/my dir/bin", "/b"}},
                                           SplitCase{"/a:/b", {"/a:/b"}}));

TEST(ModuleLocatorTest, OnlyPlainFileNamesAreJoinedToFolders) {
    for (const char* bad :
         {"", ".", "..", "../x.dll", "sub/x.dll", "/etc/x.dll", "..\\x.dll", "a\\b.dll"})
        EXPECT_FALSE(CModuleLocator::IsPlainFileName(bad)) << bad;
    for (const char* good : {"x.dll", "KERNEL32.DLL", "...dll", "my lib.dll"})
        EXPECT_TRUE(CModuleLocator::IsPlainFileName(good)) << good;
}

class ModuleSearchTest : public ::testing::Test {
protected:
    ModuleSearchTest() {
        for (const char* d : {"module/", "cwd/", "path1/", "path 2/"})
            std::filesystem::create_directory(m_root / d);
    }
    void Put(const std::string& rel) { WriteFile(m_root / rel, {'M', 'Z'}); }
    std::optional<std::string> Locate(const std::string& name) {
        CScopedCwd cwd(m_root / "cwd");
        CScopedEnv env("Path", (m_root / "path1") + ";" + (m_root / "path 2"));
        CModuleLocator locator(m_root / "module/", CProcessEnvironment::SearchPath());
        return locator.Locate(name);
    }
    CTempDir m_root;
};

TEST_F(ModuleSearchTest, SearchesModuleFolderThenCurrentDirectoryThenPath) {
    Put("path 2/x.dll");
    EXPECT_EQ(Locate("x.dll"), m_root / "path 2/x.dll");
    Put("path1/x.dll");
    EXPECT_EQ(Locate("x.dll"), m_root / "path1/x.dll");
    Put("cwd/x.dll");
    EXPECT_EQ(Locate("x.dll"), m_root / "cwd/x.dll");
    Put("module/x.dll");
    EXPECT_EQ(Locate("x.dll"), m_root / "module/x.dll");
    EXPECT_EQ(Locate("absent.dll"), std::nullopt);
}

TEST_F(ModuleSearchTest, MatchesNamesCaseInsensitivelyAfterTheExactName) {
    Put("module/Lib.Dll");
    EXPECT_EQ(Locate("LIB.DLL"), m_root / "module/Lib.Dll");
    Put("module/LIB.DLL");
    EXPECT_EQ(Locate("LIB.DLL"), m_root / "module/LIB.DLL");
    EXPECT_EQ(Locate("lib.dll"), m_root / "module/LIB.DLL");  // the first of the matches by name
}

TEST_F(ModuleSearchTest, OnlyRegularFilesCount) {
    std::filesystem::create_directory(m_root / "module/dir.dll");
    ASSERT_EQ(::mkfifo((m_root / "module/fifo.dll").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("loop.dll", (m_root / "module/loop.dll").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (m_root / "module/null.dll").c_str()), 0);
    for (const char* name : {"dir.dll", "fifo.dll", "loop.dll", "null.dll"})
        EXPECT_EQ(Locate(name), std::nullopt) << name;

    Put("path1/target.dll");
    ASSERT_EQ(
        ::symlink((m_root / "path1/target.dll").c_str(), (m_root / "module/link.dll").c_str()), 0);
    EXPECT_EQ(Locate("link.dll"), m_root / "module/link.dll");
    // A directory in the module folder does not hide a file further on.
    Put("path1/dir.dll");
    EXPECT_EQ(Locate("dir.dll"), m_root / "path1/dir.dll");
}

TEST_F(ModuleSearchTest, APathIsTakenAsGiven) {
    Put("cwd/x.dll");
    EXPECT_EQ(Locate(m_root / "cwd/x.dll"), m_root / "cwd/x.dll");
    EXPECT_EQ(Locate(m_root / "cwd/absent.dll"), std::nullopt);
}

// The folders after the module's own come as a value: the search reads
// neither the working directory nor the environment.
TEST(ModuleLocatorValueTest, SearchesTheFoldersOfTheValueInOrder) {
    CTempDir root;
    for (const char* dir : {"module", "cwd", "p1", "p2"})
        std::filesystem::create_directory(root / dir);
    auto put = [&](const std::string& rel) { WriteFile(root / rel, {'x'}); };
    CModuleLocator locator(root / "module/",
                           CSearchPath{root / "cwd/", {root / "p1/", root / "p2/"}});
    put("p2/a.dll");
    EXPECT_EQ(locator.Locate("a.dll"), root / "p2/a.dll");
    put("p1/b.dll");
    put("p2/b.dll");
    EXPECT_EQ(locator.Locate("b.dll"), root / "p1/b.dll");
    put("cwd/c.dll");
    put("p1/c.dll");
    EXPECT_EQ(locator.Locate("c.dll"), root / "cwd/c.dll");
    put("module/d.dll");
    put("cwd/d.dll");
    EXPECT_EQ(locator.Locate("d.dll"), root / "module/d.dll");
    EXPECT_EQ(locator.Locate("e.dll"), std::nullopt);
}

}  // namespace

// Listings shared by many probes: a folder is listed once while it stays as
// it was; a name added to it is found, as is one of another case; the
// folders used least lately are let go.
TEST(FolderListingsTest, ShareAFolderUntilItChanges) {
    CTempDir dir;
    WriteFile(dir / "Alpha.DLL", CPeBuilder::SimpleDll("alpha.dll", {"F"}));
    auto shared = std::make_shared<CFolderListings>();
    const auto first = shared->Get(dir.Path());
    EXPECT_EQ(shared->Get(dir.Path()), first);  // the same listing, not listed again
    CFileProbe one(shared), two(shared);
    EXPECT_EQ(one.Find(dir.Path(), "alpha.dll"), dir / "Alpha.DLL");
    // A file added later: the folder's time moves (set here, as a coarse
    // clock might not move it), and it is listed again.
    WriteFile(dir / "BETA.dll", CPeBuilder::SimpleDll("beta.dll", {"F"}));
    const timespec later[2] = {{1'800'000'000, 0}, {1'800'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.Path().c_str(), later, 0), 0);
    EXPECT_NE(shared->Get(dir.Path()), first);
    EXPECT_EQ(two.Find(dir.Path(), "beta.dll"), dir / "BETA.dll");
    // At most kFolders folders are kept: the first, unused since, is let go.
    std::vector<CTempDir> others(CFolderListings::kFolders);
    const auto kept = shared->Get(dir.Path());
    for (const CTempDir& other : others) shared->Get(other.Path());
    EXPECT_NE(shared->Get(dir.Path()), kept);
}
