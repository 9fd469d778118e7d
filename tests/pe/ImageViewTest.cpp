#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/pe/ImageView.h"
#include "host/ProcessEnvironment.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

std::vector<uint8_t> BaseImage(Layout* layout) {
    return CPeBuilder()
        .SetExports(ExportSpec{"BASE.DLL", 1, {{0x1000, {}}}, {{"One", 0}}})
        .Build(layout);
}

struct HeaderCase {
    const char* m_szName;
    std::function<void(std::vector<uint8_t>&, const Layout&)> m_mutate;
    CImageView::Error m_eError;
    const char* m_szDetail;
};

class ImageViewHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ImageViewHeaderTest, RefusesBrokenHeadersWithAReason) {
    CTempDir dir;
    Layout layout;
    std::vector<uint8_t> bytes = BaseImage(&layout);
    GetParam().m_mutate(bytes, layout);
    WriteFile(dir / "m.dll", bytes);

    CImageView::OpenResult why;
    EXPECT_FALSE(CImageView::Open(dir / "m.dll", &why).has_value());
    EXPECT_EQ(why.m_eError, GetParam().m_eError);
    EXPECT_EQ(why.m_strDetail, GetParam().m_szDetail);
}

// File offsets of two file header fields (the builder puts the PE header at 0x80).
const uint32_t kNumberOfSections = 0x80 + offsetof(pe::IMAGE_NT_HEADERS32, FileHeader) +
                                   offsetof(pe::IMAGE_FILE_HEADER, NumberOfSections);
const uint32_t kSizeOfOptionalHeader = 0x80 + offsetof(pe::IMAGE_NT_HEADERS32, FileHeader) +
                                       offsetof(pe::IMAGE_FILE_HEADER, SizeOfOptionalHeader);
const uint32_t kLfanew = offsetof(pe::IMAGE_DOS_HEADER, e_lfanew);

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageViewHeaderTest,
    ::testing::Values(
        HeaderCase{"Empty", [](auto& b, auto&) { b.clear(); }, CImageView::Error::NotPe,
                   "empty file"},
        HeaderCase{"ShorterThanDosHeader", [](auto& b, auto&) { b.resize(40); },
                   CImageView::Error::NotPe, "file too small for a DOS header"},
        HeaderCase{"NoMz", [](auto& b, auto&) { b[0] = 'Z'; }, CImageView::Error::NotPe,
                   "no MZ signature"},
        HeaderCase{"NegativeLfanew", [](auto& b, auto&) { Put32(b, kLfanew, 0x80000000u); },
                   CImageView::Error::NotPe, "e_lfanew is negative"},
        HeaderCase{"LfanewPastEnd",
                   [](auto& b, auto&) { Put32(b, kLfanew, static_cast<uint32_t>(b.size()) - 2); },
                   CImageView::Error::NotPe, "PE header outside the file"},
        HeaderCase{"NoPeSignature", [](auto& b, auto& l) { b[l.m_nNtOffset + 1] = 'X'; },
                   CImageView::Error::NotPe, "no PE signature"},
        // A PE32+ optional header is 0x70 bytes before its directories: one
        // of PE32's 0x60 is too short for it.
        HeaderCase{"Pe32PlusOptionalHeaderCutShort",
                   [](auto& b, auto& l) {
                       Put16(b, l.m_nOptionalHeaderOffset, 0x20B);
                       Put16(b, kSizeOfOptionalHeader, 0x60);
                   },
                   CImageView::Error::NotPe, "optional header too small"},
        HeaderCase{"RomImage", [](auto& b, auto& l) { Put16(b, l.m_nOptionalHeaderOffset, 0x107); },
                   CImageView::Error::NotPe, "optional header magic is not 0x10B or 0x20B"},
        HeaderCase{"TinyOptionalHeader",
                   [](auto& b, auto&) { Put16(b, kSizeOfOptionalHeader, 0x40); },
                   CImageView::Error::NotPe, "optional header too small"},
        HeaderCase{"SectionTablePastEnd",
                   [](auto& b, auto&) { Put16(b, kNumberOfSections, 0xFFFF); },
                   CImageView::Error::NotPe, "section table past the end of the file"},
        HeaderCase{"SectionRawDataPastEnd", [](auto& b, auto&) { b.resize(b.size() - 1); },
                   CImageView::Error::NotPe, "section 1 raw data past the end of the file"},
        HeaderCase{"SectionRawPointerHuge",
                   [](auto& b, auto& l) {
                       Put32(b,
                             l.m_nSectionTableOffset +
                                 offsetof(pe::IMAGE_SECTION_HEADER, PointerToRawData),
                             0xFFFFFF00u);
                   },
                   CImageView::Error::NotPe, "section 1 raw data past the end of the file"}),
    [](const auto& p) { return std::string(p.param.m_szName); });

TEST(ImageViewOpenTest, RefusesWhatIsNotARegularFile) {
    CTempDir dir;
    ASSERT_EQ(::mkdir((dir / "folder.dll").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo.dll").c_str(), 0644), 0);

    CImageView::OpenResult why;
    EXPECT_FALSE(CImageView::Open(dir / "folder.dll", &why));
    EXPECT_EQ(why.m_eError, CImageView::Error::NotRegularFile);
    // A FIFO with no writer would block a plain open for ever.
    EXPECT_FALSE(CImageView::Open(dir / "fifo.dll", &why));
    EXPECT_EQ(why.m_eError, CImageView::Error::NotRegularFile);
    EXPECT_FALSE(CImageView::Open(dir / "absent.dll", &why));
    EXPECT_EQ(why.m_eError, CImageView::Error::CannotOpen);
    EXPECT_EQ(why.Describe(), "No such file or directory");
}

// Opening some devices has effects of their own (a tape rewinds, a terminal
// becomes the controlling one): what is not a regular file is never opened,
// even through a link named like a module. inotify sees every open.
TEST(ImageViewOpenTest, NeverOpensWhatIsNotARegularFile) {
    CTempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink((dir / "fifo").c_str(), (dir / "link.dll").c_str()), 0);
    WriteFile(dir / "real.dll", BaseImage(nullptr));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    auto opens = [&](const std::string& path) {
        const int wd = ::inotify_add_watch(watch, path.c_str(), IN_OPEN);
        EXPECT_GE(wd, 0);
        CImageView::OpenResult why;
        (void)CImageView::Open(dir / (path == dir / "fifo" ? "link.dll" : "real.dll"), &why);
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        ::inotify_rm_watch(watch, wd);
        return std::make_pair(n > 0, why.m_eError);
    };
    EXPECT_EQ(opens(dir / "fifo"), std::make_pair(false, CImageView::Error::NotRegularFile));
    EXPECT_EQ(opens(dir / "real.dll"), std::make_pair(true, CImageView::Error::None));
    ::close(watch);
}

TEST(ImageViewOpenTest, RefusesAFileWithoutReadPermission) {
    CTempDir dir;
    WriteFile(dir / "secret.dll", BaseImage(nullptr));
    ASSERT_EQ(::chmod((dir / "secret.dll").c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    auto reason = [&] {
        CImageView::OpenResult why;
        return CImageView::Open(dir / "secret.dll", &why) ? std::string("opened") : why.Describe();
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(reason(), "Permission denied");
        return;
    }
    // Root reads every file: ask as an ordinary user, in a child process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(!dropped ? 2 : reason() == "Permission denied" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "2: could not become an ordinary user; 1: the file was read";
}

// A folder's entry opened in the open folder (as a folder scan opens what its
// listing found) says what opening its path says, for every kind of entry;
// a link is followed only as Open follows it, so what it leads to that is no
// regular file is never opened.
TEST(ImageViewOpenInTest, SaysWhatOpeningThePathSays) {
    CTempDir dir;
    CTempDir other;
    WriteFile(dir / "real.dll", BaseImage(nullptr));
    WriteFile(other / "far.dll", BaseImage(nullptr));
    WriteFile(dir / "empty.dll", {});
    WriteFile(dir / "text.dll", {'M', 'Z', 'n', 'o'});
    WriteFile(dir / "secret.dll", BaseImage(nullptr));
    ASSERT_EQ(::chmod((dir / "secret.dll").c_str(), 0), 0);
    ASSERT_EQ(::mkdir((dir / "folder.dll").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((other / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink((other / "far.dll").c_str(), (dir / "link.dll").c_str()), 0);
    ASSERT_EQ(::symlink((other / "fifo").c_str(), (dir / "fifo.dll").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent", (dir / "dangling.dll").c_str()), 0);
    ASSERT_EQ(::symlink("loop.dll", (dir / "loop.dll").c_str()), 0);
    const int dirFd = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const int fifoWatch = ::inotify_add_watch(watch, (other / "fifo").c_str(), IN_OPEN);
    ASSERT_GE(fifoWatch, 0);
    const struct {
        const char* m_szName;
        bool m_bOpens;
        CImageView::Error m_eError;
    } cases[] = {
        {"real.dll", true, CImageView::Error::None},
        {"link.dll", true, CImageView::Error::None},
        {"empty.dll", false, CImageView::Error::NotPe},
        {"text.dll", false, CImageView::Error::NotPe},
        {"folder.dll", false, CImageView::Error::NotRegularFile},
        {"fifo.dll", false, CImageView::Error::NotRegularFile},
        {"dangling.dll", false, CImageView::Error::CannotOpen},
        {"loop.dll", false, CImageView::Error::CannotOpen},
        {"absent.dll", false, CImageView::Error::CannotOpen},
        // Root reads every file.
        {"secret.dll", ::geteuid() == 0,
         ::geteuid() == 0 ? CImageView::Error::None : CImageView::Error::CannotOpen},
    };
    for (const auto& c : cases) {
        CImageView::OpenResult in, byPath;
        const bool opened = CImageView::OpenIn(dirFd, dir.Path(), c.m_szName, &in).has_value();
        EXPECT_EQ(opened, c.m_bOpens) << c.m_szName;
        EXPECT_EQ(in.m_eError, c.m_eError) << c.m_szName;
        EXPECT_EQ(CImageView::Open(dir / c.m_szName, &byPath).has_value(), opened) << c.m_szName;
        EXPECT_EQ(in.m_eError, byPath.m_eError) << c.m_szName;
        EXPECT_EQ(in.m_bRegularFileThere, byPath.m_bRegularFileThere) << c.m_szName;
        EXPECT_EQ(in.Describe(), byPath.Describe()) << c.m_szName;
    }
    alignas(inotify_event) char buffer[4096];
    EXPECT_LE(::read(watch, buffer, sizeof buffer), 0) << "the FIFO behind a link was opened";
    ::close(watch);
    ::close(dirFd);
}

class ImageViewMappingTest : public ::testing::Test {
protected:
    // One section at RVA 0x1000 whose raw data is followed in the file by an
    // overlay of 0xCC bytes, which no RVA may ever show.
    void Open(uint32_t virtualSize, uint32_t sizeOfImage) {
        Layout layout;
        std::vector<uint8_t> bytes = BaseImage(&layout);
        m_nRawSize = Get32(bytes, layout.m_nSectionTableOffset +
                                      offsetof(pe::IMAGE_SECTION_HEADER, SizeOfRawData));
        Put32(bytes, layout.m_nSectionTableOffset + offsetof(pe::IMAGE_SECTION_HEADER, VirtualSize),
              virtualSize);
        Put32(bytes,
              layout.m_nOptionalHeaderOffset + offsetof(pe::IMAGE_OPTIONAL_HEADER32, SizeOfImage),
              sizeOfImage);
        bytes.resize(bytes.size() + 0x800, 0xCC);
        WriteFile(m_dir / "m.dll", bytes);
        m_view = CImageView::Open(m_dir / "m.dll");
        ASSERT_TRUE(m_view);
    }
    CTempDir m_dir;
    std::optional<CImageView> m_view;
    uint32_t m_nRawSize = 0;
};

TEST_F(ImageViewMappingTest, ReadsHeadersAndSectionBytesByRva) {
    Open(0x3000, 0x5000);
    EXPECT_EQ(m_view->Read<uint16_t>(0), 0x5A4D);
    EXPECT_EQ(m_view->ImageBase(), CPeBuilder::kImageBase);
    EXPECT_EQ(m_view->SizeOfImage(), 0x5000u);
    const auto dir = m_view->Read<pe::IMAGE_EXPORT_DIRECTORY>(m_view->Directory(0).VirtualAddress);
    ASSERT_TRUE(dir);
    EXPECT_EQ(m_view->ReadCString(dir->Name, 100), "BASE.DLL");
}

TEST_F(ImageViewMappingTest, BytesNoRawDataSuppliesReadAsZero) {
    Open(0x3000, 0x5000);
    // Past the raw data but inside the section, in the gap after it, and up to SizeOfImage.
    for (uint32_t rva : {0x1000 + m_nRawSize, 0x1000 + m_nRawSize + 0x10, 0x4800u, 0x4FFCu}) {
        EXPECT_EQ(m_view->Read<uint32_t>(rva), 0u) << std::hex << rva;
        EXPECT_EQ(m_view->BackedSize(rva), 0u) << std::hex << rva;
    }
    // A read that straddles the end of the raw data gets file bytes then zeros.
    const auto straddle = m_view->Read<uint64_t>(0x1000 + m_nRawSize - 4);
    ASSERT_TRUE(straddle);
    EXPECT_EQ(*straddle >> 32, 0u);
    EXPECT_EQ(m_view->BackedSize(0x1000), m_nRawSize);
}

TEST_F(ImageViewMappingTest, ARangeIsReadableExactlyInsideSizeOfImage) {
    Open(0x3000, 0x5000);
    EXPECT_TRUE(m_view->IsReadable(0x4FFC, 4));
    EXPECT_FALSE(m_view->IsReadable(0x4FFD, 4));
    EXPECT_FALSE(m_view->Read<uint32_t>(0x4FFD).has_value());
    EXPECT_FALSE(m_view->IsReadable(0xFFFFFFFFu, 2));  // no wrap-around
    EXPECT_FALSE(m_view->ReadCString(0x5000, 10).has_value());
}

TEST_F(ImageViewMappingTest, AStringEndsAtTheImageEndOrItsLimit) {
    // SizeOfImage cuts the section's raw data: the last bytes of the image are
    // the tail of a name with no terminator inside the image.
    Open(0x3000, 0x1000 + 16 + 40 + 4 + 4 + 2 + 4);
    const auto dir = m_view->Read<pe::IMAGE_EXPORT_DIRECTORY>(m_view->Directory(0).VirtualAddress);
    ASSERT_TRUE(dir);
    EXPECT_EQ(m_view->ReadCString(dir->Name, 100), "BASE");
    EXPECT_EQ(m_view->ReadCString(dir->Name, 2), "BA");
}

TEST_F(ImageViewMappingTest, SizeOfImageZeroMakesNothingReadable) {
    Open(0x3000, 0);
    EXPECT_FALSE(m_view->Read<uint16_t>(0).has_value());
    EXPECT_FALSE(m_view->ReadCString(0, 10).has_value());
    EXPECT_EQ(m_view->BackedSize(0), 0u);
}

TEST(ImageViewMoveTest, AMovedViewKeepsTheMappingAndTheOldOneIsEmpty) {
    CTempDir dir;
    WriteFile(dir / "m.dll", BaseImage(nullptr));
    std::optional<CImageView> a = CImageView::Open(dir / "m.dll");
    ASSERT_TRUE(a);
    CImageView b = std::move(*a);
    EXPECT_EQ(b.Read<uint16_t>(0), 0x5A4D);
    EXPECT_EQ(a->FileSize(), 0u);
}

// Another program may rewrite a module while it is read. A child process cuts
// the file short and writes it back, over and over, while this one analyses
// it: every analysis must end, whatever it then finds.
TEST(ImageViewShrinkTest, AFileCutShortWhileItIsReadNeverFaults) {
    CTempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back("ExportedFunctionNumber" + std::to_string(i));
    const std::vector<uint8_t> bytes = CPeBuilder::SimpleDll("big.dll", names);
    ASSERT_GT(bytes.size(), 64u * 1024);
    const std::string path = dir / "big.dll";
    WriteFile(path, bytes);

    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The writer ends with this process, whatever becomes of it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = ::open(path.c_str(), O_WRONLY);
        for (int round = 0; round < 10000000; ++round) {
            if (::ftruncate(fd, 4096) != 0) ::_exit(1);
            if (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
                ::_exit(1);
        }
        ::_exit(0);
    }
    size_t complete = 0;
    for (int i = 0; i < 1000; ++i) {
        CDependencyAnalyzer analyzer(CProcessEnvironment::SearchPath());
        analyzer.Analyze(path);
        if (analyzer.GetModules().at("BIG.DLL").m_arrExports.size() == names.size()) ++complete;
    }
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own";
    // Some analyses saw the whole file; the point is that all of them ended.
    RecordProperty("complete_analyses", static_cast<int>(complete));
}

}  // namespace
