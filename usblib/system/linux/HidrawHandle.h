#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "usblib/system/IDeviceHandle.h"

namespace sys::linux_host {

// A HID interface opened through its hidraw node: feature reports by the hidraw
// ioctls, no control requests. Owns the node's descriptor.
class HidrawHandle final : public IDeviceHandle {
  public:
    explicit HidrawHandle(int fd) : fd_(fd) {}
    ~HidrawHandle() override;
    HidrawHandle(const HidrawHandle&) = delete;
    HidrawHandle& operator=(const HidrawHandle&) = delete;

    bool getFeature(std::span<std::uint8_t> report) override;
    bool setFeature(std::span<const std::uint8_t> report) override;
    std::uint32_t control(std::uint32_t, std::span<const std::uint8_t>, std::vector<std::uint8_t>&,
                          std::size_t) override;

  private:
    int fd_;
};

}  // namespace sys::linux_host
