#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "usblib/usb/UsbNodeRecord.h"

namespace dfu {

// Codes of the client's status callback.
inline constexpr std::uint32_t kStatusResult = 0x00000000;
inline constexpr std::uint32_t kStatusTypeChanged = 0x01000000;
inline constexpr std::uint32_t kStatusReplug = 0xFE010000;
inline constexpr std::uint32_t kStatusReplugDone = 0xFE020000;
inline constexpr std::uint32_t kStatusText = 0xFF000000;

using StatusCallback = std::function<void(std::uint32_t code, const std::string& text)>;

// What programming one file needs: the device's tree node, the file, whether the
// device is reset afterwards, where status texts go, and the share of the client's
// progress bar (0 for none) this file moves through.
struct CDfuJob {
    usb::UsbNodeRecord node;
    std::string filePath;
    bool resetAfter = false;
    StatusCallback status;
    std::uint32_t progressWindow = 0;
    std::uint16_t rangeStart = 0;
    std::uint16_t rangeEnd = 0;

    void Report(const std::string& text) const {
        if (status) status(kStatusText, text);
    }
};

}  // namespace dfu
