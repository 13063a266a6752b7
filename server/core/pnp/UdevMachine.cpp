#include "server/core/pnp/UdevMachine.h"

#include <libudev.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/udev/SysfsAttribute.h"
#include "platform/udev/Udev.h"
#include "server/core/pnp/UsbfsIo.h"

namespace PnpDevice {

namespace {

// Which USB interfaces a class id names.
struct InterfaceClass {
    const char* classId;
    unsigned interfaceClass;  // bInterfaceClass
};
constexpr InterfaceClass kClasses[] = {{"audio", 0xFF}};

const InterfaceClass* classOf(const std::string& classId) {
    for (const auto& known : kClasses) {
        if (classId == known.classId) return &known;
    }
    return nullptr;
}

using platform::udev::Udev;
using platform::udev::UdevDevicePtr;
using platform::udev::UdevMonitorPtr;

bool isInterfaceOf(udev_device* device, const InterfaceClass& wanted) {
    const char* devtype = udev_device_get_devtype(device);
    return devtype != nullptr && std::strcmp(devtype, "usb_interface") == 0 &&
           platform::udev::sysfs::hex16(device, "bInterfaceClass") == wanted.interfaceClass;
}

udev_device* usbDeviceOf(udev_device* interface) {
    // Not referenced: it lives as long as the interface.
    return udev_device_get_parent_with_subsystem_devtype(interface, "usb", "usb_device");
}

// The interfaces of the class present now, by sys path, sorted.
std::vector<std::string> interfacesOf(const Udev& context, const InterfaceClass& wanted) {
    std::vector<std::string> paths;
    for (const UdevDevicePtr& device : context.enumerate("usb", "usb_interface")) {
        if (isInterfaceOf(device.get(), wanted))
            paths.emplace_back(udev_device_get_syspath(device.get()));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Notices from a udev monitor of the "usb" subsystem.
class UdevWatch : public IDeviceWatch {
  public:
    // For a class: arrivals and removals of its interfaces. For a device: its removal,
    // or its USB device's.
    UdevWatch(Udev context, UdevMonitorPtr monitor, const InterfaceClass* wanted,
              std::string device)
        : context_(std::move(context)),
          monitor_(std::move(monitor)),
          wanted_(wanted),
          device_(std::move(device)) {
        if (wanted_ != nullptr) {
            const std::vector<std::string> present = interfacesOf(context_, *wanted_);
            known_.insert(present.begin(), present.end());
        }
    }

    int fd() const override { return udev_monitor_get_fd(monitor_.get()); }

    std::vector<DeviceChange> Take() override {
        std::vector<DeviceChange> changes;
        // Every event waiting is read now. When the socket overflowed, the kernel
        // dropped events: what sysfs shows then stands for them.
        bool overflowed = false;
        for (;;) {
            errno = 0;
            UdevDevicePtr device{udev_monitor_receive_device(monitor_.get())};
            if (device) {
                take(device.get(), changes);
                continue;
            }
            if (errno == ENOBUFS) {
                overflowed = true;
                continue;
            }
            if (errno == EINTR) continue;
            break;
        }
        if (overflowed) lookAgain(changes);
        return changes;
    }

  private:
    void take(udev_device* device, std::vector<DeviceChange>& changes) {
        const char* action = udev_device_get_action(device);
        const char* syspath = udev_device_get_syspath(device);
        if (action == nullptr || syspath == nullptr) return;
        const std::string path = syspath;
        const bool added = std::strcmp(action, "add") == 0;
        const bool removed = std::strcmp(action, "remove") == 0;
        if (wanted_ != nullptr) {
            // A removal is passed on whatever it was: its attributes are gone, and
            // the device class knows its own paths.
            if (added && isInterfaceOf(device, *wanted_)) {
                known_.insert(path);
                changes.push_back({DeviceChange::Kind::kInterfaceArrival, path});
            } else if (removed) {
                const char* devtype = udev_device_get_devtype(device);
                if (devtype != nullptr && std::strcmp(devtype, "usb_interface") == 0) {
                    known_.erase(path);
                    changes.push_back({DeviceChange::Kind::kInterfaceRemoval, path});
                }
            }
        } else if (removed && !gone_ && platform::udev::isAtOrBelow(device_, path)) {
            gone_ = true;
            changes.push_back({DeviceChange::Kind::kHandleRemoveComplete, device_});
        }
    }

    // After lost events: the arrivals and removals that tell apart what was known and
    // what sysfs shows now.
    void lookAgain(std::vector<DeviceChange>& changes) {
        if (wanted_ == nullptr) {
            UdevDevicePtr still{udev_device_new_from_syspath(context_.get(), device_.c_str())};
            if (!still && !gone_) {
                gone_ = true;
                changes.push_back({DeviceChange::Kind::kHandleRemoveComplete, device_});
            }
            return;
        }
        const std::vector<std::string> present = interfacesOf(context_, *wanted_);
        for (const std::string& path : known_) {
            if (!std::binary_search(present.begin(), present.end(), path))
                changes.push_back({DeviceChange::Kind::kInterfaceRemoval, path});
        }
        for (const std::string& path : present) {
            if (!known_.count(path))
                changes.push_back({DeviceChange::Kind::kInterfaceArrival, path});
        }
        known_ = std::set<std::string>(present.begin(), present.end());
    }

    Udev context_;
    UdevMonitorPtr monitor_;
    const InterfaceClass* wanted_;
    std::string device_;
    bool gone_ = false;
    // The class's interfaces as last heard: present at the start, arrived since.
    std::set<std::string> known_;
};

std::unique_ptr<IDeviceWatch> watchUsb(const InterfaceClass* wanted, std::string device) {
    Udev context;
    UdevMonitorPtr monitor = context.monitor({"usb"});
    if (!monitor) return nullptr;
    return std::make_unique<UdevWatch>(std::move(context), std::move(monitor), wanted,
                                       std::move(device));
}

}  // namespace

std::vector<std::string> CUdevMachine::ListInterfaces(const std::string& classId) {
    const InterfaceClass* wanted = classOf(classId);
    if (wanted == nullptr) return {};
    return interfacesOf(Udev(), *wanted);
}

std::string CUdevMachine::HardwareId(const std::string& path) {
    Udev context;
    UdevDevicePtr interface{udev_device_new_from_syspath(context.get(), path.c_str())};
    udev_device* device = interface ? usbDeviceOf(interface.get()) : nullptr;
    if (device == nullptr) return {};
    const auto vendor = platform::udev::sysfs::hex16(device, "idVendor");
    const auto product = platform::udev::sysfs::hex16(device, "idProduct");
    const auto revision = platform::udev::sysfs::hex16(device, "bcdDevice");
    if (!vendor || !product || !revision) return {};
    char text[40];
    std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X&REV_%04X", *vendor, *product,
                  *revision);
    return text;
}

std::unique_ptr<IDeviceWatch> CUdevMachine::WatchClass(const std::string& classId) {
    const InterfaceClass* wanted = classOf(classId);
    if (wanted == nullptr) return nullptr;
    return watchUsb(wanted, {});
}

std::unique_ptr<IDeviceWatch> CUdevMachine::WatchDevice(const std::string& path) {
    return watchUsb(nullptr, path);
}

std::unique_ptr<IDeviceIo> CUdevMachine::OpenDevice(const std::string& path, OpenFailure& failure) {
    Udev context;
    UdevDevicePtr interface{udev_device_new_from_syspath(context.get(), path.c_str())};
    udev_device* device = interface ? usbDeviceOf(interface.get()) : nullptr;
    const auto number = interface ? platform::udev::sysfs::hex16(interface.get(), "bInterfaceNumber") : std::nullopt;
    const char* node = device != nullptr ? udev_device_get_devnode(device) : nullptr;
    if (node == nullptr || !number) {
        failure = {"cannot find the device node of " + path, ENODEV};
        return nullptr;
    }
    // Whole: a camera's video interfaces before the unit's own take several KiB.
    const std::string file = std::string(udev_device_get_syspath(device)) + "/descriptors";
    int error = 0;
    const std::string descriptors = platform::udev::sysfs::wholeFile(file, &error);
    if (error != 0) {
        failure = {"cannot read " + file, error};
        return nullptr;
    }
    // The kernel may have chosen another configuration than the first (it passes over one
    // whose first interface is vendor-specific), or a udev rule may have: the endpoints
    // are the active one's. Empty while the device is unconfigured.
    const int configuration =
        std::atoi(platform::udev::sysfs::text(device, "bConfigurationValue").c_str());
    const auto pipes = UsbPipes::Find(
        std::span(reinterpret_cast<const std::uint8_t*>(descriptors.data()), descriptors.size()),
        static_cast<int>(*number), configuration);
    // The device is there and its descriptors were read: they lack the pair, no call failed.
    if (!pipes) {
        failure = {"cannot find an IN and an OUT endpoint of interface " + std::to_string(*number) +
                       " in " + file,
                   0};
        return nullptr;
    }
    auto opened = UsbfsIo::Open(node, *pipes, &failure.step);
    if (!opened) failure.error = errno;
    return opened;
}

}  // namespace PnpDevice
