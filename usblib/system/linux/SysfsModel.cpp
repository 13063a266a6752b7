#include "usblib/system/linux/SysfsModel.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "platform/text/Utf.h"
#include "platform/udev/SysfsAttribute.h"
#include "platform/udev/UsbDescriptorWalker.h"

namespace sys::linux_host {
using platform::udev::UdevDevicePtr;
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

std::string format(const char* pattern, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// A hexadecimal attribute (an interface's number or class); 0 when it is missing.
unsigned hexValue(udev_device* device, const char* name) {
    return platform::udev::sysfs::hex16(device, name).value_or(0);
}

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

std::string keyOf(std::string_view path) {
    if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
    return upper(path);
}

std::uint16_t read16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return at + 1 < bytes.size() ? static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8) : 0;
}

// Each configuration is its configuration descriptor and the descriptors the walk
// gives after it, up to the next one. The walk, not wTotalLength, says where one
// ends: a device that gave less than its header announced is kept by the kernel as it
// came, with the next configuration right after it.
std::vector<std::vector<std::uint8_t>> configurationsOf(const std::vector<std::uint8_t>& all) {
    std::vector<std::vector<std::uint8_t>> configs;
    // sysfs gives the device descriptor as 18 bytes, whatever its length byte says.
    if (all.size() < 18) return configs;
    UsbDescriptorWalker walk(all, 18);
    while (const auto d = walk.next()) {
        if (d->type == UsbDescriptorWalker::kConfiguration)
            configs.emplace_back();
        else if (configs.empty())
            break;
        configs.back().insert(configs.back().end(), d->bytes.begin(), d->bytes.end());
    }
    return configs;
}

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

DevNode SysfsModel::idFor(const std::string& sysPath) {
    auto [it, added] = nodeIds_.try_emplace(sysPath, nextId_);
    if (added) ++nextId_;
    return it->second;
}

// A device met a second time (a controller above two root hubs) stays one node
// with all its children: a node listed twice under its parent would make the
// walks over the tree go round for ever.
Node& SysfsModel::addNode(Model& m, const std::string& sysPath, DevNode parent,
                          std::string driverKey, std::u16string description) {
    DevNode id = idFor(sysPath);
    if (auto known = m.nodes.find(id); known != m.nodes.end()) return known->second;
    Node& node = m.nodes[id];
    node = Node{id, parent, {}, sysPath, std::move(driverKey), std::move(description)};
    m.nodes[parent].children.push_back(id);
    return node;
}

void SysfsModel::addInterface(Model& m, Interface in) {
    std::string key = keyOf(in.path);
    if (m.interfaces.count(key)) return;
    m.order.push_back(key);
    m.interfaces.emplace(std::move(key), std::move(in));
}

Model SysfsModel::build() {
    Model m;
    m.nodes[1] = Node{1, 0, {}, "", "", u"Linux USB"};
    // USB devices first, parents before children (sys paths sort that way).
    std::vector<UdevDevicePtr> devices = udev_.enumerate("usb");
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
    for (const auto& device : udev_.enumerate("hidraw")) addHidraw(m, device.get());
    for (const auto& device : udev_.enumerate("sound")) addSoundCard(m, device.get());
    return m;
}

// A sound card below a USB device is an audio interface of the device while its
// control node is there.
void SysfsModel::addSoundCard(Model& m, udev_device* card) {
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
        ids += format("&MI_%02X", hexValue(usbInterface, "bInterfaceNumber"));
    Interface in{Kind::Audio, GuidFromText(kAudioClassText),
                 "\\\\?\\USB#" + ids + "#" + udev_device_get_sysname(usbInterface) + "&" +
                     name + "#" + std::string(kAudioClassText),
                 node, d.sysPath};
    in.ownSysPath = cardPath;
    in.nodeSysPath = cardPath + "/controlC" + std::string(name + 4);
    addInterface(m, std::move(in));
}

void SysfsModel::addUsbDevice(Model& m, udev_device* device) {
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

void SysfsModel::addUsbInterface(Model& m, udev_device* device) {
    const std::string sysPath = udev_device_get_syspath(device);
    auto owner = m.usb.find(sysPath.substr(0, sysPath.rfind('/')));
    if (owner == m.usb.end()) return;
    UsbDevice& d = owner->second;
    const unsigned number = hexValue(device, "bInterfaceNumber");
    const unsigned cls = hexValue(device, "bInterfaceClass");
    const unsigned subclass = hexValue(device, "bInterfaceSubClass");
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

void SysfsModel::addHidraw(Model& m, udev_device* hidraw) {
    const char* devNode = udev_device_get_devnode(hidraw);
    udev_device* hid = udev_device_get_parent(hidraw);
    if (!devNode || !hid) return;
    udev_device* usbInterface = udev_device_get_parent(hid);
    if (!usbInterface) return;
    const std::string interfacePath = udev_device_get_syspath(usbInterface);
    auto owner = m.usb.find(interfacePath.substr(0, interfacePath.rfind('/')));
    if (owner == m.usb.end()) return;
    UsbDevice& d = owner->second;
    const unsigned number = hexValue(usbInterface, "bInterfaceNumber");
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
    in.nodeSysPath = udev_device_get_syspath(hidraw);
    addInterface(m, std::move(in));
}

}  // namespace sys::linux_host
