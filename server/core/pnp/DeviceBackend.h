#pragma once

#include <memory>
#include <string>
#include <vector>

namespace PnpDevice {

// What a backend tells of its device interfaces and opened devices.
struct DeviceChange {
    enum class Kind {
        kInterfaceArrival,
        kInterfaceRemoval,
        kHandleQueryRemove,
        kHandleRemovePending,
        kHandleRemoveComplete,
    };
    Kind kind = Kind::kInterfaceArrival;
    std::string path;
};

// A source of change notices that a monitor thread polls: readable when notices wait.
class IDeviceWatch {
  public:
    virtual ~IDeviceWatch() = default;
    virtual int fd() const = 0;
    // The notices waiting now; never blocks.
    virtual std::vector<DeviceChange> Take() = 0;
};

// Where device interfaces come from: the device root of this system today; a udev
// backend can take its place behind the same calls. A device path names one
// interface; a class id names one interface class.
class IDeviceBackend {
  public:
    virtual ~IDeviceBackend() = default;

    // The interfaces of the class present now.
    virtual std::vector<std::string> ListInterfaces(const std::string& classId) = 0;
    // The first hardware id of the interface's device, upper case; empty when unknown.
    virtual std::string HardwareId(const std::string& path) = 0;
    // Arrivals and removals of the class's interfaces; null when none can be heard.
    virtual std::unique_ptr<IDeviceWatch> WatchClass(const std::string& classId) = 0;
    // The removal of one device; null when it cannot be watched.
    virtual std::unique_ptr<IDeviceWatch> WatchDevice(const std::string& path) = 0;
    // A descriptor on the device: each write carries one whole message, each read
    // returns one message. -1 (errno set) when it cannot be opened.
    virtual int OpenDevice(const std::string& path) = 0;
};

// The process's backend: the device root that VANTOREL_DEVICE_ROOT names, else
// "$XDG_RUNTIME_DIR/vantorel/devices".
IDeviceBackend& DefaultBackend();

}  // namespace PnpDevice
