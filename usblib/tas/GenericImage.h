#pragma once

#include <cstdint>
#include <span>

namespace tas {

// The generic speakerphone firmware the library carries: a complete DFU file of
// 5539 bytes (bcdDevice 0x0106, product 0xFFFF, the maker's vendor, DFU 1.0),
// generated once at build time.
std::span<const std::uint8_t> GenericImage();

inline constexpr std::size_t kGenericImageSize = 5539;
inline constexpr std::uint16_t kGenericImageVersion = 0x0106;

}  // namespace tas
