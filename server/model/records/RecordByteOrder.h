#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Records keep their numbers in host order and travel in network order (big-endian).
// One conversion serves both directions; on a big-endian host it changes nothing.

constexpr std::uint16_t SwapWord(std::uint16_t value) {
    if constexpr (std::endian::native == std::endian::big) return value;
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

constexpr std::uint32_t SwapLong(std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::big) return value;
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// The same at a byte position, for fields that are not aligned in their record.
inline void SwapWordAt(std::uint8_t* field) {
    std::uint16_t value;
    std::memcpy(&value, field, sizeof value);
    value = SwapWord(value);
    std::memcpy(field, &value, sizeof value);
}

inline void SwapLongAt(std::uint8_t* field) {
    std::uint32_t value;
    std::memcpy(&value, field, sizeof value);
    value = SwapLong(value);
    std::memcpy(field, &value, sizeof value);
}
