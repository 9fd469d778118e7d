/*
 * Pins the texts made from a 32-bit number: decimal with hexadecimal in brackets, the same with an
 * extra 0 before the hexadecimal digits, and hexadecimal alone. One parameterized test runs over
 * the rows of two tables, so a new case needs only a new row. The first table holds ordinary
 * values and the change of sign, the second the values around which the number of digits changes.
 */
#include <gtest/gtest.h>

#include "analysis/text/NumberText.h"

namespace {

struct TextCase {
    uint32_t m_nValue;
    const char* m_szDecimalHex;
    // The extra 0 is one fixed digit, not padding to a width: 26 gives 0x01A and 300 gives 0x012C.
    const char* m_szPadded;
    // Upper-case digits without leading zeros; the value 0 still gives one digit.
    const char* m_szHex;
};

class NumberTextTest : public ::testing::TestWithParam<TextCase> {};

// The checks are EXPECTs, so a failing row reports each of its texts that differs, not just the
// first.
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

// Where the digits made two at a time change in number: one digit more
// (decimal and hexadecimal), an odd and an even count of each.
INSTANTIATE_TEST_SUITE_P(
    DigitCounts, NumberTextTest,
    ::testing::Values(
        TextCase{9, "9(0x9)", "9(0x09)", "0x9"}, TextCase{10, "10(0xA)", "10(0x0A)", "0xA"},
        TextCase{99, "99(0x63)", "99(0x063)", "0x63"},
        TextCase{100, "100(0x64)", "100(0x064)", "0x64"},
        TextCase{0xFFF, "4095(0xFFF)", "4095(0x0FFF)", "0xFFF"},
        TextCase{0x1000, "4096(0x1000)", "4096(0x01000)", "0x1000"},
        TextCase{65535, "65535(0xFFFF)", "65535(0x0FFFF)", "0xFFFF"},
        TextCase{0x12345, "74565(0x12345)", "74565(0x012345)", "0x12345"},
        TextCase{999999999, "999999999(0x3B9AC9FF)", "999999999(0x03B9AC9FF)", "0x3B9AC9FF"},
        TextCase{1000000000, "1000000000(0x3B9ACA00)", "1000000000(0x03B9ACA00)", "0x3B9ACA00"},
        TextCase{0x7FFFFFFF, "2147483647(0x7FFFFFFF)", "2147483647(0x07FFFFFFF)", "0x7FFFFFFF"},
        TextCase{0x80000001u, "-2147483647(0x80000001)", "-2147483647(0x080000001)",
                 "0x80000001"}));

}  // namespace
