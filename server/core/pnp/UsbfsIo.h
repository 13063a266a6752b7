#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "server/core/pnp/DeviceBackend.h"
#include "server/core/pnp/UsbPipes.h"

namespace PnpDevice {

// A USB interface reached through the kernel's usbfs node of its device
// (/dev/bus/usb/BBB/DDD): the interface is claimed, each message goes out whole in one
// bulk transfer, and each read is one bulk (or interrupt) IN transfer of the size
// asked for.
//
// A read waits in slices so that Wake is seen between them; the device keeps what it
// has to send until the next slice asks for it.
class UsbfsIo : public IDeviceIo {
  public:
    // How long one IN transfer waits for the device.
    static constexpr unsigned kReadSliceMs = 100;
    // How long a message may take to go out.
    static constexpr unsigned kWriteLimitMs = 5000;

    // Null (errno set) when the node cannot be opened or the interface claimed.
    static std::unique_ptr<UsbfsIo> Open(const std::string& node, const UsbPipes& pipes);
    ~UsbfsIo() override;
    UsbfsIo(const UsbfsIo&) = delete;
    UsbfsIo& operator=(const UsbfsIo&) = delete;

    int Write(const std::uint8_t* data, std::size_t length) override;
    long Read(std::uint8_t* data, std::size_t length, int& error) override;
    void Wake() override { woken_ = true; }

  private:
    UsbfsIo(int fd, const UsbPipes& pipes) : fd_(fd), pipes_(pipes) {}

    int fd_;
    UsbPipes pipes_;
    std::atomic<bool> woken_{false};
};

}  // namespace PnpDevice
