#pragma once

#include <string>

#include "server/core/pnp/DeviceBackend.h"

namespace PnpDevice {

// Device interfaces as udev and the kernel show them. A device path is the sysfs path
// of a USB interface; a class id names which interfaces count:
//   "audio"  the vendor-specific interfaces (class ff) on which audio devices carry
//            their control stream, beside the audio-class interfaces that the sound
//            driver takes.
// The hardware id is the one the interface's USB device answers to,
// "USB\VID_xxxx&PID_xxxx&REV_xxxx" from its vendor, product and release number. An
// opened device is its interface on the device's usbfs node (UsbfsIo).
//
// Each call and each watch uses a udev context of its own: libudev's objects are not
// shared between threads.
class CUdevMachine : public IDeviceBackend {
  public:
    std::vector<std::string> ListInterfaces(const std::string& classId) override;
    std::string HardwareId(const std::string& path) override;
    std::unique_ptr<IDeviceWatch> WatchClass(const std::string& classId) override;
    std::unique_ptr<IDeviceWatch> WatchDevice(const std::string& path) override;
    std::unique_ptr<IDeviceIo> OpenDevice(const std::string& path, OpenFailure& failure) override;
};

}  // namespace PnpDevice
