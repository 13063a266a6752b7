/*
 * Checks the value of single digits in base 16 and base 33, and the reading of hex text into
 * bytes. A character that is no digit counts as 0.
 */
#include <gtest/gtest.h>

#include "server/core/text/HexDigits.h"

namespace {

TEST(HexDigits, DigitValues) {
    struct Case {
        char c;
        int hex;
        int base33;
    };
    // The characters ':' to '?' follow '9' in ASCII and count on from it, so '?' is 0x3F - 0x30 =
    // 15. In base 33 'W' is 10 + 22 = 32, the highest digit.
    const Case cases[] = {
        {'0', 0, 0},   {'9', 9, 9},   {':', 10, 10}, {'?', 15, 15}, {'@', 0, 0},  {'A', 10, 10},
        {'F', 15, 15}, {'a', 10, 10}, {'f', 15, 15}, {'G', 0, 16},  {'g', 0, 16}, {'W', 0, 32},
        {'w', 0, 32},  {'X', 0, 0},   {'x', 0, 0},   {' ', 0, 0},   {'/', 0, 0},  {'\xE9', 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexDigitValue(c.c), c.hex) << c.c;
        EXPECT_EQ(base33DigitValue(c.c), c.base33) << c.c;
    }
}

TEST(HexDigits, HexTextToBytes) {
    EXPECT_EQ(hexToBytes("0A1b"), (std::vector<std::uint8_t>{0x0A, 0x1B}));
    EXPECT_EQ(hexToBytes("ff00:?"), (std::vector<std::uint8_t>{0xFF, 0x00, 0xAF}));
    // An odd number of digits gives no bytes at all, not even for the complete pair.
    EXPECT_TRUE(hexToBytes("0A1").empty());
    EXPECT_TRUE(hexToBytes("").empty());
}

}  // namespace
