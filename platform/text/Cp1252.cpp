/*
 * Converts between Windows-1252 bytes and UTF-16. Outside 0x80 to 0x9F a byte and its character
 * have the same number; inside that block one table serves both directions, by index when decoding
 * and by search when encoding. The text functions apply the single-character ones along the
 * string.
 */
#include "platform/text/Cp1252.h"

#include <array>

namespace platform {
namespace {

// The position is the byte less 0x80, so the order must not change: 0x96 is entry 22, U+2013.
constexpr std::array<char16_t, 32> kHighControlBlock = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

}  // namespace

char16_t cp1252ToUnicode(std::uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControlBlock[byte - 0x80];
    return static_cast<char16_t>(byte);
}

std::uint8_t unicodeToCp1252(char16_t ch) {
    // U+0080 to U+009F are left to the table: U+0081 is found there, while U+0080 is not and
    // becomes '?'.
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<std::uint8_t>(ch);
    for (std::size_t i = 0; i < kHighControlBlock.size(); ++i) {
        if (kHighControlBlock[i] == ch) return static_cast<std::uint8_t>(0x80 + i);
    }
    return '?';
}

// A real '?' encodes to the same byte as a failure, so it is let through before the result is
// compared.
bool holdsCp1252(std::u16string_view text) {
    // Surrogates are never in the code page, paired or not.
    for (char16_t ch : text)
        if (ch != u'?' && unicodeToCp1252(ch) == '?') return false;
    return true;
}

std::u16string decodeCp1252(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (char byte : bytes) text.push_back(cp1252ToUnicode(static_cast<std::uint8_t>(byte)));
    return text;
}

std::string encodeCp1252(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t ch = text[i];
        // A surrogate pair is one character outside the code page: one '?'.
        if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
            bytes.push_back('?');
            continue;
        }
        // A surrogate without its partner also ends up here and gives one '?'.
        bytes.push_back(static_cast<char>(unicodeToCp1252(ch)));
    }
    return bytes;
}

}  // namespace platform
