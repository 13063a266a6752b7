/*
 * Reads unsigned 32-bit numbers from UTF-16 text. The hexadecimal reader is lenient: it stops at
 * the first character that does not fit and gives 0 when it finds no digits. The decimal reader
 * gives no value unless the whole text is digits and fits.
 */
#include "updater/core/HexText.h"

namespace updater {
namespace {

bool isSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

std::uint32_t ReadHexNumber(platform::UStringView text) {
    std::size_t at = 0;
    while (at < text.size() && isSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    if (at + 1 < text.size() && text[at] == u'0' &&
        (text[at + 1] == u'x' || text[at + 1] == u'X') && at + 2 < text.size() &&
        hexDigit(text[at + 2]) >= 0) {
        at += 2;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; at < text.size() && hexDigit(text[at]) >= 0; ++at) {
        value = value * 16 + static_cast<std::uint64_t>(hexDigit(text[at]));
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            // Held at the limit so that further digits cannot wrap the 64-bit value. Once this
            // happens the result is 0xFFFFFFFF, even after a minus sign.
            value = 0xFFFFFFFFu;
        }
    }
    if (overflow) return 0xFFFFFFFFu;
    const auto result = static_cast<std::uint32_t>(value);
    // A minus sign wraps modulo 2^32: "-10" gives 0xFFFFFFF0.
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

std::optional<std::uint32_t> ReadDecimalDigits(platform::UStringView text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
        // Checked at each digit, so text of any length cannot wrap the sum; 4294967295 is the
        // largest accepted.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace updater
