// The version resource: what a windres-compiled VERSIONINFO says, and what
// is left of it when the bytes are cut short or lie.

#include <gtest/gtest.h>

#include "analysis/pe/ImageView.h"
#include "analysis/pe/ResourceTable.h"
#include "analysis/pe/VersionResource.h"

namespace {

const std::string kFixtures = ORNAVUE_FIXTURE_DIR;

std::vector<uint8_t> VersionBytes() {
    const std::optional<CImageView> image = CImageView::Open(kFixtures + "versioned.dll");
    if (!image) return {};
    const auto found = CResourceTable::OfType(*image, CResourceTable::kTypeVersion);
    if (found.empty()) return {};
    return CResourceTable::Bytes(*image, found.front(), CVersionResource::kMaxBytes);
}

TEST(VersionResourceTest, AWindresResourceGivesItsVersionsAndStrings) {
    const std::optional<CImageView> image = CImageView::Open(kFixtures + "versioned.dll");
    ASSERT_TRUE(image);
    std::vector<std::string> diagnostics;
    const std::optional<VersionInfo> info = CVersionResource::Read(*image, &diagnostics);
    ASSERT_TRUE(info);
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_EQ(info->m_strFixedFileVersion, "1.2.3.4");
    EXPECT_EQ(info->m_strFixedProductVersion, "1.2.0.0");
    const std::vector<std::pair<std::string, std::string>> want{
        {"CompanyName", "Ornavue Fixtures"},
        {"FileDescription", "A DLL with a version resource"},
        {"FileVersion", "1.2.3.4"},
        {"ProductName",
         "Versioned \xC3\xA9"
         "dition"},
        {"ProductVersion", "1.2"},
        {"OriginalFilename", "versioned.dll"}};
    EXPECT_EQ(info->m_vecStrings, want);
    EXPECT_EQ(info->Value("ProductVersion"), "1.2");
    // A module without one has none.
    const std::optional<CImageView> alpha = CImageView::Open(kFixtures + "alpha.dll");
    ASSERT_TRUE(alpha);
    EXPECT_FALSE(CVersionResource::Read(*alpha));
}

// Every prefix of the resource parses to a part of it or to nothing, reading
// nothing past its end (AddressSanitizer checks the reads); a length of zero
// or one larger than its parent ends the blocks there.
TEST(VersionResourceTest, ShortOrLyingBytesGiveWhatIsThere) {
    const std::vector<uint8_t> bytes = VersionBytes();
    ASSERT_GT(bytes.size(), 200u);
    size_t parsed = 0;
    for (size_t n = 0; n <= bytes.size(); ++n) {
        const std::vector<uint8_t> cut(bytes.begin(),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(n));
        const std::optional<VersionInfo> info = CVersionResource::Parse(cut.data(), cut.size());
        if (!info) continue;
        ++parsed;
        EXPECT_LE(info->m_vecStrings.size(), 6u);
    }
    EXPECT_GE(parsed, 1u);
    for (const uint16_t length : {uint16_t{0}, uint16_t{1}, uint16_t{0xFFFF}}) {
        std::vector<uint8_t> lying = bytes;
        // The StringFileInfo block's length, right after the fixed info.
        const size_t child = 0x5C;
        lying[child] = static_cast<uint8_t>(length);
        lying[child + 1] = static_cast<uint8_t>(length >> 8);
        const std::optional<VersionInfo> info = CVersionResource::Parse(lying.data(), lying.size());
        ASSERT_TRUE(info) << length;
        EXPECT_EQ(info->m_strFixedFileVersion, "1.2.3.4");
        EXPECT_TRUE(info->m_vecStrings.empty()) << length;
    }
}

}  // namespace
