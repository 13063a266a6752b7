#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace dfu {

inline constexpr std::size_t kSuffixLength = 16;
inline constexpr std::uint16_t kDfuVersion = 0x0100;
inline constexpr std::uint16_t kMakerVendor = 0x7A3C;
// The product of the maker's download mode: a check for it takes a file for any product.
inline constexpr std::uint16_t kAnyDownloadProduct = 0xFFFE;

// The suffix with its first 12 bytes filled in and the CRC left zero.
std::array<std::uint8_t, kSuffixLength> SuffixWithoutCrc(std::uint16_t bcdDevice,
                                                         std::uint16_t product,
                                                         std::uint16_t vendor,
                                                         std::uint16_t dfuVersion);

// Writes the CRC little-endian into the suffix's last four bytes.
void PutSuffixCrc(std::array<std::uint8_t, kSuffixLength>& suffix, std::uint32_t crc);

// The 16 bytes that end a DFU file: bcdDevice, idProduct, idVendor, bcdDFU
// (little-endian), "UFD", length 16, and the CRC of everything before the CRC.
std::array<std::uint8_t, kSuffixLength> MakeSuffix(std::span<const std::uint8_t> image,
                                                   std::uint16_t bcdDevice, std::uint16_t product,
                                                   std::uint16_t vendor,
                                                   std::uint16_t dfuVersion = kDfuVersion);

// The image followed by its suffix.
std::vector<std::uint8_t> MakeDfuFile(std::span<const std::uint8_t> image, std::uint16_t bcdDevice,
                                      std::uint16_t product, std::uint16_t vendor,
                                      std::uint16_t dfuVersion = kDfuVersion);

}  // namespace dfu
