#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "usblib/pnp/CDeviceMonitor.h"

namespace pnp {

// One opened device path. Broadcasts about the device behind the handle reach the
// handle events once whoever made the device calls StartNotifications() on the
// finished object; interface events do nothing here.
class CDevice : public CDeviceMonitor {
  public:
    CDevice(sys::IUsbHost& host, std::string path);
    ~CDevice() override;

    void StartNotifications();

    const std::string& Path() const { return path_; }
    bool IsOpen() const { return handle_ != nullptr; }
    // Why the device could not be opened (the node and the cause); empty when open or
    // when the host cannot tell (a device gone again meanwhile is no one's to mend).
    const std::string& OpenFailure() const { return openFailure_; }

    // A driver request: 6 (invalid handle) when the device is not open, otherwise
    // 0 or the system's error code.
    std::uint32_t Control(std::uint32_t code, std::span<const std::uint8_t> input,
                          std::vector<std::uint8_t>& output, std::size_t outputCapacity);

    void OnDeviceArrival(const std::string&) override {}
    void OnDeviceRemoval(const std::string&) override {}
    // The concrete devices of this library ignore their handle's events.
    void OnHandleRemoved() override {}
    bool CanRemove() override { return true; }
    void OnQueryRemove() override {}

  protected:
    sys::IDeviceHandle* handle() { return handle_.get(); }
    // Closes the handle (the registration goes first).
    void Close();

  private:
    std::string path_;
    std::unique_ptr<sys::IDeviceHandle> handle_;
    std::string openFailure_;
};

}  // namespace pnp
