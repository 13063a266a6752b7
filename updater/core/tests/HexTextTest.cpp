/*
 * Pins down two readers of UTF-16 digits: a lenient hexadecimal one that always yields a number,
 * and a strict decimal one that can yield nothing.
 */
#include <gtest/gtest.h>

#include "updater/core/HexText.h"

namespace {

TEST(HexText, ReadsLikeTheUnsignedConversionWithBase16) {
    struct Case {
        const char16_t* text;
        std::uint32_t value;
    };
    // Reading stops at the first character that is not a hex digit: "0x006A;" gives 6 * 16 + 10 =
    // 106. Nine digits clamp to the maximum, while "-1" wraps round to it.
    const Case cases[] = {
        {u"0x006A;", 106},
        {u"0x0409", 0x0409},
        {u"  \t1f", 0x1F},
        {u"0X00ab", 0xAB},
        {u"zz", 0},
        {u"", 0},
        {u"0x", 0},
        {u"0xg1", 0},
        {u"30", 0x30},
        {u"00000001", 1},
        {u"FFFFFFFF", 0xFFFFFFFF},
        {u"123456789", 0xFFFFFFFF},
        {u"-1", 0xFFFFFFFF},
        {u"+10", 0x10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(updater::ReadHexNumber(c.text), c.value)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
}

TEST(HexText, DecimalDigitsAreAllOrNothing) {
    // Zero is a result here, distinct from no result.
    EXPECT_EQ(updater::ReadDecimalDigits(u"30"), 30u);
    EXPECT_EQ(updater::ReadDecimalDigits(u"0"), 0u);
    EXPECT_FALSE(updater::ReadDecimalDigits(u""));
    EXPECT_FALSE(updater::ReadDecimalDigits(u" 30"));
    EXPECT_FALSE(updater::ReadDecimalDigits(u"0x1E"));
    EXPECT_FALSE(updater::ReadDecimalDigits(u"99999999999"));
}

}  // namespace
