#pragma once

#include <libudev.h>
#include <sys/socket.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// RAII for libudev's objects, shared by the server's device machine and the USB
// library's: enumeration of a subsystem and a monitor of udev's events.
namespace platform::udev {

struct UdevUnref {
    void operator()(::udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
};
// Whether the sys path `path` is the device at `place` or below it (a whole path
// component: "1-3.2" does not hold "1-3.20").
inline bool isAtOrBelow(const std::string& path, const std::string& place) {
    return path == place ||
           (path.size() > place.size() && path.starts_with(place) && path[place.size()] == '/');
}

template <typename T>
using UdevPtr = std::unique_ptr<T, UdevUnref>;
using UdevDevicePtr = UdevPtr<udev_device>;
using UdevMonitorPtr = UdevPtr<udev_monitor>;

// One libudev context; like libudev's own objects, used by one thread at a time.
class Udev {
  public:
    Udev() : context_(udev_new()) {}
    ::udev* get() const { return context_.get(); }

    // The devices of a subsystem present now, of one device type if one is named.
    std::vector<UdevDevicePtr> enumerate(const char* subsystem,
                                         const char* devtype = nullptr) const {
        std::vector<UdevDevicePtr> devices;
        if (!context_) return devices;
        UdevPtr<udev_enumerate> e(udev_enumerate_new(context_.get()));
        if (!e) return devices;
        if (udev_enumerate_add_match_subsystem(e.get(), subsystem) < 0 ||
            (devtype != nullptr &&
             udev_enumerate_add_match_property(e.get(), "DEVTYPE", devtype) < 0) ||
            udev_enumerate_scan_devices(e.get()) < 0) {
            return devices;
        }
        for (udev_list_entry* it = udev_enumerate_get_list_entry(e.get()); it;
             it = udev_list_entry_get_next(it)) {
            UdevDevicePtr device(
                udev_device_new_from_syspath(context_.get(), udev_list_entry_get_name(it)));
            if (device) devices.push_back(std::move(device));
        }
        return devices;
    }

    // Room in a monitor's socket for a burst of events while its reader is busy: a dock
    // plugged in brings dozens of devices, each with its interfaces. Without the
    // privilege to go past the system's limit, the limit applies, and a reader must
    // still tell an overflow (ENOBUFS) and look again. (The kernel reports twice the
    // size asked for: its own overhead.)
    static constexpr int kReceiveBufferBytes = 8 << 20;

    // A monitor of udev's events (after its rules ran) for the subsystems, receiving.
    UdevMonitorPtr monitor(std::initializer_list<const char*> subsystems) const {
        if (!context_) return nullptr;
        UdevMonitorPtr m(udev_monitor_new_from_netlink(context_.get(), "udev"));
        if (!m) return nullptr;
        for (const char* subsystem : subsystems)
            udev_monitor_filter_add_match_subsystem_devtype(m.get(), subsystem, nullptr);
        if (udev_monitor_enable_receiving(m.get()) != 0) return nullptr;
        // libudev asks for far more itself where the system lets it; never ask for less.
        int size = 0;
        socklen_t length = sizeof size;
        if (::getsockopt(udev_monitor_get_fd(m.get()), SOL_SOCKET, SO_RCVBUF, &size, &length) !=
                0 ||
            size / 2 < kReceiveBufferBytes)
            udev_monitor_set_receive_buffer_size(m.get(), kReceiveBufferBytes);
        return m;
    }

  private:
    UdevPtr<::udev> context_;
};

}  // namespace platform::udev
