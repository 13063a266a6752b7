#pragma once

#include <cstdint>

#include "platform/text/UString.h"

// The updater's picture of the one speakerphone it works with, built from the
// arrival description the USB library reports: device name, device path, "0x0409",
// twice the length of the product text, the product text and the version, separated
// by commas and ended by a semicolon.
class ADeviceRecord {
  public:
    // The progress bar handed to the library's update export; 0 for none.
    using ProgressWindow = std::uint32_t;

    // `library` is the device manager's handle of the USB library. A description
    // that cannot be read leaves the defaults.
    ADeviceRecord(void* library, platform::UStringView description);

    void* library = nullptr;
    ProgressWindow progressWindow = 0;  // set when an update starts
    platform::UString firmwareFile;     // set when an update starts
    platform::UString deviceName;       // the library's key of the device
    platform::UString devicePath;
    platform::UString productName;      // "(unknown)" until the description names it
    std::uint32_t languageId = 0x0409;  // holds a 16-bit value
    std::uint16_t productId = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t version = 0;

  private:
    bool ReadFields(platform::UStringView description);
    void ReadIdsFromPath();
};
