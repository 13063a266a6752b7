#pragma once

#include <array>
#include <cstdint>
#include <cstring>

// An address as records hold it: the octets in memory order, first octet first.
inline std::uint32_t Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    const std::array<std::uint8_t, 4> octets{a, b, c, d};
    std::uint32_t value;
    std::memcpy(&value, octets.data(), sizeof value);
    return value;
}
