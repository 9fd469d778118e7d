// Names as bytes: made valid UTF-8 for JSON, escaped for a terminal.

#include <gtest/gtest.h>

#include "analysis/text/NameText.h"

namespace {

// One input and its three expected results. The strings are made from plain literals, so a name
// holding a NUL byte would need its length given, or it would end there.
struct NameCase {
    const char* m_szName;
    std::string m_strBytes;
    // Whether the bytes as they come are well-formed UTF-8. An ESC byte counts as valid here and
    // is still escaped for a terminal.
    bool m_bValid;
    // Valid input comes back unchanged. Otherwise each byte outside a well-formed sequence gives
    // one U+FFFD: the cut-short E2 82 gives two, the surrogate ED A0 80 three.
    std::string m_strUtf8;      // ToValidUtf8
    // Made from the original bytes, not from the UTF-8 text, so E9 shows as \xE9 and its value is
    // not lost in a U+FFFD.
    std::string m_strTerminal;  // Escaped
};

class NameTextTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTextTest, MakesJsonTextAndTerminalText) {
    const NameCase& c = GetParam();
    EXPECT_EQ(CNameText::IsValidUtf8(c.m_strBytes), c.m_bValid);
    EXPECT_EQ(CNameText::ToValidUtf8(c.m_strBytes), c.m_strUtf8);
    // Holds whatever the expected column says, so a case with a mistyped expectation cannot pass
    // with text that is not UTF-8.
    EXPECT_TRUE(CNameText::IsValidUtf8(CNameText::ToValidUtf8(c.m_strBytes)));
    EXPECT_EQ(CNameText::Escaped(c.m_strBytes), c.m_strTerminal);
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, NameTextTest,
    ::testing::Values(
        NameCase{"Ascii", "KERNEL32.DLL", true, "KERNEL32.DLL", "KERNEL32.DLL"},
        NameCase{"Latin1Byte", "caf\xE9.dll", false, "caf" + kFffd + ".dll", "caf\\xE9.dll"},
        NameCase{"WellFormedUtf8", "caf\xC3\xA9", true, "caf\xC3\xA9", "caf\xC3\xA9"},
        NameCase{"FourByteSequence", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80",
                 "\xF0\x9F\x98\x80"},
        NameCase{"Escape", "a\x1B[2Jb", true, "a\x1B[2Jb", "a\\x1B[2Jb"},
        NameCase{"BellAndDelete", "\x07x\x7F", true, "\x07x\x7F", "\\x07x\\x7F"},
        NameCase{"C1ControlCsi",
                 "a\xC2\x9B"
                 "1m",
                 true,
                 "a\xC2\x9B"
                 "1m",
                 "a\\xC2\\x9B1m"},
        NameCase{"LoneContinuation", "\x80", false, kFffd, "\\x80"},
        NameCase{"Overlong", "\xC0\xAF", false, kFffd + kFffd, "\\xC0\\xAF"},
        NameCase{"Surrogate", "\xED\xA0\x80", false, kFffd + kFffd + kFffd, "\\xED\\xA0\\x80"},
        NameCase{"PastU10FFFF", "\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd,
                 "\\xF4\\x90\\x80\\x80"},
        NameCase{"CutShort", "ab\xE2\x82", false, "ab" + kFffd + kFffd, "ab\\xE2\\x82"},
        NameCase{"Empty", "", true, "", ""},
        // Invisible format characters would turn or hide what follows them.
        NameCase{"RightToLeftOverride", "evil\xE2\x80\xAElld.exe", true, "evil\xE2\x80\xAElld.exe",
                 "evil\\u202Elld.exe"},
        NameCase{"IsolateAndZeroWidth",
                 "a\xE2\x81\xA6"
                 "b\xE2\x80\x8B"
                 "c\xEF\xBB\xBF",
                 true,
                 "a\xE2\x81\xA6"
                 "b\xE2\x80\x8B"
                 "c\xEF\xBB\xBF",
                 "a\\u2066b\\u200Bc\\uFEFF"},
        NameCase{"TagCharacter", "x\xF3\xA0\x81\x81", true, "x\xF3\xA0\x81\x81", "x\\U000E0041"},
        // Letters of a right-to-left script are text, shown as they are.
        NameCase{"HebrewLetters", "\xD7\xA9\xD7\x9C", true, "\xD7\xA9\xD7\x9C",
                 "\xD7\xA9\xD7\x9C"}),
    [](const auto& p) { return std::string(p.param.m_szName); });

// The length 4 keeps the NUL and the z after it. Digits are lower case, and a small byte keeps its
// leading zero: 00.
TEST(NameTextHexTest, WritesEveryByteAsTwoDigits) {
    EXPECT_EQ(CNameText::HexBytes(std::string("A\xFF\0z", 4)), "41ff007a");
}

}  // namespace
