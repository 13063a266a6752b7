/*
 * Answers Windows-style questions about USB devices, hubs and ports from a model built out of
 * sysfs, and opens devices through hidraw or libusb. Queries read the model under one lock and
 * rebuild it when its generation has moved on: enumerating, opening and the udev watcher move it.
 * The watcher also hands over pairs of models, whose differences are posted to registered
 * receivers under a second lock. Opening copies what it needs from the model, then works unlocked,
 * and notes which device a handle belongs to so that it can be registered for its removal.
 */
#include "usblib/system/linux/LinuxUsbHost.h"

#include <fcntl.h>
#include <libudev.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/text/Utf.h"
#include "usblib/system/linux/DfuHandle.h"
#include "usblib/system/linux/HidrawHandle.h"
#include "usblib/system/linux/SysfsModel.h"
#include "usblib/system/linux/UdevWatcher.h"

namespace sys::linux_host {
namespace {

// Lays the text out as a Windows registry string, UTF-16 little-endian with a two-byte terminator:
// "Hi" becomes 48 00 69 00 00 00.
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

// Two locks: `mutex` for the model and the failure texts, `sinkMutex` for the registrations and
// handle devices. The host takes them one after the other, not one inside the other, and must go
// on doing so to rule out a deadlock.
struct LinuxUsbHost::State {
    std::mutex mutex;  // the model and the node ids
    SysfsModel sysfs;  // under `mutex`
    Model model;
    // Starts unequal to `generation`, so the first current() builds the model.
    std::uint64_t builtAt = ~std::uint64_t{0};
    std::uint64_t generation = 0;
    // Null when libusb could not start: HID devices still open, DFU devices and port resets do
    // not.
    libusb_context* usb = nullptr;

    struct Registration {
        // True for a registration on an opened handle, matched by `sysPath`; false for one on a
        // class, matched by `interfaceClass`.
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

    std::shared_ptr<UdevWatcher> watcher;

    // Needs `mutex` held. Raising `generation` first forces a new look at sysfs; otherwise the
    // last model serves. References and pointers into it hold until the next build, so they must
    // not leave the lock.
    Model& current() {
        if (builtAt != generation) {
            model = sysfs.build();
            builtAt = generation;
        }
        return model;
    }

    // The USB device a hub or controller path names through `table` (sys paths by key).
    static const UsbDevice* named(const Model& m, const std::map<std::string, std::string>& table,
                                  const std::string& path) {
        auto found = table.find(keyOf(path));
        if (found == table.end()) return nullptr;
        auto device = m.usb.find(found->second);
        return device == m.usb.end() ? nullptr : &device->second;
    }

    // A device's sys path lies directly under its hub's, so cutting off the last part must give
    // the hub; the last number of its port chain is the port on that hub. With ports 1, 4, it is
    // on port 4.
    const UsbDevice* onPort(Model& m, const std::string& hubPath, std::uint32_t port) {
        auto hub = m.hubs.find(keyOf(hubPath));
        if (hub == m.hubs.end()) return nullptr;
        for (const auto& [path, device] : m.usb)
            if (path.substr(0, path.rfind('/')) == hub->second && !device.ports.empty() &&
                device.ports.back() == port)
                return &device;
        return nullptr;
    }

    // Sends what changed between two looks to the registered receivers; `again` are
    // interfaces present in both that arrive once more (a sound card udev changed,
    // which may have become the user's to open).
    void announce(const Model& before, const Model& after,
                  const std::vector<std::string>& again = {}) {
        // Pointers into `before` and `after`, which the caller keeps alive for the call. Removals
        // come before arrivals, so a device that returns under another key is first seen to go.
        std::vector<std::pair<const Interface*, std::uint32_t>> changes;
        for (const std::string& key : before.order)
            if (!after.interfaces.count(key))
                changes.emplace_back(&before.interfaces.at(key), kDeviceRemoveComplete);
        // One test for both cases, so a new interface also listed in `again` is told once.
        for (const std::string& key : after.order)
            if (!before.interfaces.count(key) ||
                std::find(again.begin(), again.end(), key) != again.end())
                changes.emplace_back(&after.interfaces.at(key), kDeviceArrival);
        // Receivers run under this lock: a post() that registered or unregistered here would wait
        // for itself.
        std::lock_guard sinks(sinkMutex);
        for (const auto& [interface, code] : changes)
            for (const auto& [id, reg] : registrations)
                if (!reg.handle && reg.interfaceClass == interface->interfaceClass)
                    reg.sink->post({code, kHeaderDeviceInterface, interface->path, nullptr});
        for (const auto& [id, reg] : registrations)
            if (reg.handle && before.usb.count(reg.sysPath) && !after.usb.count(reg.sysPath))
                reg.sink->post({kDeviceRemoveComplete, kHeaderHandle, "", nullptr});
    }
};

LinuxUsbHost::LinuxUsbHost() : state_(std::make_unique<State>()) {
    // The library opens devices it already knows from udev; libusb need not look.
    libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
    if (libusb_init(&state_->usb) != LIBUSB_SUCCESS) state_->usb = nullptr;
    // The watcher's callbacks hold this plain pointer; it stays valid because the destructor stops
    // the watcher before `state_` goes.
    State* state = state_.get();
    state_->watcher = std::make_shared<UdevWatcher>(
        [state] {
            std::lock_guard guard(state->mutex);
            // Forces a fresh look; the lambda returns a copy of the model, so the watcher can
            // compare it after the lock is released.
            ++state->generation;
            return state->current();
        },
        [state](const Model& before, const Model& after, const std::vector<std::string>& again) {
            state->announce(before, after, again);
        });
}

LinuxUsbHost::~LinuxUsbHost() {
    // The watcher's thread looks at the model and posts to the receivers: it ends first.
    state_->watcher->Stop();
    state_->watcher.reset();
    // libusb wants its handles closed before its context ends, so DFU handles from open() must be
    // destroyed before the host.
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
    // Zero means no node, here and in the tree walk below.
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
    // With children 4, 7, 9 the sibling after 7 is 9, and 9 as the last gives 0.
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
    // What remains is the driver key; a node without one has no such property.
    if (found->second.driverKey.empty()) return std::nullopt;
    return stringProperty(
        std::u16string(found->second.driverKey.begin(), found->second.driverKey.end()));
}

std::uint64_t LinuxUsbHost::registerInterfaceNotification(const Guid& interfaceClass,
                                                          IDeviceChangeSink* sink) {
    // Zero reports failure, which real ids cannot be as they start at 1. Without a listening
    // watcher no event would come, so nothing is registered.
    if (!sink || !state_->watcher->listening()) return 0;
    std::lock_guard guard(state_->sinkMutex);
    const std::uint64_t id = state_->nextRegistration++;
    state_->registrations[id] = {false, interfaceClass, "", sink};
    return id;
}

std::uint64_t LinuxUsbHost::registerHandleNotification(IDeviceHandle& handle,
                                                       IDeviceChangeSink* sink) {
    if (!sink || !state_->watcher->listening()) return 0;
    std::lock_guard guard(state_->sinkMutex);
    auto device = state_->handleDevices.find(&handle);
    if (device == state_->handleDevices.end()) return 0;
    const std::uint64_t id = state_->nextRegistration++;
    state_->registrations[id] = {true, {}, device->second, sink};
    return id;
}

void LinuxUsbHost::unregisterNotification(std::uint64_t registration) {
    // Waits for posts in progress; after the return the host no longer uses the receiver.
    std::lock_guard guard(state_->sinkMutex);
    state_->registrations.erase(registration);
}

std::unique_ptr<IDeviceHandle> LinuxUsbHost::open(const std::string& path) {
    // Copies taken under the lock: the opening below may be slow, and failed() takes the same
    // lock, which is not recursive.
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
        // Its node answering ENODEV is the device's removal, heard or not.
        handle = std::make_unique<HidrawHandle>(
            fd, [watcher = std::weak_ptr<UdevWatcher>(state_->watcher)] {
                if (const auto alive = watcher.lock()) alive->LookAgain();
            });
    } else if (in.kind == Kind::Dfu || in.kind == Kind::UsbDevice) {
        if (!state_->usb || devNode.empty())
            return failed("cannot open " + path + ": no usbfs node");
        // Without a DFU interface from the model, the first configuration is searched for class
        // FE, subclass 01, the USB code for DFU; the last match counts. If none is found it stays
        // negative, and the handle can just reset the device.
        int dfu = in.dfuInterface;
        if (const auto configs = configurationsOf(descriptors); dfu < 0 && !configs.empty())
            for (const InterfaceDescriptor& d : interfacesOf(configs[0]))
                if (d.cls == 0xFE && d.subclass == 0x01) dfu = d.number;
        const int fd = ::open(devNode.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return failed(OpenFailureText("cannot open " + devNode, errno));
        libusb_device_handle* usb = nullptr;
        // Nobody owns `fd` until the DfuHandle is made, so a failure here closes it by hand;
        // afterwards the handle's destructor does, also when the claim fails.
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
    // The controller table leads to the root hub's own device, whose hub name starts the walk down
    // the ports.
    const UsbDevice* root = State::named(m, m.controllers, controllerPath);
    return root ? std::optional(root->hubName) : std::nullopt;
}

std::optional<std::uint32_t> LinuxUsbHost::hubPortCount(const std::string& hubPath) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    const UsbDevice* hub = State::named(m, m.hubs, hubPath);
    return hub ? std::optional(hub->maxChild) : std::nullopt;
}

std::optional<UsbConnectionInfo> LinuxUsbHost::connectionInformation(const std::string& hubPath,
                                                                     std::uint32_t port, bool) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    // Three outcomes: an unknown hub gives nothing, an empty port the default record, an occupied
    // port a filled one. So a caller can tell a wrong path from a free port.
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
    // Refused for anything but a hub, so a walk by these names goes down into hubs alone.
    if (!device || !device->isHub()) return std::nullopt;
    return device->hubName;
}

std::optional<std::string> LinuxUsbHost::connectionDriverKeyName(const std::string& hubPath,
                                                                 std::uint32_t port) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    const UsbDevice* device = state_->onPort(m, hubPath, port);
    if (!device) return std::nullopt;
    // The same key devNodeProperty() gives for the device's node, by which a caller can match port
    // and node.
    return m.nodes[device->node].driverKey;
}

std::optional<std::vector<std::uint8_t>> LinuxUsbHost::descriptorFromConnection(
    const std::string& hubPath, std::uint32_t port, std::uint16_t value, std::uint16_t,
    std::uint16_t length) {
    std::lock_guard guard(state_->mutex);
    Model& m = state_->current();
    const UsbDevice* device = state_->onPort(m, hubPath, port);
    if (!device) return std::nullopt;
    // As in a USB descriptor request, the high byte is the type and the low byte the index: 0x0302
    // asks for string 2. The language, left unnamed above, is ignored.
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
            // String 0 is the list of languages: four bytes, type 3, and the one entry 0x0409, US
            // English, low byte first.
            answer = {4, 3, 0x09, 0x04};
        } else {
            std::optional<std::string> text;
            const auto& d = device->descriptors;
            // Bytes 14, 15 and 16 of the device descriptor hold the string numbers of maker,
            // product and serial; a number that matches none of the texts leaves `text` unset.
            if (index == d[14])
                text = device->manufacturer;
            else if (index == d[15])
                text = device->product;
            else if (index == d[16])
                text = device->serial;
            // Configurations and interfaces name strings too, a configuration at its byte 6. They
            // are looked at last, so a text found here replaces one from above.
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
            // The length counts its own two header bytes and two for each UTF-16 unit: "AB" gives
            // 06 03 41 00 42 00.
            answer = {static_cast<std::uint8_t>(2 + 2 * wide.size()), 3};
            for (char16_t c : wide) {
                answer.push_back(static_cast<std::uint8_t>(c & 0xFF));
                answer.push_back(static_cast<std::uint8_t>(c >> 8));
            }
        }
    } else {
        return std::nullopt;
    }
    // Cut like a device's own answer: asking for 9 bytes of a configuration gives its header,
    // whose total length tells how much to ask for next.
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
        // Copied out so that the lock is free during the reset, which may take long and may bring
        // udev events.
        devNode = device->devNode;
    }
    // A port reset is what Linux offers a user in place of power-cycling the port.
    const int fd = ::open(devNode.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    libusb_device_handle* usb = nullptr;
    bool done = false;
    if (libusb_wrap_sys_device(state_->usb, fd, &usb) == LIBUSB_SUCCESS) {
        const int result = libusb_reset_device(usb);
        // Not found or no device means it came back as another one, which is a reset done.
        done = result == LIBUSB_SUCCESS || result == LIBUSB_ERROR_NOT_FOUND ||
               result == LIBUSB_ERROR_NO_DEVICE;
        libusb_close(usb);
    }
    ::close(fd);
    return done;
}

}  // namespace sys::linux_host
