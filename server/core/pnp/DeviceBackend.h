#pragma once

#include <cstddef>
#include <cstdint>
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

// One opened device: whole messages written, one message read at a time. Write and
// Read may run at once on two threads; Wake on any.
class IDeviceIo {
  public:
    // What Read gives back when it was woken rather than given a message.
    static constexpr long kWoken = -2;

    virtual ~IDeviceIo() = default;
    // Writes one whole message: 0, or the system's error (the message did not go whole).
    virtual int Write(const std::uint8_t* data, std::size_t length) = 0;
    // Waits for one message and reads it into `data` (at most `length` bytes): the
    // message's whole size (more than `length` when it did not fit), 0 when the device
    // closed its end, -1 with `error` set when the read failed, kWoken after Wake.
    virtual long Read(std::uint8_t* data, std::size_t length, int& error) = 0;
    // Makes a waiting Read, or the next one, answer kWoken.
    virtual void Wake() = 0;
    // Why the first transfer after the open failed on an endpoint that had moved nothing
    // yet: the step with the endpoint and node, and the system's cause; empty otherwise.
    virtual std::string FirstTransferFailure() const { return {}; }
};

// Why a device could not be opened: the step that failed, naming the node it was
// tried on ("cannot open /dev/bus/usb/001/002"), and the system's error.
struct OpenFailure {
    std::string step;
    int error = 0;

    // The step, the error's text and, where the user can mend it, how: "cannot open
    // /dev/bus/usb/001/002: Permission denied: install the udev rules, see the README".
    std::string Text() const;
};

// Where device interfaces come from: the device root (the simulated machine) or udev
// with the kernel's device nodes (the real one). A device path names one interface; a
// class id names one interface class.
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
    // The device opened for reading and writing; null when it cannot be, with `failure`
    // telling why.
    virtual std::unique_ptr<IDeviceIo> OpenDevice(const std::string& path,
                                                  OpenFailure& failure) = 0;
};

// The backend the environment asks for: the device root that VANTOREL_DEVICE_ROOT
// names when it is set, else udev and the kernel's device nodes.
std::unique_ptr<IDeviceBackend> BackendFromEnvironment();
// The process's backend, made by BackendFromEnvironment when first asked for.
IDeviceBackend& DefaultBackend();

}  // namespace PnpDevice
