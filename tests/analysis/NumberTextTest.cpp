#include <gtest/gtest.h>

#include "analysis/text/NumberText.h"

namespace {

struct TextCase {
    uint32_t m_nValue;
    const char* m_szDecimalHex;
    const char* m_szPadded;
    const char* m_szHex;
};

class NumberTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(NumberTextTest, FormatsAllThreeTexts) {
    const TextCase& c = GetParam();
    EXPECT_EQ(DecimalHexText(c.m_nValue), c.m_szDecimalHex);
    EXPECT_EQ(PaddedDecimalHexText(c.m_nValue), c.m_szPadded);
    EXPECT_EQ(HexText(c.m_nValue), c.m_szHex);
}

INSTANTIATE_TEST_SUITE_P(Values, NumberTextTest,
                         ::testing::Values(TextCase{0, "0(0x0)", "0(0x00)", "0x0"},
                                           TextCase{26, "26(0x1A)", "26(0x01A)", "0x1A"},
                                           TextCase{171, "171(0xAB)", "171(0x0AB)", "0xAB"},
                                           TextCase{255, "255(0xFF)", "255(0x0FF)", "0xFF"},
                                           TextCase{300, "300(0x12C)", "300(0x012C)", "0x12C"},
                                           TextCase{410, "410(0x19A)", "410(0x019A)", "0x19A"},
                                           // The decimal part is read as a signed 32-bit number.
                                           TextCase{0x80000000u, "-2147483648(0x80000000)",
                                                    "-2147483648(0x080000000)", "0x80000000"},
                                           TextCase{0xFFFFFFFFu, "-1(0xFFFFFFFF)",
                                                    "-1(0x0FFFFFFFF)", "0xFFFFFFFF"}));

}  // namespace
