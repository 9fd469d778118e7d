// The private folder an install image is extracted into goes, with all
// it holds, when its object goes and when a signal ends the process.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "index/system/TempFolder.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Fills folder with nested folders, files and a link that leads out to outside.
void Fill(const std::string& folder, const std::string& outside) {
    fs::create_directories(folder + "Windows/System32/config");
    testpe::WriteFile(folder + "Windows/System32/a.dll", std::vector<uint8_t>(10, 'a'));
    testpe::WriteFile(folder + "Windows/System32/config/SYSTEM", std::vector<uint8_t>(10, 's'));
    fs::create_symlink(outside, folder + "Windows/out");
}

}  // namespace

TEST(TempFolderTest, TheFolderGoesWithItsObjectOrASignal) {
    testpe::CTempDir dir;
    testpe::CScopedEnv tmp("TMPDIR", dir / "tmp");
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "kept");
    testpe::WriteFile(dir / "kept/file", std::vector<uint8_t>(3, 'k'));
    std::string path;
    {
        CTempFolder folder;
        path = folder.Path();
        ASSERT_EQ(path.rfind(dir / "tmp/ornavue-system-", 0), 0u) << path;
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        Fill(path, dir / "kept");
    }
    EXPECT_FALSE(fs::exists(path));
    // The link was removed, not what it leads to.
    EXPECT_TRUE(fs::exists(dir / "kept/file"));

    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            CTempFolder::RemoveOnSignals();
            CTempFolder folder;
            Fill(folder.Path(), dir / "kept");
            for (int i = 0; i < 300; ++i)
                testpe::WriteFile(folder.Path() + "Windows/System32/f" + std::to_string(i),
                                  std::vector<uint8_t>(100, 'f'));
            const std::string& p = folder.Path();
            if (::write(fds[1], p.data(), p.size()) < 0) ::_exit(3);
            ::close(fds[1]);
            ::raise(sig);
            ::_exit(4);  // not reached: the signal ends the process
        }
        ::close(fds[1]);
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_GT(n, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_FALSE(fs::exists(std::string(buffer, static_cast<size_t>(n))));
    }
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    EXPECT_TRUE(fs::exists(dir / "kept/file"));
}
