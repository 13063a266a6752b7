/*
 * Checks the conversions between UTF-16 text and Windows-1252 bytes: into a caller's char buffer,
 * into a fixed-width field, and back to UTF-16. The tests pin down the behaviour at the limits: a
 * character the code page lacks becomes a question mark, a text over kMaxComTextLength is refused,
 * and a field is filled with zeros behind its text. The last test covers the check that tells
 * whether a text fits the code page without loss.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/text/Cp1252.h"
#include "server/core/text/TextConvert.h"

namespace {

TEST(TextConvert, Windows1252BothWays) {
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    const Case cases[] = {
        {u"Caf\u00E9 \u2013 1", "\x43\x61\x66\xE9\x20\x96\x20\x31"},
        {u"\u20AC", "\x80"},
        {u"\u017D\u017E\u0178", "\x8E\x9E\x9F"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        char dest[16];
        // The limit counts characters without the terminator, so one byte of the buffer is held
        // back for it.
        ASSERT_TRUE(comTextToChars(c.text, dest, sizeof dest - 1));
        EXPECT_EQ(std::string(dest), c.bytes);
        EXPECT_EQ(charsToComText(c.bytes.c_str()), c.text);
    }
    char dest[8];
    ASSERT_TRUE(comTextToChars(u"a\u4E2D\u0100", dest, 7));
    EXPECT_STREQ(dest, "a??");
}

TEST(TextConvert, CharsConversionIsBoundedAndRefusesHugeTexts) {
    char dest[8];
    ASSERT_TRUE(comTextToChars(u"abcdef", dest, 3));
    EXPECT_STREQ(dest, "abc");

    std::u16string longest(kMaxComTextLength, u'x');
    std::string big(kMaxComTextLength + 1, '\0');
    EXPECT_TRUE(comTextToChars(longest, big.data(), longest.size()));
    EXPECT_EQ(std::strlen(big.c_str()), kMaxComTextLength);

    // The marker shows that a refused text leaves the destination as it was.
    std::strcpy(dest, "keep");
    EXPECT_FALSE(comTextToChars(longest + u"x", dest, 7));
    EXPECT_STREQ(dest, "keep");
}

TEST(TextConvert, FieldCopyIsBoundedByTheFieldAndReportsChange) {
    char field[6];
    std::memset(field, 'Z', sizeof field);
    EXPECT_TRUE(comTextToField(u"ab", field, sizeof field));
    EXPECT_EQ(std::string(field, sizeof field), std::string("ab\0\0\0\0", 6));
    // The field already holds these bytes, zeros included, so no change is reported.
    EXPECT_FALSE(comTextToField(u"ab", field, sizeof field));
    EXPECT_TRUE(comTextToField(u"abcdefgh", field, sizeof field));
    // Six bytes hold five characters, since the last byte stays a terminator.
    EXPECT_EQ(std::string(field, sizeof field), std::string("abcde\0", 6));
    EXPECT_FALSE(comTextToField(u"abcdeXYZ", field, sizeof field));  // same five kept
    EXPECT_TRUE(comTextToField(u"", field, sizeof field));
    EXPECT_EQ(std::string(field, sizeof field), std::string(6, '\0'));

    // Wide fields take their whole width, not a fixed limit.
    std::string wide(600, 'Z');
    EXPECT_TRUE(comTextToField(std::u16string(1000, u'\u20AC'), wide.data(), wide.size()));
    // Each euro sign becomes one byte, so 599 of the 1000 fit before the terminator.
    EXPECT_EQ(wide, std::string(599, '\x80') + '\0');
}

TEST(TextConvert, CharsToComText) {
    EXPECT_EQ(charsToComText(nullptr), u"");
    EXPECT_EQ(charsToComText("abc\xE9", -1), u"abc\u00E9");
    EXPECT_EQ(charsToComText("abcdef", 2), u"ab");
    const char field[20] = "0123456789ABCDEFxyz";  // no terminator within 16
    EXPECT_EQ(field16ToComText(field), u"0123456789ABCDEF");
    // Here a zero comes within the sixteen bytes and ends the text early.
    EXPECT_EQ(field16ToComText("short\0garbage"), u"short");
}

TEST(TextConvert, AUnitTextIsOneTheCodePageHoldsWhole) {
    struct Case {
        platform::UString text;
        bool held;
    };
    const Case cases[] = {
        {u"", true},
        {u"Room 3-A, Café €\u2122 \u0178?", true},  // the code page's own question mark too
        {u"\u0081\u009D", true},                    // the bytes it leaves undefined
        {u"Γραμματεία", false},
        {u"Tel \U0001F4DE", false},
        {platform::UString(1, static_cast<char16_t>(0xD800)), false},  // a lone half
        {platform::UString(u"A\0B", 3), false},                        // a zero would cut it
        {u"\u0100", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isUnitText(c.text), c.held) << platform::encodeCp1252(c.text);
}

}  // namespace
