/*
 * Opens a device path once, at construction, and passes driver requests to the resulting handle.
 * Without a handle, StartNotifications does nothing and requests get the invalid-handle code.
 */
#include "usblib/pnp/CDevice.h"

namespace pnp {

CDevice::CDevice(sys::IUsbHost& host, std::string path)
    : CDeviceMonitor(host), path_(std::move(path)), handle_(host.open(path_)) {
    if (!handle_) openFailure_ = host.openFailure(path_);
}

void CDevice::StartNotifications() {
    if (handle_) RegisterHandleNotification(*handle_);
}

CDevice::~CDevice() {
    Close();
}

void CDevice::Close() {
    UnregisterNotifications();
    handle_.reset();
}

std::uint32_t CDevice::Control(std::uint32_t code, std::span<const std::uint8_t> input,
                               std::vector<std::uint8_t>& output, std::size_t outputCapacity) {
    // Cleared before the handle check, so a refused request leaves no earlier bytes behind.
    output.clear();
    if (!handle_) return sys::kErrorInvalidHandle;
    return handle_->control(code, input, output, outputCapacity);
}

}  // namespace pnp
