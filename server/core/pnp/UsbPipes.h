#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace PnpDevice {

// The two endpoints of one USB interface that carry a device's byte stream: the first
// bulk or interrupt OUT endpoint and the first bulk or interrupt IN endpoint of the
// interface's first alternate setting.
struct UsbPipes {
    int interfaceNumber = 0;
    std::uint8_t out = 0;
    std::uint8_t in = 0;
    std::uint16_t inPacketBytes = 0;

    // Looks through a device's descriptors as sysfs keeps them (the device descriptor,
    // then its configurations with their interfaces and endpoints); only the active
    // configuration counts, the one whose value is `configuration` (the first for 0: an
    // active one the device does not say). Nothing when that configuration's interface
    // lacks either endpoint or the descriptors are cut short.
    static std::optional<UsbPipes> Find(std::span<const std::uint8_t> descriptors,
                                        int interfaceNumber, int configuration = 0);
};

}  // namespace PnpDevice
