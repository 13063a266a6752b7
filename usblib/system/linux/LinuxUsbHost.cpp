#include "usblib/system/linux/LinuxUsbHost.h"

#include <fcntl.h>
#include <libudev.h>
#include <libusb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/text/Utf.h"
#include "platform/udev/SysfsAttribute.h"
#include "platform/udev/Udev.h"
#include "platform/udev/UsbDescriptorWalker.h"
#include "usblib/system/linux/DfuHandle.h"
#include "usblib/system/linux/HidrawHandle.h"

namespace sys::linux_host {
using platform::udev::Udev;
using platform::udev::UdevDevicePtr;
using platform::udev::UdevMonitorPtr;
using platform::udev::UsbDescriptorWalker;
namespace {

constexpr std::string_view kControllerClassText = "{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
constexpr std::string_view kHubClassText = "{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
constexpr std::string_view kUsbDeviceClassText = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
constexpr std::string_view kHidClassText = "{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr std::string_view kDfuClassText = "{9711be20-1ec5-11d4-a9df-00c0f05b839d}";
constexpr std::string_view kAudioClassText = "{6994ad04-93ef-11d0-a3cc-00a0c9223196}";

// Setup classes the driver keys are named after, as the system names them.
constexpr std::string_view kSystemSetupClass = "{4D36E97D-E325-11CE-BFC1-08002BE10318}";
constexpr std::string_view kUsbSetupClass = "{36FC9E60-C465-11CF-8056-444553540000}";
constexpr std::string_view kHidSetupClass = "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}";

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return result;
}

// Paths as the library hands them back: any case, with or without "\\?\".
std::string keyOf(std::string_view path) {
    if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
    return upper(path);
}

std::string format(const char* pattern, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

PropertyValue stringProperty(std::u16string_view text) {
    PropertyValue value{kRegSz, {}};
    for (char16_t c : text) {
        value.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    value.data.insert(value.data.end(), {0, 0});
    return value;
}

std::uint16_t read16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return at + 1 < bytes.size() ? static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8) : 0;
}

unsigned hexValue(const std::string& text) {
    return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 16));
}

// The configuration descriptors that follow the device descriptor in sysfs.
std::vector<std::vector<std::uint8_t>> configurationsOf(const std::vector<std::uint8_t>& all) {
    std::vector<std::vector<std::uint8_t>> configs;
    std::size_t at = 18;
    while (at + 4 <= all.size() && all[at + 1] == 2) {
        std::size_t total = read16(all, at + 2);
        if (total < 9 || at + total > all.size()) total = all.size() - at;
        configs.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                             all.begin() + static_cast<std::ptrdiff_t>(at + total));
        at += total;
    }
    return configs;
}

struct InterfaceDescriptor {
    std::uint8_t number = 0, alternate = 0, cls = 0, subclass = 0, protocol = 0, text = 0;
};

std::vector<InterfaceDescriptor> interfacesOf(const std::vector<std::uint8_t>& config) {
    std::vector<InterfaceDescriptor> found;
    UsbDescriptorWalker walk(config);
    while (const auto d = walk.next())
        if (d->type == UsbDescriptorWalker::kInterface && d->bytes.size() >= 9) {
            const auto& b = d->bytes;
            found.push_back({b[2], b[3], b[5], b[6], b[7], b[8]});
        }
    return found;
}

enum class Kind { Controller, Hub, UsbDevice, Hid, Dfu, Audio };

// One device of the kernel's tree shown as a node of the machine's device tree.
struct Node {
    DevNode id = 0;
    DevNode parent = 0;
    std::vector<DevNode> children;
    std::string sysPath;
    std::string driverKey;
    std::u16string description;
};

// A USB device (a root hub included) as the hub driver reports it.
struct UsbDevice {
    DevNode node = 0;
    std::string sysPath, sysName, devNode;
    std::uint32_t bus = 0;
    std::vector<std::uint32_t> ports;  // from the root hub down; empty for a root hub
    std::vector<std::uint8_t> descriptors;
    std::uint8_t configuration = 0;
    std::uint8_t speed = 0;
    std::uint32_t maxChild = 0;
    std::string manufacturer, product, serial, configurationText;
    std::map<std::uint8_t, std::string> interfaceTexts;  // by interface number
    std::string hubName;                                 // without "\\?\"; set for hubs
    bool isHub() const { return !hubName.empty(); }
};

// A device with several interfaces gets a node and names of its own for each. They
// are counted by their numbers: the alternate settings of one interface (a DFU
// device's memories) are one interface.
bool isComposite(const UsbDevice& d) {
    const auto configs = configurationsOf(d.descriptors);
    if (configs.empty()) return false;
    std::set<std::uint8_t> numbers;
    for (const InterfaceDescriptor& in : interfacesOf(configs[0])) numbers.insert(in.number);
    return numbers.size() > 1;
}

struct Interface {
    Kind kind = Kind::UsbDevice;
    Guid interfaceClass;
    std::string path;  // as presented
    DevNode node = 0;
    std::string usbSysPath;   // the USB device it belongs to
    std::string hidraw = {};  // the hidraw node of a HID interface
    int dfuInterface = -1;    // the DFU interface number of a DFU path
    std::string ownSysPath = {};  // the sound card of an audio interface
};

// What the host shows, made from one look at udev.
struct Model {
    std::map<DevNode, Node> nodes;
    std::map<std::string, Interface> interfaces;     // by keyOf(path)
    std::vector<std::string> order;                  // interface keys in enumeration order
    std::map<std::string, UsbDevice> usb;            // by sys path
    std::map<std::string, std::string> hubs;         // keyOf(hub name) -> sys path
    std::map<std::string, std::string> controllers;  // keyOf(path) -> root hub sys path
};

std::string attribute(udev_device* device, const char* name) {
    return platform::udev::sysfs::text(device, name);
}

std::vector<std::uint8_t> binaryAttribute(const std::string& sysPath, const char* name) {
    const std::string bytes = platform::udev::sysfs::fileHead(sysPath + "/" + name);
    return {bytes.begin(), bytes.end()};
}

// The number after the backslash of a driver key ("{...}\\0002" gives 2).
std::uint32_t busOfKey(const std::string& driverKey) {
    const std::size_t slash = driverKey.rfind('\\');
    return slash == std::string::npos
               ? 0
               : static_cast<std::uint32_t>(std::strtoul(driverKey.c_str() + slash + 1, nullptr, 10));
}

std::uint8_t speedCode(const std::string& mbps) {
    if (mbps == "1.5") return 0;
    if (mbps == "12") return 1;
    if (mbps == "480") return 2;
    return 3;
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
    Udev udev;
    Model model;
    std::uint64_t builtAt = ~std::uint64_t{0};
    std::uint64_t generation = 0;
    std::map<std::string, DevNode> nodeIds;  // sys path -> node, kept for the process
    DevNode nextId = 2;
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

    DevNode idFor(const std::string& sysPath) {
        auto [it, added] = nodeIds.try_emplace(sysPath, nextId);
        if (added) ++nextId;
        return it->second;
    }

    Model& current() {
        if (builtAt != generation) {
            model = build();
            builtAt = generation;
        }
        return model;
    }

    // A device met a second time (a controller above two root hubs) stays one node
    // with all its children: a node listed twice under its parent would make the
    // walks over the tree go round for ever.
    Node& addNode(Model& m, const std::string& sysPath, DevNode parent, std::string driverKey,
                  std::u16string description) {
        DevNode id = idFor(sysPath);
        if (auto known = m.nodes.find(id); known != m.nodes.end()) return known->second;
        Node& node = m.nodes[id];
        node = Node{id, parent, {}, sysPath, std::move(driverKey), std::move(description)};
        m.nodes[parent].children.push_back(id);
        return node;
    }

    void addInterface(Model& m, Interface in) {
        std::string key = keyOf(in.path);
        if (m.interfaces.count(key)) return;
        m.order.push_back(key);
        m.interfaces.emplace(std::move(key), std::move(in));
    }

    Model build() {
        Model m;
        m.nodes[1] = Node{1, 0, {}, "", "", u"Linux USB"};
        // USB devices first, parents before children (sys paths sort that way).
        std::vector<UdevDevicePtr> devices = udev.enumerate("usb");
        std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
            return std::string(udev_device_get_syspath(a.get())) <
                   std::string(udev_device_get_syspath(b.get()));
        });
        for (const auto& device : devices) {
            const char* type = udev_device_get_devtype(device.get());
            if (!type || std::string_view(type) != "usb_device") continue;
            addUsbDevice(m, device.get());
        }
        for (const auto& device : devices) {
            const char* type = udev_device_get_devtype(device.get());
            if (type && std::string_view(type) == "usb_interface") addUsbInterface(m, device.get());
        }
        for (const auto& device : udev.enumerate("hidraw")) addHidraw(m, device.get());
        for (const auto& device : udev.enumerate("sound")) addSoundCard(m, device.get());
        return m;
    }

    // A sound card below a USB device is an audio interface of the device while its
    // control node is there.
    void addSoundCard(Model& m, udev_device* card) {
        const char* name = udev_device_get_sysname(card);
        if (!name || !std::string_view(name).starts_with("card")) return;
        udev_device* usbInterface =
            udev_device_get_parent_with_subsystem_devtype(card, "usb", "usb_interface");
        if (!usbInterface) return;
        const std::string interfacePath = udev_device_get_syspath(usbInterface);
        auto owner = m.usb.find(interfacePath.substr(0, interfacePath.rfind('/')));
        if (owner == m.usb.end()) return;
        const std::string cardPath = udev_device_get_syspath(card);
        const std::string control = "/dev/snd/controlC" + std::string(name + 4);
        if (::access(control.c_str(), F_OK) != 0) return;
        UsbDevice& d = owner->second;
        DevNode node = d.node;
        for (const auto& [id, n] : m.nodes)
            if (n.sysPath == interfacePath) node = id;
        std::string ids =
            format("VID_%04X&PID_%04X", read16(d.descriptors, 8), read16(d.descriptors, 10));
        if (isComposite(d))
            ids += format("&MI_%02X", hexValue(attribute(usbInterface, "bInterfaceNumber")));
        Interface in{Kind::Audio, GuidFromText(kAudioClassText),
                     "\\\\?\\USB#" + ids + "#" + udev_device_get_sysname(usbInterface) + "&" +
                         name + "#" + std::string(kAudioClassText),
                     node, d.sysPath};
        in.ownSysPath = cardPath;
        addInterface(m, std::move(in));
    }

    void addUsbDevice(Model& m, udev_device* device) {
        UsbDevice d;
        d.sysPath = udev_device_get_syspath(device);
        d.sysName = udev_device_get_sysname(device);
        const char* devNode = udev_device_get_devnode(device);
        d.devNode = devNode ? devNode : "";
        d.bus = static_cast<std::uint32_t>(std::atoi(attribute(device, "busnum").c_str()));
        d.descriptors = binaryAttribute(d.sysPath, "descriptors");
        if (d.descriptors.size() < 18) return;
        d.configuration =
            static_cast<std::uint8_t>(std::atoi(attribute(device, "bConfigurationValue").c_str()));
        d.speed = speedCode(attribute(device, "speed"));
        d.maxChild = static_cast<std::uint32_t>(std::atoi(attribute(device, "maxchild").c_str()));
        d.manufacturer = attribute(device, "manufacturer");
        d.product = attribute(device, "product");
        d.serial = attribute(device, "serial");
        d.configurationText = attribute(device, "configuration");
        const std::uint16_t vendor = read16(d.descriptors, 8), product = read16(d.descriptors, 10);
        const bool root = d.sysName.starts_with("usb");
        if (!root) {
            // "1-3.2": bus 1, port 3 of the root hub, then port 2 of that hub.
            std::string_view chain(d.sysName);
            chain.remove_prefix(std::min(chain.find('-') + 1, chain.size()));
            while (!chain.empty()) {
                std::size_t dot = chain.find('.');
                d.ports.push_back(static_cast<std::uint32_t>(
                    std::atoi(std::string(chain.substr(0, dot)).c_str())));
                if (dot == std::string_view::npos) break;
                chain.remove_prefix(dot + 1);
            }
        }
        DevNode parent = 0;
        if (root) {
            // The host controller is the root hub's parent (a PCI or platform device).
            // An xHCI controller has two root hubs, a USB 2 and a USB 3 one: one node
            // with both below it, named after the lower bus, and a name for each
            // root hub, through which the hub requests reach it.
            udev_device* controller = udev_device_get_parent(device);
            const std::string controllerPath =
                controller ? udev_device_get_syspath(controller) : d.sysPath + "/..";
            const std::string controllerName =
                controller ? udev_device_get_sysname(controller) : d.sysName;
            Node& c =
                addNode(m, controllerPath, 1, format("%s\\%04u", kSystemSetupClass.data(), d.bus),
                        u"USB Host Controller");
            if (d.bus < busOfKey(c.driverKey))
                c.driverKey = format("%s\\%04u", kSystemSetupClass.data(), d.bus);
            const std::string path =
                format("\\\\?\\PCI#LINUX&BUS_%04u#%s#", d.bus, controllerName.c_str()) +
                std::string(kControllerClassText);
            addInterface(
                m, {Kind::Controller, GuidFromText(kControllerClassText), path, c.id, d.sysPath});
            m.controllers[keyOf(path)] = d.sysPath;
            parent = c.id;
        } else {
            const std::string parentPath = d.sysPath.substr(0, d.sysPath.rfind('/'));
            auto found = m.usb.find(parentPath);
            if (found == m.usb.end()) return;  // its hub is not (yet) there
            parent = found->second.node;
        }
        std::u16string description =
            root ? u"USB Root Hub"
                 : (d.product.empty() ? u"USB Composite Device" : platform::utf8ToUtf16(d.product));
        std::string key = root ? format("%s\\%04u", kUsbSetupClass.data(), d.bus)
                               : std::string(kUsbSetupClass) + "\\" + d.sysName;
        Node& n = addNode(m, d.sysPath, parent, key, description);
        d.node = n.id;
        const std::string ids = format("VID_%04X&PID_%04X", vendor, product);
        if (!root)
            addInterface(
                m, {Kind::UsbDevice, GuidFromText(kUsbDeviceClassText),
                    "\\\\?\\USB#" + ids + "#" + d.sysName + "#" + std::string(kUsbDeviceClassText),
                    n.id, d.sysPath});
        if (root || d.descriptors[4] == 9) {
            d.hubName = (root ? "USB#ROOT_HUB#" + d.sysName : "USB#" + ids + "#" + d.sysName) +
                        "#" + std::string(kHubClassText);
            m.hubs[keyOf(d.hubName)] = d.sysPath;
            addInterface(m, {Kind::Hub, GuidFromText(kHubClassText), "\\\\?\\" + d.hubName, n.id,
                             d.sysPath});
        }
        m.usb[d.sysPath] = std::move(d);
    }

    void addUsbInterface(Model& m, udev_device* device) {
        const std::string sysPath = udev_device_get_syspath(device);
        auto owner = m.usb.find(sysPath.substr(0, sysPath.rfind('/')));
        if (owner == m.usb.end()) return;
        UsbDevice& d = owner->second;
        const unsigned number = hexValue(attribute(device, "bInterfaceNumber"));
        const unsigned cls = hexValue(attribute(device, "bInterfaceClass"));
        const unsigned subclass = hexValue(attribute(device, "bInterfaceSubClass"));
        d.interfaceTexts[static_cast<std::uint8_t>(number)] = attribute(device, "interface");
        const std::uint16_t vendor = read16(d.descriptors, 8), product = read16(d.descriptors, 10);
        const bool composite = isComposite(d);
        std::string ids = format("VID_%04X&PID_%04X", vendor, product);
        DevNode node = d.node;
        if (composite) {
            ids += format("&MI_%02X", number);
            node = addNode(m, sysPath, d.node,
                           std::string(kUsbSetupClass) + "\\" + udev_device_get_sysname(device),
                           cls == 3 ? u"USB Input Device" : u"USB Device")
                       .id;
        }
        if (cls == 0xFE && subclass == 0x01) {
            const std::string instance = composite ? udev_device_get_sysname(device) : d.sysName;
            Interface in{Kind::Dfu, GuidFromText(kDfuClassText),
                         "\\\\?\\USB#" + ids + "#" + instance + "#" + std::string(kDfuClassText),
                         node, d.sysPath};
            in.dfuInterface = static_cast<int>(number);
            addInterface(m, std::move(in));
        }
    }

    void addHidraw(Model& m, udev_device* hidraw) {
        const char* devNode = udev_device_get_devnode(hidraw);
        udev_device* hid = udev_device_get_parent(hidraw);
        if (!devNode || !hid) return;
        udev_device* usbInterface = udev_device_get_parent(hid);
        if (!usbInterface) return;
        const std::string interfacePath = udev_device_get_syspath(usbInterface);
        auto owner = m.usb.find(interfacePath.substr(0, interfacePath.rfind('/')));
        if (owner == m.usb.end()) return;
        UsbDevice& d = owner->second;
        const unsigned number = hexValue(attribute(usbInterface, "bInterfaceNumber"));
        DevNode parent = d.node;
        for (const auto& [id, node] : m.nodes)
            if (node.sysPath == interfacePath) parent = id;
        const std::string hidName = udev_device_get_sysname(hid);
        Node& n = addNode(m, udev_device_get_syspath(hid), parent,
                          std::string(kHidSetupClass) + "\\" + hidName, u"HID-compliant device");
        std::string ids =
            format("VID_%04X&PID_%04X", read16(d.descriptors, 8), read16(d.descriptors, 10));
        // The name follows the descriptors, not what sysfs shows of the interfaces yet.
        if (isComposite(d)) ids += format("&MI_%02X", number);
        Interface in{Kind::Hid, GuidFromText(kHidClassText),
                     "\\\\?\\HID#" + ids + "#" + hidName + "#" + std::string(kHidClassText), n.id,
                     d.sysPath};
        in.hidraw = devNode;
        addInterface(m, std::move(in));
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
