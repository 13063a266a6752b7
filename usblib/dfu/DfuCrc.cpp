/*
 * Computes the checksum one byte at a time through a 256-entry table built at compile time. A
 * result passed back in as crc continues the sum, so data fed in pieces gives the same value as in
 * one run.
 */
#include "usblib/dfu/DfuCrc.h"

#include <array>

namespace dfu {
namespace {

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = makeTable();

}  // namespace

std::uint32_t DfuCrc(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    for (std::uint8_t b : bytes) crc = (crc >> 8) ^ kTable[(crc ^ b) & 0xFF];
    return crc;
}

}  // namespace dfu
