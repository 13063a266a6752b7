/*
 * Wraps a persona's image as a DFU file, puts such a file into a cabinet when a package is wanted,
 * and writes finished bytes to disk.
 */
#include "sim/usb/SimFirmwareFiles.h"

#include <fstream>

#include "sim/usb/CabinetWriter.h"
#include "usblib/dfu/DfuSuffix.h"

namespace sim::usb {

std::vector<std::uint8_t> SimFirmwareDfu(const SimPersona& persona, std::uint16_t bcdDevice,
                                         std::uint16_t product, std::size_t imageSize) {
    return dfu::MakeDfuFile(SimFirmwareImage(persona, imageSize), bcdDevice, product,
                            dfu::kMakerVendor);
}

std::vector<std::uint8_t> SimFirmwarePackage(const SimPersona& persona, std::uint16_t bcdDevice,
                                             std::uint16_t setId, const std::string& fileName,
                                             std::uint16_t product, std::size_t imageSize) {
    return makeCabinet({{fileName, SimFirmwareDfu(persona, bcdDevice, product, imageSize)}}, setId);
}

bool WriteSimFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a late write error shows in the stream state
    // tested next; a path that could not be opened gives false as well.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace sim::usb
