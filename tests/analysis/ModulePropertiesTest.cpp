/*
 * Checks the texts that describe one module: its size, creation time and base address. The
 * formatters are tested first with fixed numbers; Read is then run on files written to a temporary
 * folder, and where a value depends on the machine the expected text is made with the same
 * formatter. Each value falls back by itself, so a file that is no image still has a size.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "analysis/text/ModuleProperties.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

TEST(ModulePropertiesTest, FormatsSizesRoundingDown) {
    // The KB figure is a whole division by 1024: 1023 gives 0 and 1536, one and a half KB, gives
    // 1.
    EXPECT_EQ(CModuleProperties::FormatSize(1023), "1023 bytes or 0 KB");
    EXPECT_EQ(CModuleProperties::FormatSize(1536), "1536 bytes or 1 KB");
    EXPECT_EQ(CModuleProperties::FormatSize(2048), "2048 bytes or 2 KB");
}

TEST(ModulePropertiesTest, FormatsCreationTimesInUtcWhateverTheTimeZone) {
    // This zone is 14 hours ahead of UTC. In local time the second value, two seconds before the
    // year 2000, would be shown as a day in January.
    CScopedEnv tz("TZ", "Pacific/Kiritimati");
    ::tzset();
    EXPECT_EQ(CModuleProperties::FormatCreationTime(983955907), "(3-7-2001):(9 Hrs-5 Mnts-7 Secs)");
    EXPECT_EQ(CModuleProperties::FormatCreationTime(946684798),
              "(12-31-1999):(23 Hrs-59 Mnts-58 Secs)");
    EXPECT_EQ(CModuleProperties::FormatBaseAddress(0x10000000), "0x10000000");
    EXPECT_EQ(CModuleProperties::FormatBaseAddress(0x400000), "0x400000");
}

// A PE32+ ImageBase is 64 bits wide; it is shown whole, in the same format.
TEST(ModulePropertiesTest, AnImageBaseAboveFourGibibytesIsShownWhole) {
    EXPECT_EQ(CModuleProperties::FormatBaseAddress(0x140000000ull), "0x140000000");
    EXPECT_EQ(CModuleProperties::FormatBaseAddress(0xFFFFFFFFFFFFFFFFull), "0xFFFFFFFFFFFFFFFF");
    EXPECT_EQ(CModuleProperties::FormatBaseAddress(0), "0x0");
    CTempDir dir;
    ExportSpec spec{"lib64.dll", 1, {{0x1000, {}}}, {{"F", 0}}};
    WriteFile(dir / "lib64.dll",
              CPeBuilder().Set64Bit().SetImageBase(0x180000000ull).SetExports(spec).Build());
    EXPECT_EQ(CModuleProperties::Read(dir / "lib64.dll").m_strBaseAddress, "0x180000000");
}

TEST(ModulePropertiesTest, ReadsTheImageBaseSizeAndBirthTime) {
    CTempDir dir;
    const std::vector<uint8_t> dll = CPeBuilder::SimpleDll("lib.dll", {"F"});
    WriteFile(dir / "lib.dll", dll);
    const auto values = CModuleProperties::Read(dir / "lib.dll");
    EXPECT_EQ(values.m_strBaseAddress, "0x10000000");
    EXPECT_EQ(values.m_strSize, CModuleProperties::FormatSize(dll.size()));
    // Not every file system records a birth time. The mask in the reply says whether stx_btime was
    // filled in; without it Read must give an empty text, not a date made from zero.
    struct statx stx {};
    ASSERT_EQ(::statx(AT_FDCWD, (dir / "lib.dll").c_str(), 0, STATX_BTIME, &stx), 0);
    if (stx.stx_mask & STATX_BTIME)
        EXPECT_EQ(values.m_strCreationTime,
                  CModuleProperties::FormatCreationTime(stx.stx_btime.tv_sec));
    else
        EXPECT_EQ(values.m_strCreationTime, "");
}

TEST(ModulePropertiesTest, ProgramPathsHaveNoBaseAddressButUpperCaseOnesDo) {
    CTempDir dir;
    // Both files hold the same image, so only the letter case of the path can account for the
    // different results.
    WriteFile(dir / "app.exe", CPeBuilder().Build());
    WriteFile(dir / "APP.EXE", CPeBuilder().Build());
    EXPECT_EQ(CModuleProperties::Read(dir / "app.exe").m_strBaseAddress, "");
    EXPECT_EQ(CModuleProperties::Read(dir / "APP.EXE").m_strBaseAddress, "0x10000000");
}

TEST(ModulePropertiesTest, AFileThatIsGoneOrNoImageLeavesValuesEmpty) {
    CTempDir dir;
    WriteFile(dir / "text.dll", {'a', 'b', 'c'});
    const auto text = CModuleProperties::Read(dir / "text.dll");
    EXPECT_EQ(text.m_strBaseAddress, "0x0");
    EXPECT_EQ(text.m_strSize, "3 bytes or 0 KB");
    const auto gone = CModuleProperties::Read(dir / "gone.dll");
    EXPECT_EQ(gone.m_strBaseAddress, "0x0");
    EXPECT_EQ(gone.m_strSize, "");
    EXPECT_EQ(gone.m_strCreationTime, "");
}

}  // namespace
