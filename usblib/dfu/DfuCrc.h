#pragma once

#include <cstdint>
#include <span>

namespace dfu {

// The DFU file CRC: reflected polynomial 0xEDB88320, start 0xFFFFFFFF, no final
// inversion.
std::uint32_t DfuCrc(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0xFFFFFFFF);

}  // namespace dfu
