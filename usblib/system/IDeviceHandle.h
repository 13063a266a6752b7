#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sys {

inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorInvalidFunction = 1;
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorSemTimeout = 121;
inline constexpr std::uint32_t kErrorDeviceNotConnected = 1167;

// The HID side of an opened interface: feature reports, byte 0 the report id. A
// hidraw backend would issue the feature ioctls.
class IHidDevice {
  public:
    virtual bool getFeature(std::span<std::uint8_t> report) = 0;
    virtual bool setFeature(std::span<const std::uint8_t> report) = 0;
    // Why the last feature request that failed did: kErrorDeviceNotConnected for a
    // device gone, kErrorSemTimeout for one that did not answer in time.
    virtual std::uint32_t lastFeatureError() const { return kErrorGenFailure; }

  protected:
    ~IHidDevice() = default;
};

// The DFU driver's requests by their I/O control codes (the DFU 1.1 class requests
// and a reset); a libusb backend would turn them into control transfers.
class IDfuTransport {
  public:
    // Issues request `code`; `output` is resized to what the driver returned (at
    // most `outputCapacity` bytes). Answers 0 or a system error code.
    virtual std::uint32_t control(std::uint32_t code, std::span<const std::uint8_t> input,
                                  std::vector<std::uint8_t>& output,
                                  std::size_t outputCapacity) = 0;

  protected:
    ~IDfuTransport() = default;
};

// One opened device path.
class IDeviceHandle : public IHidDevice, public IDfuTransport {
  public:
    virtual ~IDeviceHandle() = default;
};

}  // namespace sys
