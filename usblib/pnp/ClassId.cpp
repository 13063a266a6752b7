/*
 * Converts interface class ids between text and 16 bytes, keeping the bytes in the order their
 * digits are written. ClassIdFromText picks the layout by length and checks the punctuation, then
 * readDigits fills a local id, so a bad digit halfway gives the null id and not a partial one.
 */
#include "usblib/pnp/ClassId.h"

#include <cstdio>

namespace pnp {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the 32 hex digits of `text`, skipping the characters at `skip`.
bool readDigits(std::string_view text, std::initializer_list<std::size_t> skip, sys::Guid& id) {
    std::size_t digit = 0;
    // Both braces are left out by the bounds. Of 37 characters, two braces and three dashes leave
    // exactly 32 digits.
    for (std::size_t i = 1; i + 1 < text.size() && digit < 32; ++i) {
        bool skipped = false;
        for (std::size_t s : skip) skipped = skipped || s == i;
        if (skipped) continue;
        int value = hexValue(text[i]);
        if (value < 0) return false;
        std::uint8_t& byte = id.bytes[digit / 2];
        // The first digit of a pair sets the high half: 9 then 7 gives 0x90, then 0x97.
        byte = static_cast<std::uint8_t>(digit % 2 == 0 ? value << 4 : byte | value);
        ++digit;
    }
    return digit == 32;
}

}  // namespace

sys::Guid ClassIdFromText(std::string_view text) {
    sys::Guid id;
    if (text.empty() || text[0] != '{') return {};
    if (text.size() == 37) {
        if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[36] != '}') return {};
        if (!readDigits(text.substr(0, 37), {9, 14, 19}, id)) return {};
        return id;
    }
    if (text.size() == 38 || text.size() == 39) {
        if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
            text[37] != '}')
            return {};
        // A 39th character is cut off here without being looked at.
        if (!readDigits(text.substr(0, 38), {9, 14, 19, 24}, id)) return {};
        return id;
    }
    return {};
}

std::string ClassIdToText(const sys::Guid& id) {
    std::string text = "{";
    char hex[3];
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        std::snprintf(hex, sizeof hex, "%02X", id.bytes[i]);
        text += hex;
    }
    return text + "}";
}

}  // namespace pnp
