#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "usblib/system/IDeviceHandle.h"

namespace sys::linux_host {

// A HID interface opened through its hidraw node: feature reports by the hidraw
// ioctls, no control requests. Owns the node's descriptor. The node answering ENODEV
// says the device went, whatever the events said: `gone` is called then.
class HidrawHandle final : public IDeviceHandle {
  public:
    explicit HidrawHandle(int fd, std::function<void()> gone = {})
        : fd_(fd), gone_(std::move(gone)) {}
    ~HidrawHandle() override;
    HidrawHandle(const HidrawHandle&) = delete;
    HidrawHandle& operator=(const HidrawHandle&) = delete;

    bool getFeature(std::span<std::uint8_t> report) override;
    bool setFeature(std::span<const std::uint8_t> report) override;
    std::uint32_t control(std::uint32_t, std::span<const std::uint8_t>, std::vector<std::uint8_t>&,
                          std::size_t) override;
    std::uint32_t lastFeatureError() const override { return lastError_.load(); }

  private:
    // The result of one feature ioctl.
    bool answered(int result);

    int fd_;
    std::function<void()> gone_;
    std::atomic<std::uint32_t> lastError_{kErrorSuccess};
};

}  // namespace sys::linux_host
