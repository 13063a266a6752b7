/*
 * Decides whether single setting values are acceptable, without keeping any state. Text rules walk
 * the characters up to the terminator and stop at the first one refused; address rules work on
 * octets, so the host's byte order does not matter.
 */
#include "server/model/records/ValueRules.h"

#include <array>
#include <cstring>

namespace {

constexpr std::size_t kMaxUnitNameLength = 15;

// Plain ranges keep the answer independent of the locale, and bytes above 0x7F fail whether char
// is signed or not.
bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The octets in the order the address lies in memory: first octet first.
std::array<std::uint8_t, 4> Octets(std::uint32_t networkOrder) {
    std::array<std::uint8_t, 4> octets;
    std::memcpy(octets.data(), &networkOrder, octets.size());
    return octets;
}

}  // namespace

bool IsValidUnitName(const char* text) {
    if (!text) return false;
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > kMaxUnitNameLength) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (IsAsciiLetter(c)) continue;
        // The position decides here: "A1" passes and "1A" does not.
        if (IsDigit(c) && i != 0) continue;
        if (c == '-' && i != 0 && i != length - 1) continue;
        return false;
    }
    return true;
}

bool IsValidLabelText(const char* text) {
    if (!text) return false;
    for (; *text; ++text) {
        const char c = *text;
        if (!IsAsciiLetter(c) && !IsDigit(c) && c != '-' && c != ' ') return false;
    }
    return true;
}

bool IsValidIpAddress(std::uint32_t address) {
    if (address == 0) return true;
    const auto octets = Octets(address);
    const auto usable = [](std::uint8_t octet) { return octet != 0 && octet != 255; };
    return usable(octets[0]) && usable(octets[3]);
}

bool IsValidSubnetMask(std::uint32_t mask) {
    if (mask == 0) return true;
    const auto octets = Octets(mask);
    if (octets[0] == 0) return false;
    bool zeroSeen = false;
    for (std::uint8_t octet : octets) {
        if (zeroSeen && octet != 0) return false;
        zeroSeen = zeroSeen || octet == 0;
    }
    return true;
}

bool IsValidDialString(const char* text) {
    if (!text) return false;
    for (; *text; ++text) {
        const char c = *text;
        if (!IsDigit(c) && !(c >= 'A' && c <= 'D') && c != '#' && c != '*' && c != ',') {
            return false;
        }
    }
    return true;
}

bool IsValidHeadsetGain(int gain) {
    // The remainder test also works below zero: -12 leaves 0 and passes, -10 leaves -1 and is
    // refused.
    return gain >= -12 && gain <= 9 && gain % 3 == 0;
}
