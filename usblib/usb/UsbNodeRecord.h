#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/UString.h"

namespace usb {

enum class UsbNodeType : int { HostController = 1, RootHub = 2, Hub = 3, Device = 5, None = 6 };

struct UsbString {
    std::uint8_t index = 0;
    std::uint16_t language = 0;
    platform::UString text;
};

// One node of the USB device tree, handed out by value.
struct UsbNodeRecord {
    UsbNodeType type = UsbNodeType::None;
    platform::UString description;
    std::string driverKey;
    std::string locationName;
    std::string path;        // upper-case
    std::string parentPath;  // the hub or controller above
    std::uint32_t port = 0;

    // Connection data of a device: its device descriptor, configuration and speed.
    std::array<std::uint8_t, 18> deviceDescriptor{};
    std::uint8_t currentConfigurationValue = 0;
    std::uint8_t speed = 0;

    // The DFU functional descriptor (9 bytes), when the configuration has one.
    std::optional<std::array<std::uint8_t, 9>> dfuFunctional;
    std::vector<UsbString> strings;
    std::vector<std::vector<std::uint8_t>> descriptors;  // active configuration, in order

    std::uint16_t idVendor() const { return word(8); }
    std::uint16_t idProduct() const { return word(10); }
    std::uint16_t bcdDevice() const { return word(12); }
    std::uint8_t iManufacturer() const { return deviceDescriptor[14]; }
    std::uint8_t iProduct() const { return deviceDescriptor[15]; }
    std::uint8_t iSerialNumber() const { return deviceDescriptor[16]; }

  private:
    std::uint16_t word(std::size_t at) const {
        return static_cast<std::uint16_t>(deviceDescriptor[at] | deviceDescriptor[at + 1] << 8);
    }
};

}  // namespace usb
