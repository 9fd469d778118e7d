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

// A version block: wLength, wValueLength, wType, the key in UTF-16 with its
// NUL, the value and the children, each on a 32-bit boundary.
std::vector<uint8_t> VersionBlock(const std::u16string& key, const std::u16string& text,
                                  const std::vector<std::vector<uint8_t>>& children) {
    std::vector<uint8_t> out(6, 0);
    const auto put16 = [&](char16_t c) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    };
    const auto align = [&] { out.resize((out.size() + 3) & ~size_t{3}, 0); };
    for (char16_t c : key) put16(c);
    put16(0);
    align();
    if (!text.empty()) {
        for (char16_t c : text) put16(c);
        put16(0);
    }
    for (const std::vector<uint8_t>& child : children) {
        align();
        out.insert(out.end(), child.begin(), child.end());
    }
    const size_t valueLength = text.empty() ? 0 : text.size() + 1;
    out[0] = static_cast<uint8_t>(out.size());
    out[1] = static_cast<uint8_t>(out.size() >> 8);
    out[2] = static_cast<uint8_t>(valueLength);
    out[3] = static_cast<uint8_t>(valueLength >> 8);
    out[4] = 1;  // text
    return out;
}

// A module carries its strings in several languages, in no set order: the
// reports take the US English table (any code page), else the
// language-neutral one, else the first, whatever the order of the tables.
TEST(VersionResourceTest, TheUsEnglishTableWinsThenTheNeutralOneThenTheFirst) {
    struct Case {
        const char* m_szName;
        std::vector<std::u16string> m_vecTables;  // each table's key, in file order
        std::u16string m_chosen;
    };
    const std::vector<Case> cases{
        {"Arabic first, US English after", {u"040104B0", u"040904B0"}, u"040904B0"},
        {"US English in another code page", {u"040104B0", u"040904E4"}, u"040904E4"},
        {"lower-case hexadecimal", {u"040104b0", u"040904b0"}, u"040904b0"},
        {"language-neutral after Arabic", {u"040104B0", u"000004B0"}, u"000004B0"},
        {"US English after a neutral one", {u"000004B0", u"040904B0"}, u"040904B0"},
        {"neither: the first", {u"040704B0", u"040104B0"}, u"040704B0"},
        {"keys of another form are no language", {u"040104B0", u"0409", u"0409x4B0"}, u"040104B0"},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<uint8_t>> tables;
        for (const std::u16string& key : c.m_vecTables)
            tables.push_back(VersionBlock(key, {},
                                          {VersionBlock(u"ProductName", u"product " + key, {}),
                                           VersionBlock(u"CompanyName", u"company " + key, {})}));
        const std::vector<uint8_t> bytes =
            VersionBlock(u"VS_VERSION_INFO", {}, {VersionBlock(u"StringFileInfo", {}, tables)});
        const std::optional<VersionInfo> info = CVersionResource::Parse(bytes.data(), bytes.size());
        ASSERT_TRUE(info) << c.m_szName;
        const std::string key(c.m_chosen.begin(), c.m_chosen.end());
        const std::vector<std::pair<std::string, std::string>> want{
            {"ProductName", "product " + key}, {"CompanyName", "company " + key}};
        EXPECT_EQ(info->m_vecStrings, want) << c.m_szName;
    }
}

}  // namespace
