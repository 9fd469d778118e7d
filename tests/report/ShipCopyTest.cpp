// Copies of the DLLs a program ships: whole or not at all, whatever the
// file names, the source or the folder do meanwhile.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "analysis/graph/ModuleGraphBuilder.h"
#include "report/ship/ShipList.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;
using ::testing::HasSubstr;

namespace {

std::string Bytes(const std::string& path) {
    const std::vector<uint8_t> b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A file whose size says more than it holds: the kernel's files under /sys
// are 4096 bytes by their size and hold a line. A source that shrank while
// it was copied reads the same way.
std::string ShortFile() {
    for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state",
                             "/sys/kernel/uevent_seqnum", "/sys/kernel/profiling"}) {
        struct stat st {};
        if (::stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<off_t>(Bytes(path).size()) < st.st_size)
            return path;
    }
    return {};
}

TEST(ShipCopyTest, ACopyIsWholeOrFails) {
    CTempDir dir;
    std::filesystem::create_directories(dir / "to");
    const std::string source = ShortFile();
    if (source.empty()) GTEST_SKIP() << "no file under /sys reads shorter than its size";
    const CShipList::Copy copy = CShipList::CopyOne(source, dir / "to/", false);
    EXPECT_EQ(copy.m_eAction, CShipList::Action::Failed);
    EXPECT_THAT(copy.m_strError, HasSubstr("the file changed while it was copied"));
    // Nothing is left behind, not even the temporary file.
    EXPECT_TRUE(Names(dir / "to").empty());
}

// A name of the longest length a folder takes is copied: the temporary
// name beside it is short.
TEST(ShipCopyTest, ANameOfTheLongestLengthIsCopied) {
    CTempDir dir;
    std::filesystem::create_directories(dir / "from");
    std::filesystem::create_directories(dir / "to");
    for (size_t length : {248u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".dll";
        WriteFile(dir / ("from/" + name), CPeBuilder::SimpleDll("x.dll", {"F"}));
        const CShipList::Copy copy = CShipList::CopyOne(dir / ("from/" + name), dir / "to/", false);
        EXPECT_EQ(copy.m_eAction, CShipList::Action::Copied) << copy.m_strError;
        EXPECT_EQ(Bytes(dir / ("to/" + name)), Bytes(dir / ("from/" + name)));
    }
}

// A temporary file that a killed run left is removed by the next run; one
// that a running copy holds is not.
TEST(ShipCopyTest, ATemporaryFileOfAKilledRunIsRemoved) {
    CTempDir dir;
    std::filesystem::create_directories(dir / "to");
    WriteFile(dir / "to/.ornavue-copy.AbC123", {1, 2, 3});
    WriteFile(dir / "to/.ornavue-copy.HeLd00", {1, 2, 3});
    WriteFile(dir / "to/.other", {1});
    const int held = ::open((dir / "to/.ornavue-copy.HeLd00").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The program: one DLL to ship, beside it.
    WriteFile(dir / "app.exe", CPeBuilder::Module("app.exe", {"a.dll"}, {}));
    WriteFile(dir / "a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
    const CModuleGraph graph = CModuleGraphBuilder(CSearchPath{}).Build(dir / "app.exe");
    const CShipList ship(graph, false, nullptr);
    const std::vector<CShipList::Copy> copies = ship.CopyTo(dir / "to", false);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].m_eAction, CShipList::Action::Copied);
    EXPECT_EQ(Names(dir / "to"),
              (std::vector<std::string>{".ornavue-copy.HeLd00", ".other", "a.dll"}));
    ::close(held);
}

// A folder that cannot be made says why, for each file.
TEST(ShipCopyTest, AFolderThatCannotBeMadeSaysWhy) {
    CTempDir dir;
    WriteFile(dir / "app.exe", CPeBuilder::Module("app.exe", {"a.dll"}, {}));
    WriteFile(dir / "a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
    WriteFile(dir / "file", {1});
    const CModuleGraph graph = CModuleGraphBuilder(CSearchPath{}).Build(dir / "app.exe");
    const CShipList ship(graph, false, nullptr);
    const std::vector<CShipList::Copy> copies = ship.CopyTo(dir / "file/sub", false);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].m_eAction, CShipList::Action::Failed);
    EXPECT_EQ(copies[0].m_strError, "Not a directory");

    // Under a read-only mount (in a namespace of its own, where that is allowed).
    std::filesystem::create_directories(dir / "ro");
    const std::string cmd = "unshare -rm sh -c 'mount -t tmpfs -o ro none " + (dir / "ro") +
                            " && " ORNAVUE_CLI " --ship --copy-to " + (dir / "ro/sub") + " " +
                            (dir / "app.exe") + "' >" + (dir / "out") + " 2>&1";
    if (std::system(("unshare -rm true 2>/dev/null")) != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    // The copy fails, as it must: what it says is read from out.
    [[maybe_unused]] const int status = std::system(cmd.c_str());
    EXPECT_THAT(Bytes(dir / "out"), HasSubstr("Read-only file system"));
}

}  // namespace
