#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "usblib/pnp/CDevice.h"

namespace hid {

// One opened HID interface with feature-report access: a 5-byte report, the id then
// a big-endian 32-bit value. Holds a use of HID.DLL while it lives.
class CHidDevice : public pnp::CDevice {
  public:
    CHidDevice(sys::IUsbHost& host, std::string path);
    ~CHidDevice() override;

    bool ReadReport(std::uint8_t reportId, std::uint32_t& value);
    bool WriteReport(std::uint8_t reportId, std::uint32_t value);
    // Once `stop` is set, a failed request is not tried again (the library is ending).
    void SetStopRequest(const std::atomic<bool>* stop) { stop_ = stop; }

    static constexpr int kAttempts = 5;
    static constexpr auto kRetryPause = std::chrono::milliseconds(50);

  private:
    bool transfer(bool set, std::uint8_t (&report)[5]);

    const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace hid
