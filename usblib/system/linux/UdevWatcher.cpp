#include "usblib/system/linux/UdevWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <string_view>

namespace sys::linux_host {
using platform::udev::UdevDevicePtr;
using platform::udev::UdevMonitorPtr;
namespace {

// `model` with only the interfaces and USB devices that `keep` lets stay (an
// interface by its USB device's sys path, its own node's, its card's and its device
// node's).
template <typename Keep>
Model keeping(const Model& model, Keep keep) {
    Model left = model;
    std::erase_if(left.interfaces, [&](const auto& entry) {
        const Interface& in = entry.second;
        const auto node = model.nodes.find(in.node);
        return !keep(in.usbSysPath) || (node != model.nodes.end() && !keep(node->second.sysPath)) ||
               (!in.ownSysPath.empty() && !keep(in.ownSysPath)) ||
               (!in.nodeSysPath.empty() && !keep(in.nodeSysPath));
    });
    std::erase_if(left.order, [&](const std::string& key) { return !left.interfaces.count(key); });
    std::erase_if(left.usb, [&](const auto& entry) { return !keep(entry.first); });
    return left;
}

// `model` without the devices at the `places` and all below them.
Model withoutPlaces(const Model& model, const std::vector<std::string>& places) {
    return keeping(model, [&](const std::string& path) {
        return std::none_of(places.begin(), places.end(), [&](const std::string& place) {
            return platform::udev::isAtOrBelow(path, place);
        });
    });
}

// `model` with only the USB devices (and their interfaces) whose arrival was read.
Model addedOnly(const Model& model, std::map<std::string, std::vector<std::uint8_t>>& added) {
    for (auto& [path, descriptors] : added)
        if (auto device = model.usb.find(path); descriptors.empty() && device != model.usb.end())
            descriptors = device->second.descriptors;
    // Only USB devices are judged: every interface belongs to one, whose arrival
    // decides for it.
    return keeping(model, [&](const std::string& path) {
        const auto device = model.usb.find(path);
        if (device == model.usb.end()) return true;
        const auto arrival = added.find(path);
        return arrival != added.end() && arrival->second == device->second.descriptors;
    });
}

// The USB devices shown in both models that show interfaces (or texts of them) they did
// not show before: the kernel adds a device's interfaces after it told of the device,
// and what was read of the device then is to be read again. Interfaces that went (a
// device on its way out) bring nothing to read.
std::vector<std::string> withNewInterfaces(const Model& before, const Model& after) {
    std::vector<std::string> changed;
    for (const auto& [key, in] : after.interfaces) {
        if (in.kind != Kind::UsbDevice || !before.interfaces.count(key)) continue;
        const auto was = before.usb.find(in.usbSysPath), is = after.usb.find(in.usbSysPath);
        if (was == before.usb.end() || is == after.usb.end()) continue;
        const auto& old = was->second.interfaceTexts;
        if (std::any_of(is->second.interfaceTexts.begin(), is->second.interfaceTexts.end(),
                        [&](const auto& text) {
                            const auto found = old.find(text.first);
                            return found == old.end() || found->second != text.second;
                        }))
            changed.push_back(key);
    }
    return changed;
}

// The USB device of `model` that holds `place`: the deepest at or above it, or none.
const UsbDevice* holderOf(const Model& model, const std::string& place) {
    const UsbDevice* holder = nullptr;
    for (const auto& [path, device] : model.usb)
        if (platform::udev::isAtOrBelow(place, path) &&
            (!holder || path.size() > holder->sysPath.size()))
            holder = &device;
    return holder;
}

// A node sysfs no longer shows cannot stand for a device still going: forgotten, so the
// nodes kept stay few however many devices come and go.
void forgetGone(const Model& look, std::set<std::string>& goneNodes) {
    std::erase_if(goneNodes, [&](const std::string& node) {
        return std::none_of(look.usb.begin(), look.usb.end(),
                            [&](const auto& entry) { return entry.second.devNode == node; });
    });
}

}  // namespace

UdevWatcher::UdevWatcher(Look look, Announce announce)
    : look_(std::move(look)), announce_(std::move(announce)) {
    UdevMonitorPtr monitor = udev_.monitor({"usb", "hidraw", "sound"});
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    again_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The first look is taken before the constructor returns: what comes after it is
    // told by its events. Taken on the thread, it could come after a device plugged
    // meanwhile, which would then never arrive.
    if (monitor && wake_ >= 0 && again_ >= 0)
        thread_ = std::thread([this, m = std::move(monitor), first = look_()]() mutable {
            watch(m.get(), std::move(first));
        });
}

UdevWatcher::~UdevWatcher() {
    Stop();
    if (wake_ >= 0) ::close(wake_);
    if (again_ >= 0) ::close(again_);
}

void UdevWatcher::Stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    thread_.join();
}

void UdevWatcher::LookAgain() {
    const std::uint64_t one = 1;
    if (again_ >= 0) [[maybe_unused]]
        auto written = ::write(again_, &one, sizeof one);
}

void UdevWatcher::watch(udev_monitor* monitor, Model announced) {
    // `announced`: what the receivers were told of so far (an enumeration that looked
    // in between does not stand for a broadcast).
    // The USB devices whose arrival was read (or that were there at the start),
    // by sys path, with their descriptors then.
    std::map<std::string, std::vector<std::uint8_t>> added;
    for (const auto& [path, usbDevice] : announced.usb) added[path] = usbDevice.descriptors;
    // The places whose "remove" was read and no "add" at or below them since.
    std::vector<std::string> removed;
    // The nodes of the USB devices at, below or holding those places when their
    // "remove" was read: sysfs may still show such a device, which is not one come back.
    std::set<std::string> goneNodes;
    pollfd fds[3] = {
        {udev_monitor_get_fd(monitor), POLLIN, 0}, {wake_, POLLIN, 0}, {again_, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (fds[2].revents & POLLIN) {
            std::uint64_t asked = 0;
            [[maybe_unused]] auto read = ::read(again_, &asked, sizeof asked);
            recover(look_(), announced, added, removed, goneNodes, false);
        }
        if (!(fds[0].revents & POLLIN)) continue;
        // Every event waiting is read at once and all are judged against one look:
        // a look is slow, and a burst of events (a device with its interfaces, its
        // HID and sound devices) must not pile up in the socket meanwhile.
        std::vector<UdevDevicePtr> events;
        bool overflowed = false;
        for (pollfd ready = fds[0]; ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);) {
            errno = 0;
            if (UdevDevicePtr device{udev_monitor_receive_device(monitor)}) {
                events.push_back(std::move(device));
            } else if (errno == ENOBUFS) {
                // The socket overflowed and the kernel dropped events; the rest wait.
                overflowed = true;
            } else if (errno != EINTR) {
                break;
            }
        }
        if (events.empty() && !overflowed) continue;
        const Model look = look_();
        for (const UdevDevicePtr& device : events)
            take(device.get(), look, announced, added, removed, goneNodes);
        forgetGone(look, goneNodes);
        if (overflowed) recover(look, announced, added, removed, goneNodes, true);
    }
}

// A USB device announced that the look no longer shows went. After lost events what
// sysfs shows stands for them: a USB device it shows whose "add" was never read arrived
// too. A place whose "remove" was read stays away still, until an "add" at or below it
// is read; or, the events being lost, until sysfs shows there a USB device on another
// node than those that went (the "add" of a phone plugged again may be among them).
void UdevWatcher::recover(const Model& look, Model& announced,
                          std::map<std::string, std::vector<std::uint8_t>>& added,
                          std::vector<std::string>& removed, std::set<std::string>& goneNodes,
                          bool arrivals) {
    std::erase_if(added, [&](const auto& entry) { return !look.usb.count(entry.first); });
    if (arrivals) {
        for (const auto& [path, device] : look.usb) added[path] = device.descriptors;
        const auto fresh = [&](const UsbDevice& device) {
            return !device.devNode.empty() && !goneNodes.count(device.devNode);
        };
        std::erase_if(removed, [&](const std::string& gone) {
            // A fresh device at or below the place, or the one the place is part of.
            const UsbDevice* holder = holderOf(look, gone);
            return (holder && fresh(*holder)) ||
                   std::any_of(look.usb.begin(), look.usb.end(), [&](const auto& entry) {
                       return platform::udev::isAtOrBelow(entry.first, gone) && fresh(entry.second);
                   });
        });
    }
    forgetGone(look, goneNodes);
    Model now = withoutPlaces(addedOnly(look, added), removed);
    announce_(announced, now, withNewInterfaces(announced, now));
    announced = std::move(now);
}

// One event against the look taken after it was read.
void UdevWatcher::take(udev_device* device, const Model& look, Model& announced,
                       std::map<std::string, std::vector<std::uint8_t>>& added,
                       std::vector<std::string>& removed, std::set<std::string>& goneNodes) {
    // The events, not the looks, say when a device comes and goes: a look may
    // run ahead of the events read so far (a reset re-enumerates the device at
    // once, perhaps under another face) or behind them (the kernel sends a
    // removal before sysfs lets the device go). A device is shown only as the
    // instance whose "add" was read (or that was there at the start), told
    // by its descriptors; a removal is announced from the event itself. A place
    // removed stays away, with all below it (a HID or sound device as much as a USB
    // device), until an "add" at or below it is read.
    const char* action = udev_device_get_action(device);
    const std::string place = udev_device_get_syspath(device);
    if (action && std::string_view(action) == "remove") {
        // A place below another removed one needs no entry of its own.
        std::erase_if(removed, [&](const std::string& gone) {
            return platform::udev::isAtOrBelow(gone, place);
        });
        removed.push_back(place);
        // Only what was announced went: the look may show a device already back in its
        // place (a reset re-enumerates at once).
        for (const auto& [path, usbDevice] : announced.usb)
            if (platform::udev::isAtOrBelow(path, place) && !usbDevice.devNode.empty())
                goneNodes.insert(usbDevice.devNode);
        // A HID or sound device that went leaves its USB device as it was.
        if (const UsbDevice* holder = holderOf(announced, place);
            holder && !holder->devNode.empty())
            goneNodes.insert(holder->devNode);
        Model left = withoutPlaces(announced, {place});
        announce_(announced, left, {});
        announced = std::move(left);
        std::erase_if(added, [&](const auto& entry) {
            return platform::udev::isAtOrBelow(entry.first, place);
        });
    } else if (action && std::string_view(action) == "add") {
        std::erase_if(removed, [&](const std::string& gone) {
            return platform::udev::isAtOrBelow(place, gone);
        });
        // A device not readable yet is taken as whatever the next look finds.
        const auto found = look.usb.find(place);
        added[place] =
            found != look.usb.end() ? found->second.descriptors : std::vector<std::uint8_t>{};
    }
    Model now = withoutPlaces(addedOnly(look, added), removed);
    // A sound card udev changed (its node may have become the user's to open)
    // arrives again.
    std::vector<std::string> again = withNewInterfaces(announced, now);
    const char* subsystem = udev_device_get_subsystem(device);
    if (action && std::string_view(action) == "change" && subsystem &&
        std::string_view(subsystem) == "sound")
        for (const auto& [key, in] : now.interfaces)
            if (in.kind == Kind::Audio && announced.interfaces.count(key) &&
                platform::udev::isAtOrBelow(place, in.ownSysPath))
                again.push_back(key);
    announce_(announced, now, again);
    announced = std::move(now);
}

}  // namespace sys::linux_host
