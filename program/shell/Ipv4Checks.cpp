/*
 * Reads the octets of an address from its bytes in memory, so the checks give the same answer on
 * any host byte order. The zero address passes the host and filter checks before an octet is
 * examined, but fails as a mask.
 */
#include "program/shell/Ipv4Checks.h"

#include <array>
#include <cstring>

namespace shell {
namespace {

std::array<std::uint8_t, 4> octets(std::uint32_t address) {
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &address, sizeof address);
    return bytes;
}

}  // namespace

bool IsZeroAddress(std::uint32_t address) {
    return address == 0;
}

bool IsValidHostAddress(std::uint32_t address) {
    if (IsZeroAddress(address)) return true;
    const auto o = octets(address);
    return o[0] != 0 && o[0] != 255 && o[3] != 0 && o[3] != 255;
}

bool IsValidFilterAddress(std::uint32_t address) {
    if (IsZeroAddress(address)) return true;
    const auto o = octets(address);
    return o[0] != 0 && o[0] != 255 && o[3] != 255;
}

bool IsValidSubnetMask(std::uint32_t address) {
    const auto o = octets(address);
    if (address == 0xFFFFFFFFu || o[0] == 0) return false;
    bool zeroSeen = false;
    for (std::uint8_t octet : o) {
        if (zeroSeen && octet != 0) return false;
        if (octet == 0) zeroSeen = true;
    }
    return true;
}

}  // namespace shell
