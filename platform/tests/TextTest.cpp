/*
 * Pins down the conversions between Windows-1252, UTF-16 and UTF-8, with fixed byte values as well
 * as round trips, since a round trip alone would not notice two errors that cancel out. Input that
 * cannot be converted is checked for its exact substitutes.
 */
#include <gtest/gtest.h>

#include "platform/text/Cp1252.h"
#include "platform/text/Utf.h"

namespace platform {
namespace {

TEST(Cp1252, EveryByteRoundTrips) {
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    for (int byte = 0; byte < 256; ++byte) {
        char16_t ch = cp1252ToUnicode(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(unicodeToCp1252(ch), byte) << "byte " << byte;
    }
}

TEST(Cp1252, HighBlockFollowsTheWindowsTable) {
    struct Case {
        std::uint8_t byte;
        char16_t ch;
    };
    const Case cases[] = {{0x80, u'\u20AC'}, {0x8A, u'\u0160'}, {0x8E, u'\u017D'},
                          {0x96, u'\u2013'}, {0x99, u'\u2122'}, {0x9E, u'\u017E'},
                          {0x9F, u'\u0178'}, {0x81, u'\u0081'}, {0xE9, u'\u00E9'},
                          {0xA0, u'\u00A0'}, {0x7F, u'\u007F'}};
    for (const Case& c : cases) {
        EXPECT_EQ(cp1252ToUnicode(c.byte), c.ch) << int(c.byte);
        EXPECT_EQ(unicodeToCp1252(c.ch), c.byte) << int(c.byte);
    }
}

TEST(Cp1252, TextBothWays) {
    const std::u16string text = u"Caf\u00E9 \u2013 1";
    const std::string bytes = "\x43\x61\x66\xE9\x20\x96\x20\x31";
    EXPECT_EQ(encodeCp1252(text), bytes);
    EXPECT_EQ(decodeCp1252(bytes), text);
    EXPECT_EQ(encodeCp1252(u"\u20AC"), "\x80");
}

TEST(Cp1252, CharactersOutsideThePageBecomeQuestionMarks) {
    // Cutting these down to their low byte would give 0x00 and 0x2D, a hyphen, instead of the
    // marks.
    EXPECT_EQ(encodeCp1252(u"a\u0100b\u4E2Dc"), "a?b?c");
    EXPECT_EQ(encodeCp1252(u"\U0001F600"), "?");  // one character, one mark
}

TEST(Utf, RoundTripsAcrossPlanes) {
    const std::u16string text = u"Caf\u00E9 \u20AC \U0001F600";
    EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(text)), text);
    EXPECT_EQ(utf16ToUtf8(u"\u00E9"), "\xC3\xA9");
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
    EXPECT_EQ(utf8ToUtf16("a\xC3"), u"a\uFFFD");          // truncated sequence
    // C0 AF decodes to 0x2F, which fits in one byte, so the lead is refused; AF is then tried
    // alone and refused too, hence two marks.
    EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong form
    EXPECT_EQ(utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate
}

}  // namespace
}  // namespace platform
