#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sys {

// Device-change event codes, as the device-notification broadcasts carry them.
inline constexpr std::uint32_t kDeviceArrival = 0x8000;
inline constexpr std::uint32_t kDeviceQueryRemove = 0x8001;
inline constexpr std::uint32_t kDeviceRemovePending = 0x8003;
inline constexpr std::uint32_t kDeviceRemoveComplete = 0x8004;

// Kinds of broadcast header.
inline constexpr std::uint32_t kHeaderDeviceInterface = 5;
inline constexpr std::uint32_t kHeaderHandle = 6;

struct DeviceChange {
    std::uint32_t event = 0;
    std::uint32_t headerType = 0;  // 0: the broadcast came without a header
    std::string path;              // interface name, as the host spells it
    // Held until the receiver has handled the event; lets a host tell when every
    // event it sent has been dealt with.
    std::shared_ptr<void> ticket;
};

// Receives device-change broadcasts. post() is called on the host's threads and
// must only queue the event; it must not block.
class IDeviceChangeSink {
  public:
    virtual void post(DeviceChange change) = 0;

  protected:
    ~IDeviceChangeSink() = default;
};

}  // namespace sys
