#include "usblib/usb/CUsbTree.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <set>

#include "usblib/pnp/ClassId.h"
#include "usblib/pnp/DevicePath.h"
#include "usblib/system/SystemLibrary.h"
#include "usblib/system/WindowsVersion.h"
#include "usblib/usb/UsbDescriptors.h"

namespace usb {
namespace {

std::atomic<int> nameCounter{1};

std::string format(const char* pattern, auto... args) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

std::string narrow(const platform::UString& text) {
    std::string result;
    for (char16_t c : text) result.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return result;
}

bool configurationManagerAvailable() {
    sys::SystemLibrary& cm = sys::SystemBinding::current().cfgMgr32();
    return cm.bound("CM_Locate_DevNodeW") && cm.bound("CM_Get_Child") &&
           cm.bound("CM_Get_Sibling") && cm.bound("CM_Get_Parent") &&
           cm.bound("CM_Get_DevNode_Registry_PropertyW");
}

bool deviceInstallationAvailable() {
    sys::SystemLibrary& setup = sys::SystemBinding::current().setupApi();
    return setup.bound("SetupDiGetClassDevsW") && setup.bound("SetupDiOpenDeviceInterfaceW") &&
           setup.bound("SetupDiGetDeviceRegistryPropertyW");
}

}  // namespace

struct CUsbTree::Node {
    UsbNodeRecord record;
    // Whether this device (in this face) was reported as arriving. A pass for another
    // arrival may place it first, while it comes; its own arrival reports it then.
    bool arrivalReported = false;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
};

// One building pass; a pass started by an arrival carries the arriving path.
struct CUsbTree::Pass {
    std::string target;
    bool targetIsMakers = false;
    bool done = false;
    // Devices placed in the pass, and whether each is the arriving one.
    std::vector<std::pair<std::string, bool>> found;
};

CUsbTree::CUsbTree(sys::IUsbHost& host) : host_(host), root_(std::make_unique<Node>()) {
    controllers_ = std::make_unique<CUsbHostControllerClass>(host, *this);
    hubs_ = std::make_unique<CUsbHubClass>(host, *this);
    devices_ = std::make_unique<CUsbDeviceClass>(host, *this);
}

void CUsbTree::Start() {
    controllers_->Start();
    hubs_->Start();
    devices_->Start();
}

CUsbTree::~CUsbTree() {
    StopTreeMonitors();
    devices_.reset();
    hubs_.reset();
    controllers_.reset();
    std::lock_guard guard(mutex_);
    root_->children.clear();
}

void CUsbTree::StopTreeMonitors() {
    if (devices_) devices_->Stop();
    if (hubs_) hubs_->Stop();
    if (controllers_) controllers_->Stop();
}

void CUsbTree::OnTreeDeviceAdded(std::string&, const std::string&) {}
void CUsbTree::OnTreeDeviceRemoved(const std::string&, const std::string&) {}
void CUsbTree::DeviceFoundOnPort(const std::string&, bool) {}

// ---- reading the system's device nodes

std::optional<std::string> CUsbTree::instanceDriverKey(sys::DevNode node) const {
    if (node == 0) return std::nullopt;
    auto value = host_.devNodeProperty(node, sys::DevNodeProperty::Driver);
    if (!value) return std::nullopt;
    auto text = PropertyText(*value);
    if (!text || text->empty()) return std::nullopt;
    return narrow(*text);
}

std::optional<platform::UString> CUsbTree::descriptionByDriverKey(
    const std::string& driverKey) const {
    if (!configurationManagerAvailable()) return std::nullopt;
    // Walk the whole tree from its root: child, then sibling, then up. A node met a
    // second time on the way down or across, or a parent the walk never passed,
    // means the tree the system shows has a loop: the walk ends there rather than
    // going round it for ever.
    std::set<sys::DevNode> visited;
    sys::DevNode node = host_.rootDevNode();
    while (node != 0) {
        if (!visited.insert(node).second) return std::nullopt;
        if (auto key = instanceDriverKey(node); key && pnp::PathsEqual(*key, driverKey)) {
            auto value = host_.devNodeProperty(node, sys::DevNodeProperty::DeviceDescription);
            if (!value) return std::nullopt;
            return PropertyText(*value);
        }
        if (sys::DevNode child = host_.childDevNode(node)) {
            node = child;
            continue;
        }
        while (node != 0) {
            if (sys::DevNode sibling = host_.siblingDevNode(node)) {
                node = sibling;
                break;
            }
            node = host_.parentDevNode(node);
            if (node != 0 && !visited.count(node)) return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string CUsbTree::nameFromDriverKey(const std::string& driverKey) {
    std::size_t slash = driverKey.find('\\');
    if (slash != std::string::npos && driverKey.size() - slash - 1 >= 4)
        return driverKey.substr(slash + 1, 4);
    return format("%04d", nameCounter++);
}

// ---- building

CUsbTree::Node& CUsbTree::place(Node& parent, UsbNodeRecord record) {
    // A port, root hub or controller seen again is refreshed in place rather than
    // doubled. Root hubs have no port: the USB 2 and the USB 3 one of a controller
    // are told by their keys.
    for (auto& child : parent.children) {
        bool samePlace =
            record.type == UsbNodeType::HostController || record.type == UsbNodeType::RootHub
                ? pnp::PathsEqual(child->record.driverKey, record.driverKey)
                : child->record.port == record.port;
        if (!samePlace) continue;
        if (!pnp::PathsEqual(child->record.driverKey, record.driverKey)) {
            child->children.clear();
        } else if (record.descriptors.empty() && record.strings.empty()) {
            // A pass aimed at another port does not read this one's configuration.
            record.descriptors = std::move(child->record.descriptors);
            record.strings = std::move(child->record.strings);
            record.dfuFunctional = child->record.dfuFunctional;
        }
        if (!pnp::PathsEqual(child->record.driverKey, record.driverKey) ||
            !pnp::PathsEqual(child->record.path, record.path))
            child->arrivalReported = false;
        child->record = std::move(record);
        return *child;
    }
    auto node = std::make_unique<Node>();
    node->record = std::move(record);
    node->parent = &parent;
    parent.children.push_back(std::move(node));
    return *parent.children.back();
}

void CUsbTree::Rebuild() {
    {
        std::lock_guard guard(mutex_);
        root_->children.clear();
        Pass pass;
        addHostControllers(pass);
    }
    // Outside the tree's lock: listing takes the device class's own lock.
    devices_->Enumerate(kUsbDeviceClassIdText, 0, 0);
}

void CUsbTree::addHostControllers(Pass& pass) {
    std::set<std::string> names;
    if (sys::WindowsVersion::isWindows2000()) {
        for (int i = 0;; ++i) {
            std::string name = format("\\\\.\\HCD%d", i);
            if (!host_.open(name)) break;
            names.insert(name);
        }
    }
    if (deviceInstallationAvailable())
        for (const std::string& path :
             host_.presentInterfaces(pnp::ClassIdFromText(kHostControllerClassIdText)))
            names.insert(pnp::UpperPath(path));
    for (const std::string& name : names) addHostController(pass, name);
}

void CUsbTree::addHostController(Pass& pass, const std::string& name) {
    UsbNodeRecord record;
    record.type = UsbNodeType::HostController;
    record.path = pnp::UpperPath(name);
    auto key = host_.hcdDriverKeyName(name);
    if (!key) return;
    record.driverKey = *key;
    // The same controller reached by two names is one controller; each name may lead
    // to a root hub of its own (a USB 2 and a USB 3 one under one controller).
    if (Node* known = findByDriverKey(record.driverKey)) {
        if (known->record.type == UsbNodeType::HostController) addRootHub(pass, *known, name);
        return;
    }
    auto description = descriptionByDriverKey(record.driverKey);
    if (!description) return;
    record.description = *description;
    record.locationName = "HCD_#" + nameFromDriverKey(record.driverKey);
    Node& controller = place(*root_, std::move(record));
    addRootHub(pass, controller, controller.record.path);
}

void CUsbTree::addRootHubs(Pass& pass, Node& controller) {
    std::set<std::string> names{controller.record.path};
    if (deviceInstallationAvailable())
        for (const std::string& path :
             host_.presentInterfaces(pnp::ClassIdFromText(kHostControllerClassIdText)))
            if (auto key = host_.hcdDriverKeyName(path);
                key && pnp::PathsEqual(*key, controller.record.driverKey))
                names.insert(pnp::UpperPath(path));
    for (const std::string& name : names) addRootHub(pass, controller, name);
}

void CUsbTree::addRootHub(Pass& pass, Node& controller, const std::string& controllerName) {
    auto name = host_.rootHubName(controllerName);
    if (!name) return;
    UsbNodeRecord record;
    record.type = UsbNodeType::RootHub;
    record.path = pnp::UpperPath("\\\\?\\" + *name);
    record.parentPath = controller.record.path;
    if (!deviceInstallationAvailable()) return;
    sys::DevNode node = host_.interfaceDevNode(record.path);
    auto description = host_.devNodeProperty(node, sys::DevNodeProperty::DeviceDescription);
    auto key = instanceDriverKey(node);
    if (!description || !key) return;
    record.description = PropertyText(*description).value_or(platform::UString());
    record.driverKey = *key;
    record.locationName =
        controller.record.locationName + ".Root_#" + nameFromDriverKey(record.driverKey);
    Node& hub = place(controller, std::move(record));
    enumeratePorts(pass, hub);
}

void CUsbTree::readConfiguration(UsbNodeRecord& record) {
    const std::string& hub = record.parentPath;
    auto head = host_.descriptorFromConnection(hub, record.port, 0x0200, 0, 9);
    if (head && head->size() >= 4) {
        std::uint16_t total = static_cast<std::uint16_t>((*head)[2] | (*head)[3] << 8);
        if (auto whole = host_.descriptorFromConnection(hub, record.port, 0x0200, 0, total)) {
            record.descriptors = SplitDescriptors(*whole);
            record.dfuFunctional = FindDfuFunctional(record.descriptors);
        }
    }
    // String descriptor 0 lists the languages; a device may answer it short or empty.
    auto languages = host_.descriptorFromConnection(hub, record.port, 0x0300, 0, 255);
    if (!languages || languages->empty()) return;
    std::vector<std::uint8_t> indices{record.iManufacturer(), record.iProduct(),
                                      record.iSerialNumber()};
    for (const auto& d : record.descriptors) {
        if (d.size() >= 7 && d[1] == 2) indices.push_back(d[6]);
        if (d.size() >= 9 && d[1] == 4) indices.push_back(d[8]);
    }
    std::set<std::uint8_t> seen;
    std::size_t end = std::min<std::size_t>(languages->size(), (*languages)[0]);
    for (std::size_t at = 2; at + 1 < end; at += 2) {
        std::uint16_t language =
            static_cast<std::uint16_t>((*languages)[at] | (*languages)[at + 1] << 8);
        seen.clear();
        for (std::uint8_t index : indices) {
            if (index == 0 || !seen.insert(index).second) continue;
            auto text = host_.descriptorFromConnection(
                hub, record.port, static_cast<std::uint16_t>(0x0300 | index), language, 255);
            if (text) record.strings.push_back({index, language, StringDescriptorText(*text)});
        }
    }
}

void CUsbTree::refreshConfiguration(UsbNodeRecord& record) {
    // Only the same device is completed: another one on the port (a face a look ran
    // ahead to) is placed by its own arrival.
    auto info = host_.connectionInformation(record.parentPath, record.port, true);
    if (!info || info->connectionStatus != sys::kDeviceConnected ||
        info->deviceDescriptor != record.deviceDescriptor)
        return;
    UsbNodeRecord fresh;
    fresh.parentPath = record.parentPath;
    fresh.port = record.port;
    fresh.deviceDescriptor = record.deviceDescriptor;
    readConfiguration(fresh);
    if (fresh.descriptors.empty() ||
        (!record.descriptors.empty() && fresh.descriptors != record.descriptors))
        return;
    if (record.descriptors.empty()) {
        record.descriptors = std::move(fresh.descriptors);
        record.dfuFunctional = fresh.dfuFunctional;
    }
    // Texts read before stay; those the device shows now besides are added.
    for (UsbString& text : fresh.strings)
        if (std::none_of(record.strings.begin(), record.strings.end(), [&](const UsbString& s) {
                return s.index == text.index && s.language == text.language;
            }))
            record.strings.push_back(std::move(text));
}

void CUsbTree::enumeratePorts(Pass& pass, Node& hub) {
    const std::string hubPath = hub.record.path;
    auto ports = host_.hubPortCount(hubPath);
    if (!ports) return;
    for (std::uint32_t port = 1; port <= *ports && !pass.done; ++port) {
        auto info = host_.connectionInformation(hubPath, port, true);
        if (!info) info = host_.connectionInformation(hubPath, port, false);
        if (!info || info->connectionStatus != sys::kDeviceConnected) continue;
        UsbNodeRecord record;
        record.parentPath = hubPath;
        record.port = port;
        record.deviceDescriptor = info->deviceDescriptor;
        record.currentConfigurationValue = info->currentConfigurationValue;
        record.speed = info->speed;
        if (info->deviceIsHub) {
            record.type = UsbNodeType::Hub;
            record.locationName = hub.record.locationName + format(".PORT_#%04u", port);
            auto name = host_.connectionName(hubPath, port);
            if (!name) continue;
            record.path = pnp::UpperPath("\\\\?\\" + *name);
            bool isTarget = !pass.target.empty() && pnp::PathsEqual(record.path, pass.target);
            sys::DevNode node = host_.interfaceDevNode(record.path);
            auto description = host_.devNodeProperty(node, sys::DevNodeProperty::DeviceDescription);
            auto key = instanceDriverKey(node);
            if (description && key) {
                record.description = PropertyText(*description).value_or(platform::UString());
                record.driverKey = *key;
                Node& added = place(hub, std::move(record));
                enumeratePorts(pass, added);
            }
            if (isTarget) pass.done = true;
            continue;
        }
        record.type = UsbNodeType::Device;
        record.locationName = hub.record.locationName + format(".Port_#%04u", port);
        auto key = host_.connectionDriverKeyName(hubPath, port);
        if (!key) continue;
        record.driverKey = *key;
        for (const std::string& path :
             host_.presentInterfaces(pnp::ClassIdFromText(kUsbDeviceClassIdText37))) {
            auto owner = instanceDriverKey(host_.interfaceDevNode(path));
            if (owner && pnp::ContainsNoCase(*owner, record.driverKey)) {
                record.path = pnp::UpperPath(path);
                break;
            }
        }
        record.description = descriptionByDriverKey(record.driverKey).value_or(platform::UString());
        bool isTarget = !pass.target.empty() && pnp::PathsEqual(record.path, pass.target);
        if (pass.target.empty() || isTarget) readConfiguration(record);
        std::string location = record.locationName;
        place(hub, std::move(record)).arrivalReported |= isTarget;
        if (!pass.target.empty() && pass.targetIsMakers)
            pass.found.emplace_back(location, isTarget);
        if (isTarget) pass.done = true;
    }
}

void CUsbTree::finish(Pass& pass) {
    for (const auto& [location, arriving] : pass.found)
        hubs_->DeviceFoundOnPort(location, arriving);
}

// ---- arrivals and removals

void CUsbTree::OnTreeArrival(TreeClassKind kind, const std::string& path) {
    Pass pass;
    pass.target = pnp::UpperPath(path);
    auto ids = pnp::ParseDevicePath(pass.target);
    pass.targetIsMakers = ids && (ids->vendor == 0x7A3C || ids->product == 0xFFFE);
    bool rebuild = false;
    {
        std::lock_guard guard(mutex_);
        // Already placed: the interface's own device is a node. (Its parent being
        // one, as FindByPath would accept, only means the hub above is known.)
        sys::DevNode node = host_.interfaceDevNode(path);
        // An arrival heard after its device has gone again is stale: rebuilding for
        // it would place what is there now without reporting it as arriving.
        if (node == 0 && kind != TreeClassKind::HostController) return;
        Node* known = nullptr;
        if (auto key = instanceDriverKey(node)) known = findByDriverKey(*key);
        if (known) {
            // A device told of again may show what it did not show when it was read
            // (interfaces the kernel added since): its configuration is read afresh.
            if (known->record.type == UsbNodeType::Device &&
                pnp::PathsEqual(known->record.path, pass.target))
                refreshConfiguration(known->record);
            // Placed already, by a pass that looked while it came: reported once, now.
            if (known->record.type != UsbNodeType::Device || known->arrivalReported ||
                !pass.targetIsMakers || !pnp::PathsEqual(known->record.path, pass.target))
                return;
            known->arrivalReported = true;
            pass.found.emplace_back(known->record.locationName, true);
        } else {
            Node* parent = nullptr;
            if (auto parentKey = instanceDriverKey(node ? host_.parentDevNode(node) : 0))
                parent = findByDriverKey(*parentKey);
            if (parent && parent->record.type == UsbNodeType::HostController) {
                addRootHubs(pass, *parent);
            } else if (parent && (parent->record.type == UsbNodeType::RootHub ||
                                  parent->record.type == UsbNodeType::Hub)) {
                enumeratePorts(pass, *parent);
            } else if (kind == TreeClassKind::HostController) {
                Pass untargeted;
                addHostController(untargeted, pass.target);
            } else {
                rebuild = true;
            }
        }
    }
    if (rebuild) {
        Rebuild();
        return;
    }
    finish(pass);
}

void CUsbTree::OnTreeRemoval(const std::string& path) {
    std::lock_guard guard(mutex_);
    Node* node = nullptr;
    if (auto key = instanceDriverKey(host_.interfaceDevNode(path))) node = findByDriverKey(*key);
    // Once the device has gone its node may no longer be readable: its path decides.
    if (!node) node = findByRecordPath(pnp::UpperPath(path));
    if (!node || !node->parent) return;
    auto& siblings = node->parent->children;
    std::erase_if(siblings, [node](const std::unique_ptr<Node>& n) { return n.get() == node; });
}

// ---- finding

CUsbTree::Node* CUsbTree::findByDriverKey(const std::string& driverKey) const {
    std::function<Node*(Node&)> search = [&](Node& node) -> Node* {
        for (auto& child : node.children) {
            if (pnp::PathsEqual(child->record.driverKey, driverKey)) return child.get();
            if (Node* found = search(*child)) return found;
        }
        return nullptr;
    };
    return search(*root_);
}

CUsbTree::Node* CUsbTree::findByRecordPath(const std::string& path) const {
    std::function<Node*(Node&)> search = [&](Node& node) -> Node* {
        for (auto& child : node.children) {
            if (!child->record.path.empty() && pnp::PathsEqual(child->record.path, path))
                return child.get();
            if (Node* found = search(*child)) return found;
        }
        return nullptr;
    };
    return search(*root_);
}

bool CUsbTree::FindByLocation(const std::string& name, UsbNodeRecord& record) const {
    std::lock_guard guard(mutex_);
    std::function<const Node*(const Node&)> search = [&](const Node& node) -> const Node* {
        for (const auto& child : node.children) {
            if (child->record.locationName == name) return child.get();
            if (const Node* found = search(*child)) return found;
        }
        return nullptr;
    };
    const Node* found = search(*root_);
    if (!found) return false;
    record = found->record;
    return true;
}

bool CUsbTree::FindByPath(const std::string& path, UsbNodeRecord& record) const {
    std::lock_guard guard(mutex_);
    sys::DevNode node = host_.interfaceDevNode(path);
    // The interface's own device, its parent, then its grandparent: a HID collection
    // or an interface of a composite device leads up to the USB device. A hub met on
    // the way up only means the device below it is not placed yet.
    for (int level = 0; level < 3 && node != 0; ++level) {
        if (auto key = instanceDriverKey(node)) {
            if (Node* found = findByDriverKey(*key)) {
                if (level > 0 && found->record.type != UsbNodeType::Device) return false;
                record = found->record;
                return true;
            }
        }
        node = host_.parentDevNode(node);
    }
    return false;
}

bool CUsbTree::ResolveName(const std::string& path, std::string& name) {
    if (name.find('.') != std::string::npos) return true;
    UsbNodeRecord record;
    // An interface's arrival often comes before the tree's own class has placed its
    // device (they run on different monitor threads): place it now and look again.
    if (!FindByPath(path, record) && !(placeOwnerOf(path) && FindByPath(path, record)))
        return false;
    name = record.locationName;
    return true;
}

bool CUsbTree::placeOwnerOf(const std::string& path) {
    Pass pass;
    {
        std::lock_guard guard(mutex_);
        // Up from the interface's device node to the first node the tree knows,
        // noting on the way the USB device that owns the interface.
        std::string devicePath;
        Node* known = nullptr;
        sys::DevNode node = host_.interfaceDevNode(path);
        const std::vector<std::string> usbDevices =
            host_.presentInterfaces(pnp::ClassIdFromText(kUsbDeviceClassIdText));
        for (int level = 0; node != 0 && level < kMaxPlacementDepth; ++level) {
            if (auto key = instanceDriverKey(node)) {
                if ((known = findByDriverKey(*key))) break;
            }
            if (devicePath.empty())
                for (const std::string& candidate : usbDevices)
                    if (host_.interfaceDevNode(candidate) == node) {
                        devicePath = pnp::UpperPath(candidate);
                        break;
                    }
            node = host_.parentDevNode(node);
        }
        if (!known) return false;
        if (devicePath.empty()) return true;  // the owner is placed already (by another thread)
        pass.target = devicePath;
        auto ids = pnp::ParseDevicePath(pass.target);
        pass.targetIsMakers = ids && (ids->vendor == 0x7A3C || ids->product == 0xFFFE);
        switch (known->record.type) {
            case UsbNodeType::HostController:
                addRootHubs(pass, *known);
                break;
            case UsbNodeType::RootHub:
            case UsbNodeType::Hub:
                enumeratePorts(pass, *known);
                break;
            default:
                return false;
        }
    }
    finish(pass);
    return true;
}

bool CUsbTree::GetString(const UsbNodeRecord& record, UsbStringKind kind,
                         std::uint8_t interfaceNumber, std::uint16_t language,
                         platform::UString& text) const {
    std::uint8_t index = 0;
    switch (kind) {
        case UsbStringKind::Manufacturer:
            index = record.iManufacturer();
            break;
        case UsbStringKind::Product:
            if (record.idProduct() == 0) return false;
            index = record.iProduct();
            break;
        case UsbStringKind::SerialNumber:
            index = record.iSerialNumber();
            break;
        case UsbStringKind::Configuration:
            for (const auto& d : record.descriptors)
                if (d.size() >= 7 && d[1] == 2) {
                    index = d[6];
                    break;
                }
            break;
        case UsbStringKind::Interface: {
            bool found = false;
            for (const auto& d : record.descriptors)
                if (d.size() >= 9 && d[1] == 4 && d[2] == interfaceNumber) {
                    index = d[8];
                    found = true;
                    break;
                }
            if (!found) return false;
            break;
        }
    }
    if (index == 0) return true;
    for (const UsbString& s : record.strings)
        if (s.index == index && s.language == language) {
            text = s.text;
            return true;
        }
    return false;
}

bool CUsbTree::GetDeviceVersion(const std::string& path, std::uint16_t& version) const {
    version = 0;
    UsbNodeRecord record;
    if (!FindByPath(path, record)) return false;
    version = DecimalVersion(record.bcdDevice());
    return true;
}

bool CUsbTree::CyclePort(const UsbNodeRecord& record) {
    if (record.parentPath.empty() || record.port == 0) return false;
    return host_.cyclePort(record.parentPath, record.port);
}

std::vector<UsbNodeRecord> CUsbTree::Snapshot() const {
    std::lock_guard guard(mutex_);
    std::vector<UsbNodeRecord> records;
    std::function<void(const Node&)> walk = [&](const Node& node) {
        for (const auto& child : node.children) {
            records.push_back(child->record);
            walk(*child);
        }
    };
    walk(*root_);
    return records;
}

}  // namespace usb
