#pragma once

#include <libusb.h>

#include <cstdint>
#include <span>
#include <vector>

#include "usblib/system/IDeviceHandle.h"

namespace sys::linux_host {

// A DFU interface opened through libusb on the device's usbfs node: the DFU driver's
// requests become class control transfers to the interface, claimed (with the
// kernel's driver detached) while the handle lives. Owns the node and the libusb
// handle.
class DfuHandle final : public IDeviceHandle {
  public:
    DfuHandle(int fd, libusb_device_handle* handle, int interface)
        : fd_(fd), handle_(handle), interface_(interface) {}
    ~DfuHandle() override;
    DfuHandle(const DfuHandle&) = delete;
    DfuHandle& operator=(const DfuHandle&) = delete;

    // 0, or the cause (an errno) the interface could not be claimed for.
    int claim();
    bool getFeature(std::span<std::uint8_t>) override { return false; }
    bool setFeature(std::span<const std::uint8_t>) override { return false; }
    std::uint32_t control(std::uint32_t code, std::span<const std::uint8_t> input,
                          std::vector<std::uint8_t>& output, std::size_t capacity) override;

  private:
    int fd_;
    libusb_device_handle* handle_;
    int interface_;
    bool claimed_ = false;
};

}  // namespace sys::linux_host
