/*
 * Decodes digits through one shared helper whose letter count sets the base: 6 letters reach 15,
 * 23 reach 32. No character is refused, so callers cannot tell an invalid digit from a zero.
 */
#include "server/core/text/HexDigits.h"

namespace {

int digitValue(char c, int letters) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= ':' && c <= '?') return c - ':' + 10;
    if (c >= 'A' && c < 'A' + letters) return c - 'A' + 10;
    if (c >= 'a' && c < 'a' + letters) return c - 'a' + 10;
    return 0;
}

}  // namespace

int hexDigitValue(char c) {
    return digitValue(c, 6);
}

int base33DigitValue(char c) {
    return digitValue(c, 23);
}

std::vector<std::uint8_t> hexToBytes(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    if (hex.size() % 2 != 0) return bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        // "4F" gives 4 * 16 + 15 = 79, and so does "4?".
        bytes.push_back(
            static_cast<std::uint8_t>(hexDigitValue(hex[i]) * 16 + hexDigitValue(hex[i + 1])));
    }
    return bytes;
}
