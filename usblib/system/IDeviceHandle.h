#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sys {

inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorInvalidFunction = 1;
inline constexpr std::uint32_t kErrorDeviceNotConnected = 1167;

// One opened device path: driver I/O control requests (the DFU driver) and HID
// feature reports.
class IDeviceHandle {
  public:
    virtual ~IDeviceHandle() = default;

    // Issues request `code`; `output` is resized to what the driver returned (at
    // most `outputCapacity` bytes). Answers 0 or a system error code.
    virtual std::uint32_t control(std::uint32_t code, std::span<const std::uint8_t> input,
                                  std::vector<std::uint8_t>& output,
                                  std::size_t outputCapacity) = 0;

    // Feature reports: byte 0 of `report` is the report id.
    virtual bool getFeature(std::span<std::uint8_t> report) = 0;
    virtual bool setFeature(std::span<const std::uint8_t> report) = 0;
};

}  // namespace sys
