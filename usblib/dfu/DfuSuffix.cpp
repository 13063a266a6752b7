/*
 * Builds the 16 bytes that close a DFU file and appends them to an image. MakeDfuFile copies the
 * image and calls MakeSuffix, which takes the fields from SuffixWithoutCrc, sums image and fields
 * with DfuCrc, and stores the sum through PutSuffixCrc.
 */
#include "usblib/dfu/DfuSuffix.h"

#include "usblib/dfu/DfuCrc.h"

namespace dfu {

std::array<std::uint8_t, kSuffixLength> SuffixWithoutCrc(std::uint16_t bcdDevice,
                                                         std::uint16_t product,
                                                         std::uint16_t vendor,
                                                         std::uint16_t dfuVersion) {
    std::array<std::uint8_t, kSuffixLength> suffix{};
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        // Low byte first: vendor 0x7A3C becomes 3C at offset 4 and 7A at offset 5.
        suffix[at] = static_cast<std::uint8_t>(v & 0xFF);
        suffix[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(0, bcdDevice);
    put16(2, product);
    put16(4, vendor);
    put16(6, dfuVersion);
    suffix[8] = 'U';
    suffix[9] = 'F';
    suffix[10] = 'D';
    suffix[11] = kSuffixLength;
    return suffix;
}

void PutSuffixCrc(std::array<std::uint8_t, kSuffixLength>& suffix, std::uint32_t crc) {
    // A crc of 0x12345678 is stored as 78 56 34 12 in bytes 12 to 15.
    for (int i = 0; i < 4; ++i) suffix[12 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

std::array<std::uint8_t, kSuffixLength> MakeSuffix(std::span<const std::uint8_t> image,
                                                   std::uint16_t bcdDevice, std::uint16_t product,
                                                   std::uint16_t vendor, std::uint16_t dfuVersion) {
    std::array<std::uint8_t, kSuffixLength> suffix =
        SuffixWithoutCrc(bcdDevice, product, vendor, dfuVersion);
    std::uint32_t crc = DfuCrc(image);
    // Carries on from the image's sum and stops after 12 bytes, because the last four hold the
    // result itself. For an empty image the sum covers these 12 bytes alone.
    crc = DfuCrc(std::span<const std::uint8_t>(suffix.data(), 12), crc);
    PutSuffixCrc(suffix, crc);
    return suffix;
}

std::vector<std::uint8_t> MakeDfuFile(std::span<const std::uint8_t> image, std::uint16_t bcdDevice,
                                      std::uint16_t product, std::uint16_t vendor,
                                      std::uint16_t dfuVersion) {
    std::vector<std::uint8_t> file(image.begin(), image.end());
    auto suffix = MakeSuffix(image, bcdDevice, product, vendor, dfuVersion);
    file.insert(file.end(), suffix.begin(), suffix.end());
    return file;
}

}  // namespace dfu
