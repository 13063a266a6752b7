#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/usb/SimDevice.h"

namespace sim::usb {

// A firmware file a simulated speakerphone accepts: an image that boots into
// `persona` (the world's header), followed by the DFU suffix with its CRC.
std::vector<std::uint8_t> SimFirmwareDfu(const SimPersona& persona, std::uint16_t bcdDevice,
                                         std::uint16_t product = 0x0003,
                                         std::size_t imageSize = 1500);

// A firmware package: a cabinet holding `fileName` with that firmware, whose set id
// is `setId`.
std::vector<std::uint8_t> SimFirmwarePackage(const SimPersona& persona, std::uint16_t bcdDevice,
                                             std::uint16_t setId,
                                             const std::string& fileName = "talvo.dfu",
                                             std::uint16_t product = 0x0003,
                                             std::size_t imageSize = 1500);

// Writes the bytes to `path`; false when it cannot.
bool WriteSimFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace sim::usb
