#include "usblib/system/linux/LinuxUsbHost.h"

#include <fcntl.h>
#include <libudev.h>
#include <libusb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "platform/text/Utf.h"
#include "platform/udev/Udev.h"
#include "usblib/system/linux/DfuHandle.h"
#include "usblib/system/linux/HidrawHandle.h"
#include "usblib/system/linux/SysfsModel.h"

namespace sys::linux_host {
using platform::udev::Udev;
using platform::udev::UdevDevicePtr;
using platform::udev::UdevMonitorPtr;
namespace {

PropertyValue stringProperty(std::u16string_view text) {
    PropertyValue value{kRegSz, {}};
    for (char16_t c : text) {
        value.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    value.data.insert(value.data.end(), {0, 0});
    return value;
}

}  // namespace

std::string OpenFailureText(const std::string& what, int error) {
    std::string text = what + ": " + std::strerror(error);
    // Without the rules the nodes are root's; with them, the seat's user's.
    if (error == EACCES || error == EPERM) text += ": install the udev rules, see the README";
    if (error == EBUSY) text += ": a driver or another program holds it";
    return text;
}

struct LinuxUsbHost::State {
    std::mutex mutex;  // the model and the node ids
    SysfsModel sysfs;  // under `mutex`
    Model model;
    std::uint64_t builtAt = ~std::uint64_t{0};
    std::uint64_t generation = 0;
    libusb_context* usb = nullptr;

    struct Registration {
        bool handle = false;
        Guid interfaceClass;
        std::string sysPath;  // of a handle's device
        IDeviceChangeSink* sink = nullptr;
    };
    std::mutex sinkMutex;  // held while posting, so unregistering stops all posts
    std::map<std::uint64_t, Registration> registrations;
    std::uint64_t nextRegistration = 1;
    std::map<const IDeviceHandle*, std::string> handleDevices;
    std::map<std::string, std::string> openFailures;  // by keyOf(path), under `mutex`

    std::thread monitorThread;
    int wake = -1;
    Udev monitorUdev;  // the monitor thread's own context

    Model& current() {
        if (builtAt != generation) {
            model = sysfs.build();
            builtAt = generation;
        }
        return model;
    }

    const UsbDevice* onPort(Model& m, const std::string& hubPath, std::uint32_t port) {
        auto hub = m.hubs.find(keyOf(hubPath));
        if (hub == m.hubs.end()) return nullptr;
        for (const auto& [path, device] : m.usb)
            if (path.substr(0, path.rfind('/')) == hub->second && !device.ports.empty() &&
                device.ports.back() == port)
                return &device;
        return nullptr;
    }

    // `model` with only the interfaces and USB devices that `keep` lets stay (an
    // interface by its own node's sys path and its USB device's).
    template <typename Keep>
    static Model keeping(const Model& model, Keep keep) {
        Model left = model;
        std::erase_if(left.interfaces, [&](const auto& entry) {
            const auto node = model.nodes.find(entry.second.node);
            return !keep(entry.second.usbSysPath) ||
                   (node != model.nodes.end() && !keep(node->second.sysPath)) ||
                   (!entry.second.ownSysPath.empty() && !keep(entry.second.ownSysPath));
        });
        std::erase_if(left.order, [&](const std::string& key) { return !left.interfaces.count(key); });
        std::erase_if(left.usb, [&](const auto& entry) { return !keep(entry.first); });
        return left;
    }

    // `model` without the device at `place` (a USB device, or one of its interfaces'
    // devices) and all below it.
    static Model withoutDevice(const Model& model, const std::string& place) {
        return keeping(model, [&](const std::string& path) {
            return !platform::udev::isAtOrBelow(path, place);
        });
    }

    // `model` with only the USB devices (and their interfaces) whose arrival was read.
    static Model addedOnly(const Model& model,
                           std::map<std::string, std::vector<std::uint8_t>>& added) {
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

    // Sends what changed between two looks to the registered receivers; `again` are
    // interfaces present in both that arrive once more (a sound card udev changed,
    // which may have become the user's to open).
    void announce(const Model& before, const Model& after,
                  const std::vector<std::string>& again = {}) {
        std::vector<std::pair<const Interface*, std::uint32_t>> changes;
        for (const std::string& key : before.order)
            if (!after.interfaces.count(key))
                changes.emplace_back(&before.interfaces.at(key), kDeviceRemoveComplete);
        for (const std::string& key : after.order)
            if (!before.interfaces.count(key) ||
                std::find(again.begin(), again.end(), key) != again.end())
                changes.emplace_back(&after.interfaces.at(key), kDeviceArrival);
        std::lock_guard sinks(sinkMutex);
        for (const auto& [interface, code] : changes)
            for (const auto& [id, reg] : registrations)
                if (!reg.handle && reg.interfaceClass == interface->interfaceClass)
                    reg.sink->post({code, kHeaderDeviceInterface, interface->path, nullptr});
        for (const auto& [id, reg] : registrations)
            if (reg.handle && before.usb.count(reg.sysPath) && !after.usb.count(reg.sysPath))
                reg.sink->post({kDeviceRemoveComplete, kHeaderHandle, "", nullptr});
    }

    void watch(udev_monitor* monitor) {
        // What the receivers were told of so far: an enumeration that looked in between
        // does not stand for a broadcast.
        Model announced;
        {
            std::lock_guard guard(mutex);
            ++generation;
            announced = current();
        }
        // The USB devices whose arrival was read (or that were there at the start),
        // by sys path, with their descriptors then.
        std::map<std::string, std::vector<std::uint8_t>> added;
        for (const auto& [path, usbDevice] : announced.usb) added[path] = usbDevice.descriptors;
        pollfd fds[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            // Every event waiting is read at once and all are judged against one look:
            // a look is slow, and a burst of events (a device with its interfaces, its
            // HID and sound devices) must not pile up in the socket meanwhile.
            std::vector<UdevDevicePtr> events;
            for (pollfd ready = fds[0]; ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);)
                if (UdevDevicePtr device{udev_monitor_receive_device(monitor)})
                    events.push_back(std::move(device));
                else
                    break;
            if (events.empty()) continue;
            Model look;
            {
                std::lock_guard guard(mutex);
                ++generation;
                look = current();
            }
            for (const UdevDevicePtr& device : events) take(device.get(), look, announced, added);
        }
    }

    // One event against the look taken after it was read.
    void take(udev_device* device, const Model& look, Model& announced,
              std::map<std::string, std::vector<std::uint8_t>>& added) {
        // The events, not the looks, say when a device comes and goes: a look may
        // run ahead of the events read so far (a reset re-enumerates the device at
        // once, perhaps under another face) or behind them (the kernel sends a
        // removal before sysfs lets the device go). A device is shown only as the
        // instance whose "add" was read (or that was there at the start), told
        // by its descriptors; a removal is announced from the event itself.
        const char* action = udev_device_get_action(device);
        const std::string place = udev_device_get_syspath(device);
        if (action && std::string_view(action) == "remove") {
            Model left = withoutDevice(announced, place);
            announce(announced, left);
            announced = std::move(left);
            std::erase_if(added, [&](const auto& entry) {
                return platform::udev::isAtOrBelow(entry.first, place);
            });
        } else if (action && std::string_view(action) == "add") {
            // A device not readable yet is taken as whatever the next look finds.
            const auto found = look.usb.find(place);
            added[place] = found != look.usb.end() ? found->second.descriptors
                                                   : std::vector<std::uint8_t>{};
        }
        Model now = addedOnly(look, added);
        // A sound card udev changed (its node may have become the user's to open)
        // arrives again.
        std::vector<std::string> again;
        const char* subsystem = udev_device_get_subsystem(device);
        if (action && std::string_view(action) == "change" && subsystem &&
            std::string_view(subsystem) == "sound")
            for (const auto& [key, in] : now.interfaces)
                if (in.kind == Kind::Audio && announced.interfaces.count(key) &&
                    platform::udev::isAtOrBelow(place, in.ownSysPath))
                    again.push_back(key);
        announce(announced, now, again);
        announced = std::move(now);
    }
};

LinuxUsbHost::LinuxUsbHost() : state_(std::make_unique<State>()) {
    // The library opens devices it already knows from udev; libusb need not look.
    libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
    if (libusb_init(&state_->usb) != LIBUSB_SUCCESS) state_->usb = nullptr;
    UdevMonitorPtr monitor = state_->monitorUdev.monitor({"usb", "hidraw", "sound"});
    state_->wake = ::eventfd(0, EFD_CLOEXEC);
    if (monitor && state_->wake >= 0)
        state_->monitorThread =
            std::thread([this, m = std::move(monitor)] { state_->watch(m.get()); });
}

LinuxUsbHost::~LinuxUsbHost() {
    if (state_->monitorThread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(state_->wake, &one, sizeof one);
        state_->monitorThread.join();
    }
    if (state_->wake >= 0) ::close(state_->wake);
    if (state_->usb) libusb_exit(state_->usb);
}

std::vector<std::string> LinuxUsbHost::presentInterfaces(const Guid& interfaceClass) {
    std::lock_guard guard(state_->mutex);
    // Every enumeration looks again, as the system's does.
    ++state_->generation;
    Model& m = state_->current();
    std::vector<std::string> paths;
    for (const std::string& key : m.order) {
        const Interface& in = m.interfaces.at(key);
        if (in.interfaceClass == interfaceClass) paths.push_back(in.path);
    }
    return paths;
}

DevNode LinuxUsbHost::interfaceDevNode(const std::string& path) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    auto found = m.interfaces.find(keyOf(path));
    return found == m.interfaces.end() ? 0 : found->second.node;
}

DevNode LinuxUsbHost::rootDevNode() {
    return 1;
}

DevNode LinuxUsbHost::childDevNode(DevNode node) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    auto found = m.nodes.find(node);
    return found == m.nodes.end() || found->second.children.empty() ? 0 : found->second.children[0];
}

DevNode LinuxUsbHost::siblingDevNode(DevNode node) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    auto found = m.nodes.find(node);
    if (found == m.nodes.end() || found->second.parent == 0) return 0;
    const auto& siblings = m.nodes[found->second.parent].children;
    auto at = std::find(siblings.begin(), siblings.end(), node);
    return at == siblings.end() || at + 1 == siblings.end() ? 0 : *(at + 1);
}

DevNode LinuxUsbHost::parentDevNode(DevNode node) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    auto found = m.nodes.find(node);
    return found == m.nodes.end() ? 0 : found->second.parent;
}

std::optional<PropertyValue> LinuxUsbHost::devNodeProperty(DevNode node, DevNodeProperty property) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    auto found = m.nodes.find(node);
    if (found == m.nodes.end()) return std::nullopt;
    if (property == DevNodeProperty::DeviceDescription)
        return stringProperty(found->second.description);
    if (property == DevNodeProperty::ContainerId) {
        // The USB device the node is, or lies below: its sys path, as the sound
        // cards below it name it.
        for (DevNode at = node; at != 0;) {
            const Node& n = m.nodes[at];
            if (m.usb.count(n.sysPath)) return stringProperty(platform::utf8ToUtf16(n.sysPath));
            at = n.parent;
        }
        return std::nullopt;
    }
    if (found->second.driverKey.empty()) return std::nullopt;
    return stringProperty(
        std::u16string(found->second.driverKey.begin(), found->second.driverKey.end()));
}

std::uint64_t LinuxUsbHost::registerInterfaceNotification(const Guid& interfaceClass,
                                                          IDeviceChangeSink* sink) {
    if (!sink || !state_->monitorThread.joinable()) return 0;
    std::lock_guard guard(state_->sinkMutex);
    const std::uint64_t id = state_->nextRegistration++;
    state_->registrations[id] = {false, interfaceClass, "", sink};
    return id;
}

std::uint64_t LinuxUsbHost::registerHandleNotification(IDeviceHandle& handle,
                                                       IDeviceChangeSink* sink) {
    if (!sink || !state_->monitorThread.joinable()) return 0;
    std::lock_guard guard(state_->sinkMutex);
    auto device = state_->handleDevices.find(&handle);
    if (device == state_->handleDevices.end()) return 0;
    const std::uint64_t id = state_->nextRegistration++;
    state_->registrations[id] = {true, {}, device->second, sink};
    return id;
}

void LinuxUsbHost::unregisterNotification(std::uint64_t registration) {
    std::lock_guard guard(state_->sinkMutex);
    state_->registrations.erase(registration);
}

std::unique_ptr<IDeviceHandle> LinuxUsbHost::open(const std::string& path) {
    Interface in;
    std::string devNode;
    std::vector<std::uint8_t> descriptors;
    {
        std::lock_guard guard(state_->mutex);
        ++state_->generation;
        Model& m = state_->current();
        auto found = m.interfaces.find(keyOf(path));
        if (found == m.interfaces.end()) return nullptr;
        in = found->second;
        auto usb = m.usb.find(in.usbSysPath);
        if (usb != m.usb.end()) {
            devNode = usb->second.devNode;
            descriptors = usb->second.descriptors;
        }
    }
    // The cause is kept for the caller to tell (openFailure); a success forgets it.
    const auto failed = [&](std::string why) -> std::unique_ptr<IDeviceHandle> {
        std::lock_guard guard(state_->mutex);
        state_->openFailures[keyOf(path)] = std::move(why);
        return nullptr;
    };
    std::unique_ptr<IDeviceHandle> handle;
    if (in.kind == Kind::Hid) {
        const int fd = ::open(in.hidraw.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return failed(OpenFailureText("cannot open " + in.hidraw, errno));
        handle = std::make_unique<HidrawHandle>(fd);
    } else if (in.kind == Kind::Dfu || in.kind == Kind::UsbDevice) {
        if (!state_->usb || devNode.empty()) return failed("cannot open " + path + ": no usbfs node");
        int dfu = in.dfuInterface;
        if (dfu < 0 && descriptors.size() > 18)
            for (const InterfaceDescriptor& d : interfacesOf(configurationsOf(descriptors)[0]))
                if (d.cls == 0xFE && d.subclass == 0x01) dfu = d.number;
        const int fd = ::open(devNode.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return failed(OpenFailureText("cannot open " + devNode, errno));
        libusb_device_handle* usb = nullptr;
        if (const int result = libusb_wrap_sys_device(state_->usb, fd, &usb);
            result != LIBUSB_SUCCESS) {
            ::close(fd);
            return failed("cannot open " + devNode + ": " + libusb_strerror(result));
        }
        auto dfuHandle = std::make_unique<DfuHandle>(fd, usb, dfu);
        if (const int error = dfuHandle->claim(); error != 0)
            return failed(OpenFailureText(
                "cannot claim interface " + std::to_string(dfu) + " of " + devNode, error));
        handle = std::move(dfuHandle);
    } else {
        return nullptr;
    }
    {
        std::lock_guard guard(state_->mutex);
        state_->openFailures.erase(keyOf(path));
    }
    std::lock_guard guard(state_->sinkMutex);
    state_->handleDevices[handle.get()] = in.usbSysPath;
    return handle;
}

std::string LinuxUsbHost::openFailure(const std::string& path) {
    std::lock_guard guard(state_->mutex);
    auto found = state_->openFailures.find(keyOf(path));
    return found == state_->openFailures.end() ? std::string() : found->second;
}

std::optional<std::string> LinuxUsbHost::hcdDriverKeyName(const std::string& controllerPath) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    auto found = m.interfaces.find(keyOf(controllerPath));
    if (found == m.interfaces.end() || found->second.kind != Kind::Controller) return std::nullopt;
    return m.nodes[found->second.node].driverKey;
}

std::optional<std::string> LinuxUsbHost::rootHubName(const std::string& controllerPath) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    auto found = m.controllers.find(keyOf(controllerPath));
    if (found == m.controllers.end()) return std::nullopt;
    return m.usb[found->second].hubName;
}

std::optional<std::uint32_t> LinuxUsbHost::hubPortCount(const std::string& hubPath) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    auto found = m.hubs.find(keyOf(hubPath));
    if (found == m.hubs.end()) return std::nullopt;
    return m.usb[found->second].maxChild;
}

std::optional<UsbConnectionInfo> LinuxUsbHost::connectionInformation(const std::string& hubPath,
                                                                     std::uint32_t port, bool) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    if (!m.hubs.count(keyOf(hubPath))) return std::nullopt;
    UsbConnectionInfo info;
    const UsbDevice* device = state_->onPort(m, hubPath, port);
    if (!device) return info;
    info.connectionStatus = kDeviceConnected;
    info.deviceIsHub = device->isHub();
    std::copy_n(device->descriptors.begin(), 18, info.deviceDescriptor.begin());
    info.currentConfigurationValue = device->configuration;
    info.speed = device->speed;
    return info;
}

std::optional<std::string> LinuxUsbHost::connectionName(const std::string& hubPath,
                                                        std::uint32_t port) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    const UsbDevice* device = state_->onPort(m, hubPath, port);
    if (!device || !device->isHub()) return std::nullopt;
    return device->hubName;
}

std::optional<std::string> LinuxUsbHost::connectionDriverKeyName(const std::string& hubPath,
                                                                 std::uint32_t port) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    const UsbDevice* device = state_->onPort(m, hubPath, port);
    if (!device) return std::nullopt;
    return m.nodes[device->node].driverKey;
}

std::optional<std::vector<std::uint8_t>> LinuxUsbHost::descriptorFromConnection(
    const std::string& hubPath, std::uint32_t port, std::uint16_t value, std::uint16_t,
    std::uint16_t length) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    const UsbDevice* device = state_->onPort(m, hubPath, port);
    if (!device) return std::nullopt;
    const std::uint8_t type = static_cast<std::uint8_t>(value >> 8);
    const std::uint8_t index = static_cast<std::uint8_t>(value & 0xFF);
    std::vector<std::uint8_t> answer;
    if (type == 1) {
        answer.assign(device->descriptors.begin(), device->descriptors.begin() + 18);
    } else if (type == 2) {
        auto configs = configurationsOf(device->descriptors);
        if (index >= configs.size()) return std::nullopt;
        answer = configs[index];
    } else if (type == 3) {
        // sysfs keeps the texts the kernel read in the device's first language.
        if (index == 0) {
            answer = {4, 3, 0x09, 0x04};
        } else {
            std::optional<std::string> text;
            const auto& d = device->descriptors;
            if (index == d[14])
                text = device->manufacturer;
            else if (index == d[15])
                text = device->product;
            else if (index == d[16])
                text = device->serial;
            for (const auto& config : configurationsOf(d)) {
                if (config.size() > 6 && index == config[6]) text = device->configurationText;
                for (const InterfaceDescriptor& in : interfacesOf(config)) {
                    auto found = device->interfaceTexts.find(in.number);
                    if (index == in.text && found != device->interfaceTexts.end())
                        text = found->second;
                }
            }
            if (!text) return std::nullopt;
            std::u16string wide = platform::utf8ToUtf16(*text);
            answer = {static_cast<std::uint8_t>(2 + 2 * wide.size()), 3};
            for (char16_t c : wide) {
                answer.push_back(static_cast<std::uint8_t>(c & 0xFF));
                answer.push_back(static_cast<std::uint8_t>(c >> 8));
            }
        }
    } else {
        return std::nullopt;
    }
    if (answer.size() > length) answer.resize(length);
    return answer;
}

bool LinuxUsbHost::cyclePort(const std::string& hubPath, std::uint32_t port) {
    std::string devNode;
    {
        std::lock_guard guard(state_->mutex);
        Model& m = state_->current();
        const UsbDevice* device = state_->onPort(m, hubPath, port);
        if (!device || device->devNode.empty() || !state_->usb) return false;
        devNode = device->devNode;
    }
    // A port reset is what Linux offers a user in place of power-cycling the port.
    const int fd = ::open(devNode.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    libusb_device_handle* usb = nullptr;
    bool done = false;
    if (libusb_wrap_sys_device(state_->usb, fd, &usb) == LIBUSB_SUCCESS) {
        const int result = libusb_reset_device(usb);
        done = result == LIBUSB_SUCCESS || result == LIBUSB_ERROR_NOT_FOUND ||
               result == LIBUSB_ERROR_NO_DEVICE;
        libusb_close(usb);
    }
    ::close(fd);
    return done;
}

}  // namespace sys::linux_host
