// The bounded tool that reads disc images: a program that hangs, floods its
// output, or fails is stopped or refused with why, and its output goes where
// it is asked to, whole.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "index/system/BoundedTool.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using ::testing::HasSubstr;

TEST(BoundedToolTest, AProgramIsStoppedOrRefusedWithWhy) {
    struct Case {
        const char* m_szScript;
        CBoundedTool::Limits m_limits;
        bool m_bOk;
        const char* m_szWhy;
        const char* m_szOut;
    };
    for (const Case& c : {
             Case{"printf 'a\\nb'", {5, 100}, true, "", "a\nb"},
             Case{"sleep 30", {1, 100}, false, "did not finish within 1 seconds", ""},
             // Its child keeps the pipe open: the group is ended all the same.
             Case{"(sleep 30 &) ; sleep 30", {1, 100}, false, "did not finish within 1", ""},
             Case{"yes", {5, 4096}, false, "printed more than 4096 bytes", ""},
             Case{"exit 3", {5, 100}, false, "exited with status 3", ""},
             Case{"kill -9 $$", {5, 100}, false, "was ended by signal 9", ""},
         }) {
        SCOPED_TRACE(c.m_szScript);
        const CBoundedTool::Ran ran = CBoundedTool::Run({"sh", "-c", c.m_szScript}, c.m_limits);
        EXPECT_EQ(ran.m_bOk, c.m_bOk);
        EXPECT_THAT(ran.m_strWhy, HasSubstr(c.m_szWhy));
        if (c.m_bOk) {
            EXPECT_EQ(ran.m_strOut, c.m_szOut);
        }
    }
    const CBoundedTool::Ran none = CBoundedTool::Run({"ornavue-no-such-program"}, {});
    EXPECT_FALSE(none.m_bOk);
    EXPECT_THAT(none.m_strWhy, HasSubstr("could not be run"));

    // To a file: every byte, and the count.
    testpe::CTempDir dir;
    const int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const CBoundedTool::Ran big =
        CBoundedTool::Run({"sh", "-c", "head -c 1000000 /dev/zero"}, {10, 1000000}, fd);
    ::close(fd);
    EXPECT_TRUE(big.m_bOk) << big.m_strWhy;
    EXPECT_EQ(big.m_nBytes, 1000000u);
    EXPECT_EQ(testpe::ReadFile(dir / "out").size(), 1000000u);
}
