/*
 * Simulates a machine's USB tree behind the system interfaces a program would use: device nodes,
 * interface paths, hub queries, device handles and change notifications. Plugging, unplugging and
 * re-enumerating edit the tree under State::mutex and queue events in its outbox; flush() then
 * posts them to the registered sinks after that lock is released. Handles keep a device id, not a
 * pointer, and every enumeration gives a new id, so a handle goes stale once its device has left.
 * Locks are taken in the order sinkMutex before mutex, and mutex before the schedule's mutex.
 */
#include "sim/usb/SimUsbWorld.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "platform/clock/Clock.h"
#include "usblib/system/WindowSystem.h"

namespace sim::usb {
namespace {

// The same GUIDs appear as text at the end of the interface paths built below, so a change here
// has to be made there too.
const sys::Guid kControllerClass = sys::GuidFromText("{3abf6f2d-71c4-462a-8a92-1e6861e6af27}");
const sys::Guid kHubClass = sys::GuidFromText("{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
const sys::Guid kUsbDeviceClass = sys::GuidFromText("{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
const sys::Guid kHidClass = sys::GuidFromText("{4d1e55b2-f16f-11cf-88cb-001111000030}");
const sys::Guid kDfuClass = sys::GuidFromText("{9711be20-1ec5-11d4-a9df-00c0f05b839d}");

// The DFU driver's download request (one block).
constexpr std::uint32_t kDfuDownloadRequest = 0x222010;
// Setup classes form the front part of driver keys, and each has a counter of its own in
// classCounters.
constexpr std::string_view kUsbSetupClass = "{36FC9E60-C465-11CF-8056-444553540000}";
constexpr std::string_view kHidSetupClass = "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}";
constexpr std::string_view kMediaSetupClass = "{4D36E96C-E325-11CE-BFC1-08002BE10318}";

// The result is cut at 255 characters. The arguments go to a C variadic function, so a std::string
// has to be passed as c_str().
std::string format(const char* pattern, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// Changes ASCII letters only and ignores the locale, so path comparison and hashing give the same
// result on every machine.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

std::string upperText(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = upper(c);
    return result;
}

// Orders paths without regard to case, so two spellings of one path are the same key. HID paths
// are built in lower case and USB paths are not, and callers may pass either form.
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return upperText(a) < upperText(b);
    }
};

// Low byte first, so 'A' becomes 41 00. Registry-style property values need the two zero bytes at
// the end, while USB string descriptors carry their length and must go without.
std::vector<std::uint8_t> utf16Bytes(std::u16string_view text, bool terminator) {
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    if (terminator) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// FNV-1a over the upper-cased text. Being a pure function of the text, it gives a device the same
// instance id each time it returns to the same port.
std::uint32_t hashOf(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ static_cast<std::uint8_t>(upper(c))) * 16777619u;
    return h;
}

// An empty string counts as absent, which matches the descriptors: they give index 0 for such a
// text. From index 5 on the interfaces follow, so index 8 is the text of interface 3.
std::optional<std::u16string> stringOf(const SimDevice& device, std::uint8_t index) {
    auto nonEmpty = [](const std::u16string& s) -> std::optional<std::u16string> {
        if (s.empty()) return std::nullopt;
        return s;
    };
    switch (index) {
        case kManufacturerIndex:
            return nonEmpty(device.manufacturer);
        case kProductIndex:
            return nonEmpty(device.productText);
        case kSerialIndex:
            return nonEmpty(device.serial);
        case kConfigurationIndex:
            return nonEmpty(device.configurationText);
        default:
            break;
    }
    if (index >= kFirstInterfaceIndex &&
        index - kFirstInterfaceIndex < int(device.interfaces.size()))
        return nonEmpty(device.interfaces[index - kFirstInterfaceIndex].text);
    return std::nullopt;
}

// Counts the notifications still in use. It is shared with the tickets rather than owned by the
// world alone, so a sink that keeps a change longer than the world lives still has a valid counter
// to lower.
struct IdleState {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t pending = 0;
    std::uint64_t sent = 0;
};

// Lowers the pending count when the last copy of a posted change lets go of it. The constructor
// does not raise the count; flush() does that beforehand, once per ticket.
struct Ticket {
    explicit Ticket(std::shared_ptr<IdleState> s) : state(std::move(s)) {}
    ~Ticket() {
        std::lock_guard guard(state->mutex);
        --state->pending;
        state->changed.notify_all();
    }
    std::shared_ptr<IdleState> state;
};

}  // namespace

// Controller index and ports joined by dots: controller 0, port 2, then port 4 of the hub there
// gives "0.2.4".
std::string PortAddress::text() const {
    std::string result = std::to_string(controller);
    for (std::uint32_t port : ports) result += "." + std::to_string(port);
    return result;
}

// The whole simulated machine. Its member functions take no lock themselves and expect the caller
// to hold mutex; those that plug or remove something only queue events, so the caller must run
// flush() after releasing it.
struct SimUsbWorld::State {
    struct Node {
        sys::DevNode parent = 0;
        std::vector<sys::DevNode> children;
        std::u16string description;
        std::string driverKey;
    };
    struct Interface {
        sys::Guid interfaceClass;
        std::string path;
        sys::DevNode node = 0;
        // 0 for host controllers and root hubs, which are not attached to a port.
        std::uint64_t deviceId = 0;
    };
    struct Hub;
    // Whatever sits on a port. A speakerphone has phone set, an external hub has hub set, and a
    // plain device has neither. The object survives a re-enumeration, while its id, nodes and
    // interfaces are made anew.
    struct Attached {
        std::uint64_t id = 0;
        SimDevice face;
        std::unique_ptr<SimPhone> phone;
        std::unique_ptr<Hub> hub;
        sys::DevNode node = 0;
        std::vector<sys::DevNode> nodes;  // own nodes, parents first
        std::vector<std::string> interfaces;
        // Test answers by descriptor value. An empty optional makes the request fail; they stay
        // through a replug because the object does.
        std::map<std::uint16_t, std::optional<std::vector<std::uint8_t>>> descriptorAnswers;
        std::vector<std::string> endpoints;  // its audio endpoints while in run-time mode
        std::uint32_t mixer = 0;             // its mixer's serial, 0 for none
    };
    struct Hub {
        std::string name;  // without the "\\?\" prefix
        std::uint32_t ports = 0;
        sys::DevNode node = 0;
        std::map<std::uint32_t, std::unique_ptr<Attached>> attached;
    };
    struct Controller {
        std::string path;
        std::string driverKey;
        sys::DevNode node = 0;
        std::unique_ptr<Hub> root;
    };
    // With handle set, deviceId decides which events match; otherwise interfaceClass does. The
    // sink is not owned and has to be unregistered before it is destroyed.
    struct Registration {
        bool handle = false;
        sys::Guid interfaceClass;
        std::uint64_t deviceId = 0;
        sys::IDeviceChangeSink* sink = nullptr;
    };
    struct Event {
        bool handle = false;
        sys::Guid interfaceClass;
        std::uint64_t deviceId = 0;
        std::uint32_t code = 0;
        std::string path;
    };

    std::mutex mutex;
    SimAudio audio;
    std::function<void()> featureHook;
    std::map<sys::DevNode, Node> nodes;
    std::map<std::string, Interface, NoCaseLess> interfaces;
    // The map above sorts by name, so this list keeps the order of arrival. Both must hold the
    // same paths, as the listing looks each one up with at().
    std::vector<std::string> interfaceOrder;
    // Plain pointers to hubs owned by a controller or an Attached; remove() drops the entry while
    // the hub still exists.
    std::map<std::string, Hub*, NoCaseLess> hubs;  // by "\\?\" + name
    std::vector<Controller> controllers;
    // Ids to objects owned by the hub they hang on. An id is never given out twice.
    std::map<std::uint64_t, Attached*> devices;
    std::map<std::string, std::string> driverKeys;  // instance -> driver key, stable over replugs
    std::map<std::string, int> classCounters;
    // Node 1 is the root made in the constructor, and 0 stands for no node.
    sys::DevNode nextNode = 2;
    std::uint64_t nextDevice = 1;
    bool extendedInfo = true;
    // Events wait here while mutex is held, because a sink that asks the world something from
    // inside post() would otherwise block on that lock.
    std::vector<Event> outbox;
    std::set<sys::Guid> heldClasses;  // broadcasts of these wait in `held`
    std::vector<Event> held;

    std::mutex sinkMutex;  // held while posting, so unregistering stops all posts
    std::map<std::uint64_t, Registration> registrations;
    std::uint64_t nextRegistration = 1;
    std::shared_ptr<IdleState> idle = std::make_shared<IdleState>();

    State() { nodes[1] = Node{0, {}, u"Simulated machine", ""}; }

    // The first instance of a class gets number 0000, the next 0001. A known instance gets its
    // earlier key back, so a replug on the same port uses up no new number.
    std::string driverKeyFor(std::string_view setupClass, const std::string& instance) {
        auto found = driverKeys.find(instance);
        if (found != driverKeys.end()) return found->second;
        int number = classCounters[std::string(setupClass)]++;
        std::string key = format("%s\\%04d", std::string(setupClass).c_str(), number);
        driverKeys[instance] = key;
        return key;
    }

    // The parent must already be in the map: the index operator would otherwise create an empty
    // node in its place.
    sys::DevNode addNode(sys::DevNode parent, std::u16string description, std::string driverKey) {
        sys::DevNode id = nextNode++;
        nodes[id] = Node{parent, {}, std::move(description), std::move(driverKey)};
        nodes[parent].children.push_back(id);
        return id;
    }

    // Takes out this node alone. Children have to be removed before their parent, or they are left
    // pointing at a node that is gone.
    void removeNode(sys::DevNode id) {
        auto found = nodes.find(id);
        if (found == nodes.end()) return;
        auto& siblings = nodes[found->second.parent].children;
        std::erase(siblings, id);
        nodes.erase(found);
    }

    // Needs the owner's id to be set already, since the interface record copies it for handles
    // opened later. The arrival is queued, not sent.
    void addInterface(const sys::Guid& cls, std::string path, sys::DevNode node, Attached* owner) {
        interfaces[path] = Interface{cls, path, node, owner ? owner->id : 0};
        interfaceOrder.push_back(path);
        if (owner) owner->interfaces.push_back(path);
        outbox.push_back({false, cls, 0, sys::kDeviceArrival, path});
    }

    void removeInterface(const std::string& path) {
        auto found = interfaces.find(path);
        if (found == interfaces.end()) return;
        outbox.push_back({false, found->second.interfaceClass, 0, sys::kDeviceRemoveComplete,
                          found->second.path});
        // Compares with the stored spelling, because the lookup ignores case and this list does
        // not. The map entry is erased last, as both the event and this comparison read from it.
        std::erase_if(interfaceOrder,
                      [&](const std::string& p) { return p == found->second.path; });
        interfaces.erase(found);
    }

    // Follows the first `depth` ports from the root hub. Depth 0 gives the root hub itself, and a
    // port that is empty or holds something other than a hub gives null.
    Hub* hubAt(const PortAddress& at, std::size_t depth) {
        if (at.controller >= controllers.size()) return nullptr;
        Hub* hub = controllers[at.controller].root.get();
        for (std::size_t i = 0; i < depth && hub; ++i) {
            auto found = hub->attached.find(at.ports[i]);
            hub = found == hub->attached.end() ? nullptr : found->second->hub.get();
        }
        return hub;
    }

    // The hub that owns the last port of `at`, when that port exists.
    Hub* parentHub(const PortAddress& at) {
        if (at.ports.empty()) return nullptr;
        // For "0.2.4" this is the hub on port 2 of controller 0; port 4 is then checked against
        // its range, which starts at 1.
        Hub* hub = hubAt(at, at.ports.size() - 1);
        if (!hub || at.ports.back() < 1 || at.ports.back() > hub->ports) return nullptr;
        return hub;
    }

    Attached* attachedAt(const PortAddress& at) {
        Hub* hub = parentHub(at);
        if (!hub) return nullptr;
        auto found = hub->attached.find(at.ports.back());
        return found == hub->attached.end() ? nullptr : found->second.get();
    }

    Hub* hubByPath(const std::string& path) {
        auto found = hubs.find(path);
        return found == hubs.end() ? nullptr : found->second;
    }

    Attached* onPort(const std::string& hubPath, std::uint32_t port) {
        Hub* hub = hubByPath(hubPath);
        if (!hub) return nullptr;
        auto found = hub->attached.find(port);
        return found == hub->attached.end() ? nullptr : found->second.get();
    }

    // Builds the nodes and interfaces of a device that appeared on a port.
    void enumerate(Hub& hub, std::uint32_t port, std::unique_ptr<Attached> device) {
        Attached& d = *device;
        // A new id on every enumeration: handles and handle registrations made for the previous
        // one do not carry over to the returned device.
        d.id = nextDevice++;
        devices[d.id] = &d;
        const SimDevice& s = d.face;
        // Built from the hub's name and the port, so the same device on the same port gets the
        // same paths again, and on another port different ones.
        std::string instance = format("5&%08x&0&%u", hashOf(hub.name), port);
        std::string ids = format("VID_%04X&PID_%04X", s.vendor, s.product);
        std::string key = driverKeyFor(kUsbSetupClass, "USB\\" + ids + "\\" + instance);
        d.node = addNode(hub.node, s.description, key);
        d.nodes.push_back(d.node);
        std::string tail = "#" + instance + "#";
        addInterface(kUsbDeviceClass,
                     "\\\\?\\USB#" + ids + tail + "{a5dcbf10-6530-11d2-901f-00c04fb951ed}", d.node,
                     &d);
        // An external hub learns its name only now, as the name depends on where it was plugged.
        // Registering it makes its own ports reachable by path.
        if (d.hub) {
            d.hub->name = "USB#" + ids + tail + "{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
            d.hub->node = d.node;
            hubs["\\\\?\\" + d.hub->name] = d.hub.get();
            addInterface(kHubClass, "\\\\?\\" + d.hub->name, d.node, &d);
        }
        // More than one interface makes a composite device, where each interface gets a child node
        // and an MI_ number. The run-time face is such a device; the download face has one
        // interface, which belongs to the device's own node.
        bool composite = s.interfaces.size() > 1;
        for (std::size_t i = 0; i < s.interfaces.size(); ++i) {
            const SimInterface& in = s.interfaces[i];
            sys::DevNode owner = d.node;
            std::string ifaceIds = ids;
            if (composite) {
                ifaceIds = ids + format("&MI_%02X", static_cast<unsigned>(i));
                std::string childInstance =
                    format("6&%08x&0&%04X", hashOf(hub.name + ifaceIds), port);
                std::string_view setupClass = in.hid                   ? kHidSetupClass
                                              : in.interfaceClass == 1 ? kMediaSetupClass
                                                                       : kUsbSetupClass;
                owner =
                    addNode(d.node, in.hid ? u"USB Input Device" : u"USB Audio Device",
                            driverKeyFor(setupClass, "USB\\" + ifaceIds + "\\" + childInstance));
                d.nodes.push_back(owner);
            }
            if (in.hid) {
                // The HID collection is a node of its own below the interface's node. The port
                // goes into the hash here because the visible part of this id does not contain it.
                std::string collection = format(
                    "7&%08x&0&0000", hashOf(hub.name + ifaceIds + "#" + std::to_string(port)));
                sys::DevNode hidNode =
                    addNode(owner, u"HID-compliant device",
                            driverKeyFor(kHidSetupClass, "HID\\" + ifaceIds + "\\" + collection));
                d.nodes.push_back(hidNode);
                std::string lower = "hid#" + ifaceIds + "#" + collection + "#";
                // HID paths come out in lower case, unlike the USB ones; lookups go through
                // NoCaseLess, so either spelling finds them.
                for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
                addInterface(kHidClass,
                             "\\\\?\\" + lower + "{4d1e55b2-f16f-11cf-88cb-001111000030}", hidNode,
                             &d);
            }
            if (in.dfu) {
                // For a composite device this repeats the instance format of the interface's child
                // node above; the two have to stay alike for the path to name that node.
                std::string where = composite ? ifaceIds + format("#6&%08x&0&%04X#",
                                                                  hashOf(hub.name + ifaceIds), port)
                                              : ids + tail;
                addInterface(kDfuClass,
                             "\\\\?\\USB#" + where + "{9711be20-1ec5-11d4-a9df-00c0f05b839d}",
                             owner, &d);
            }
        }
        // Only the run-time face brings sound devices. By now phone->downloadMode already tells
        // the new mode, as reenumerate() runs reappear() first.
        if (d.phone && !d.phone->downloadMode) addAudio(d);
        // Moving the pointer leaves the object where it is, so the addresses stored in devices and
        // hubs stay valid.
        hub.attached[port] = std::move(device);
    }

    // A speakerphone in run-time mode is a sound card: two endpoints and a mixer.
    void addAudio(Attached& d) {
        const std::u16string& name = d.phone->setup.productText;
        d.endpoints.push_back(
            audio.addEndpoint({.flow = sys::EndpointFlow::Render,
                               .interfaceFriendlyName = name,
                               .deviceDescription = u"Speakers",
                               .deviceFriendlyName = u"Speakers (" + name + u")"}));
        d.endpoints.push_back(
            audio.addEndpoint({.flow = sys::EndpointFlow::Capture,
                               .interfaceFriendlyName = name,
                               .deviceDescription = u"Microphone",
                               .deviceFriendlyName = u"Microphone (" + name + u")",
                               .channels = 1}));
        d.mixer = audio.addMixer({.name = name});
    }

    // Works for anything on a port: without endpoints and with mixer 0 it does nothing.
    void removeAudio(Attached& d) {
        for (const std::string& id : d.endpoints) audio.removeEndpoint(id);
        d.endpoints.clear();
        if (d.mixer != 0) audio.removeMixer(d.mixer);
        d.mixer = 0;
    }

    // Removes a device and everything below it; answers the device taken off.
    std::unique_ptr<Attached> remove(Hub& hub, std::uint32_t port) {
        auto found = hub.attached.find(port);
        if (found == hub.attached.end()) return nullptr;
        // Taken out of the map before the entry is erased, so the device lives on while its parts
        // are cleared away and can be handed back to reenumerate().
        std::unique_ptr<Attached> device = std::move(found->second);
        hub.attached.erase(found);
        if (device->hub) {
            // The ports are copied first, since each nested remove() erases from the map being
            // walked. Devices below are destroyed here, so a hub that is replugged comes back
            // empty.
            std::vector<std::uint32_t> below;
            for (auto& [p, child] : device->hub->attached) below.push_back(p);
            for (std::uint32_t p : below) remove(*device->hub, p);
            hubs.erase("\\\\?\\" + device->hub->name);
        }
        removeAudio(*device);
        // In reverse order of arrival, so that a HID interface is reported gone before the USB
        // device that carries it.
        for (auto it = device->interfaces.rbegin(); it != device->interfaces.rend(); ++it)
            removeInterface(*it);
        device->interfaces.clear();
        // Tells those who registered on a handle of this device. The event carries the id because
        // the device is out of the table by the time it is sent.
        outbox.push_back({true, {}, device->id, sys::kDeviceRemoveComplete, ""});
        // The list has parents first, so walking it backwards removes children before the nodes
        // they hang on.
        for (auto it = device->nodes.rbegin(); it != device->nodes.rend(); ++it) removeNode(*it);
        device->nodes.clear();
        devices.erase(device->id);
        return device;
    }

    // The device on a port goes away and comes back, showing what its state says.
    void reenumerate(Hub& hub, std::uint32_t port) {
        std::unique_ptr<Attached> device = remove(hub, port);
        if (!device) return;
        // The phone settles its new mode first and the face is taken from it afterwards; the other
        // way round the old descriptors would come back. A device without a phone returns with the
        // face it had.
        if (SimPhone* phone = device->phone.get()) {
            phone->reappear();
            device->face = phone->face();
        }
        enumerate(hub, port, std::move(device));
    }

    // Searches every hub, as a device does not record its port. `port` is written only when the
    // device is found.
    Hub* hubOf(const Attached& device, std::uint32_t& port) {
        for (auto& [path, hub] : hubs)
            for (auto& [p, child] : hub->attached)
                if (child.get() == &device) {
                    port = p;
                    return hub;
                }
        return nullptr;
    }

    std::unique_ptr<Attached> phoneDevice(const SimSpeakerphone& setup) {
        auto device = std::make_unique<Attached>();
        device->phone = std::make_unique<SimPhone>(setup);
        device->face = device->phone->face();
        return device;
    }
};

// The replugs devices do by themselves, on a thread of the world's own.
struct SimUsbWorld::Schedule {
    std::mutex mutex;
    std::condition_variable changed;
    // Time and device id. An id is kept instead of a pointer because the device may be gone, or
    // back under a new id, when the time comes.
    std::vector<std::pair<platform::Clock::TimePoint, std::uint64_t>> due;
    bool stopping = false;
    std::thread thread;
};

SimUsbWorld::SimUsbWorld()
    : state_(std::make_unique<State>()), schedule_(std::make_unique<Schedule>()) {
    // Comes last because a broadcast may call back into this object and needs state_ to exist.
    sys::WindowSystem::addListener(this);
}

SimUsbWorld::~SimUsbWorld() {
    sys::WindowSystem::removeListener(this);
    {
        std::lock_guard guard(schedule_->mutex);
        // Set under the lock, so the worker cannot miss it between testing the flag and going to
        // sleep.
        schedule_->stopping = true;
    }
    schedule_->changed.notify_all();
    // The worker uses both state_ and schedule_, so it has to end before the members are
    // destroyed. It exists only if a replug was ever scheduled.
    if (schedule_->thread.joinable()) schedule_->thread.join();
}

// Sends what the last change queued; called without the world's lock.
void SimUsbWorld::flush() {
    State& s = *state_;
    // Taking the outbox under the sink lock keeps broadcasts in the order of the
    // changes, whichever thread made them.
    std::lock_guard sinks(s.sinkMutex);
    std::vector<SimUsbWorld::State::Event> events;
    {
        std::lock_guard guard(s.mutex);
        for (State::Event& event : s.outbox) {
            // Holding applies to interface broadcasts only; the notice to handle owners goes out
            // at once, as it carries no class.
            if (!event.handle && s.heldClasses.count(event.interfaceClass))
                s.held.push_back(std::move(event));
            else
                events.push_back(std::move(event));
        }
        s.outbox.clear();
    }
    for (const auto& event : events) {
        // Sinks are called with sinkMutex held but without mutex. A sink may therefore query the
        // world from post(), but registering, unregistering or plugging there would lock sinkMutex
        // a second time and hang.
        for (const auto& [id, reg] : s.registrations) {
            bool match = event.handle ? (reg.handle && reg.deviceId == event.deviceId)
                                      : (!reg.handle && reg.interfaceClass == event.interfaceClass);
            if (!match) continue;
            {
                std::lock_guard idle(s.idle->mutex);
                // Raised before the ticket exists: a sink may drop the change inside post(), and
                // the ticket would then lower a count that was still 0.
                ++s.idle->pending;
                ++s.idle->sent;
            }
            // Each matching registration gets its own change and ticket, so one event sent to
            // three sinks adds 3 to both counters.
            sys::DeviceChange change{
                event.code, event.handle ? sys::kHeaderHandle : sys::kHeaderDeviceInterface,
                event.path, std::make_shared<Ticket>(s.idle)};
            reg.sink->post(std::move(change));
        }
    }
}

std::uint32_t SimUsbWorld::addHostController(std::uint32_t rootPorts) {
    std::uint32_t index;
    {
        std::lock_guard guard(state_->mutex);
        State& s = *state_;
        index = static_cast<std::uint32_t>(s.controllers.size());
        State::Controller c;
        c.path = format(
            "\\\\?\\PCI#VEN_8086&DEV_3A3%X&SUBSYS_00000000&REV_00#3&11583659&0&D%X#"
            "{3abf6f2d-71c4-462a-8a92-1e6861e6af27}",
            index, index);
        c.driverKey = s.driverKeyFor(kUsbSetupClass, "PCI\\HCD" + std::to_string(index));
        c.node = s.addNode(1, u"Simulated USB Universal Host Controller", c.driverKey);
        c.root = std::make_unique<State::Hub>();
        c.root->name = format("USB#ROOT_HUB20#4&%08x&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}",
                              hashOf(c.path));
        c.root->ports = rootPorts;
        c.root->node = s.addNode(c.node, u"USB Root Hub",
                                 s.driverKeyFor(kUsbSetupClass, "ROOT\\" + c.root->name));
        // The hub is held by a unique_ptr, so this address stays good when the controller is moved
        // into the vector and when the vector grows.
        s.hubs["\\\\?\\" + c.root->name] = c.root.get();
        s.addInterface(kControllerClass, c.path, c.node, nullptr);
        s.addInterface(kHubClass, "\\\\?\\" + c.root->name, c.root->node, nullptr);
        s.controllers.push_back(std::move(c));
    }
    // Outside the block above, because flush() takes the same mutex and would hang if it were
    // still held.
    flush();
    return index;
}

bool SimUsbWorld::plugHub(const PortAddress& at, std::uint32_t ports, std::uint16_t vendor,
                          std::uint16_t product) {
    {
        std::lock_guard guard(state_->mutex);
        State::Hub* hub = state_->parentHub(at);
        // A port that does not exist and one that is taken both give false, and nothing is queued.
        if (!hub || hub->attached.count(at.ports.back())) return false;
        auto device = std::make_unique<State::Attached>();
        device->face.vendor = vendor;
        device->face.product = product;
        device->face.bcdDevice = 0x0100;
        device->face.deviceClass = 9;
        device->face.description = u"Generic USB Hub";
        // A single interface keeps the hub from being treated as a composite device, so no child
        // node is made for it.
        device->face.interfaces = {{.interfaceClass = 9}};
        device->hub = std::make_unique<State::Hub>();
        device->hub->ports = ports;
        state_->enumerate(*hub, at.ports.back(), std::move(device));
    }
    flush();
    return true;
}

// A device plugged this way has no phone behind it: its descriptors can be read, but DFU requests
// and feature reports are refused even when the face lists such interfaces.
bool SimUsbWorld::plugDevice(const PortAddress& at, const SimDevice& face) {
    {
        std::lock_guard guard(state_->mutex);
        State::Hub* hub = state_->parentHub(at);
        if (!hub || hub->attached.count(at.ports.back())) return false;
        auto device = std::make_unique<State::Attached>();
        device->face = face;
        state_->enumerate(*hub, at.ports.back(), std::move(device));
    }
    flush();
    return true;
}

bool SimUsbWorld::plugSpeakerphone(const PortAddress& at, const SimSpeakerphone& setup) {
    {
        std::lock_guard guard(state_->mutex);
        State::Hub* hub = state_->parentHub(at);
        if (!hub || hub->attached.count(at.ports.back())) return false;
        // The phone starts from a copy of the given setup; later changes go through
        // withSpeakerphone().
        state_->enumerate(*hub, at.ports.back(), state_->phoneDevice(setup));
    }
    flush();
    return true;
}

bool SimUsbWorld::unplug(const PortAddress& at) {
    {
        std::lock_guard guard(state_->mutex);
        State::Hub* hub = state_->parentHub(at);
        // The device handed back by remove() is dropped here, and with it the phone's registers,
        // activity and downloaded image. replug() keeps them.
        if (!hub || !state_->remove(*hub, at.ports.back())) return false;
    }
    flush();
    return true;
}

bool SimUsbWorld::replug(const PortAddress& at) {
    {
        std::lock_guard guard(state_->mutex);
        State::Hub* hub = state_->parentHub(at);
        if (!hub || !hub->attached.count(at.ports.back())) return false;
        // Runs the same path as a port cycle, so a pending switch to download mode or a manifested
        // image takes effect here too.
        state_->reenumerate(*hub, at.ports.back());
    }
    flush();
    return true;
}

void SimUsbWorld::holdBroadcasts(const sys::Guid& interfaceClass, bool hold) {
    {
        std::lock_guard guard(state_->mutex);
        State& s = *state_;
        if (hold) {
            s.heldClasses.insert(interfaceClass);
            // Nothing needs sending when a hold begins; it affects events that flush() looks at
            // from now on.
            return;
        }
        // Dropped before the flush below, which would otherwise put the released events straight
        // back into held.
        s.heldClasses.erase(interfaceClass);
        std::vector<State::Event> still;
        for (State::Event& event : s.held) {
            // Released events keep their order among themselves and join the end of the outbox;
            // those of other classes go on waiting.
            if (event.interfaceClass == interfaceClass)
                s.outbox.push_back(std::move(event));
            else
                still.push_back(std::move(event));
        }
        s.held = std::move(still);
    }
    flush();
}

bool SimUsbWorld::setDescriptorAnswer(const PortAddress& at, std::uint16_t value,
                                      std::optional<std::vector<std::uint8_t>> answer) {
    std::lock_guard guard(state_->mutex);
    State::Attached* device = state_->attachedAt(at);
    if (!device) return false;
    // The value is type and number as in a request: 0x0200 is the configuration, 0x0302 string 2.
    // It replaces the real answer whatever language index is asked for.
    device->descriptorAnswers[value] = std::move(answer);
    return true;
}

void SimUsbWorld::setExtendedConnectionInfo(bool supported) {
    std::lock_guard guard(state_->mutex);
    state_->extendedInfo = supported;
}

bool SimUsbWorld::withSpeakerphone(const PortAddress& at,
                                   const std::function<void(SimSpeakerphone&)>& fn) {
    std::lock_guard guard(state_->mutex);
    State::Attached* device = state_->attachedAt(at);
    if (!device || !device->phone) return false;
    // The function runs under the world's lock, so it must not call back into methods that take
    // it. Faults and registers changed here count from the next request, while texts and ids show
    // only once the face is rebuilt at a re-enumeration.
    fn(device->phone->setup);
    return true;
}

std::optional<PhoneActivity> SimUsbWorld::activity(const PortAddress& at) {
    std::lock_guard guard(state_->mutex);
    State::Attached* device = state_->attachedAt(at);
    if (!device || !device->phone) return std::nullopt;
    // Hands out a copy, so a test can examine it while requests keep coming in.
    return device->phone->activity;
}

bool SimUsbWorld::inDownloadMode(const PortAddress& at) {
    std::lock_guard guard(state_->mutex);
    State::Attached* device = state_->attachedAt(at);
    return device && device->phone && device->phone->downloadMode;
}

// Waits until every posted change has been let go by its sinks, and gives false on a time-out.
// Events held back or still in an outbox are not counted.
bool SimUsbWorld::waitIdle(std::chrono::milliseconds timeout) {
    IdleState& idle = *state_->idle;
    std::unique_lock lock(idle.mutex);
    return platform::Clock::current().waitFor(lock, idle.changed, timeout,
                                              [&] { return idle.pending == 0; });
}

std::uint64_t SimUsbWorld::broadcastsSent() const {
    std::lock_guard guard(state_->idle->mutex);
    return state_->idle->sent;
}

std::vector<std::string> SimUsbWorld::presentInterfaces(const sys::Guid& interfaceClass) {
    std::lock_guard guard(state_->mutex);
    std::vector<std::string> result;
    // Goes by the order list so that the result follows arrival and not the alphabet.
    for (const std::string& path : state_->interfaceOrder)
        if (state_->interfaces.at(path).interfaceClass == interfaceClass) result.push_back(path);
    return result;
}

sys::DevNode SimUsbWorld::interfaceDevNode(const std::string& path) {
    std::lock_guard guard(state_->mutex);
    auto found = state_->interfaces.find(path);
    return found == state_->interfaces.end() ? 0 : found->second.node;
}

sys::DevNode SimUsbWorld::rootDevNode() {
    // The node that State's constructor creates; controllers are its children.
    return 1;
}

sys::DevNode SimUsbWorld::childDevNode(sys::DevNode node) {
    std::lock_guard guard(state_->mutex);
    auto found = state_->nodes.find(node);
    if (found == state_->nodes.end() || found->second.children.empty()) return 0;
    return found->second.children.front();
}

// Together with childDevNode() this allows a walk over the tree: first child, then sibling after
// sibling until 0. The root has no parent and so no sibling.
sys::DevNode SimUsbWorld::siblingDevNode(sys::DevNode node) {
    std::lock_guard guard(state_->mutex);
    auto found = state_->nodes.find(node);
    if (found == state_->nodes.end() || found->second.parent == 0) return 0;
    const auto& siblings = state_->nodes[found->second.parent].children;
    // Written as i + 1 < size so that an empty list does not wrap around; the last child falls
    // through to 0.
    for (std::size_t i = 0; i + 1 < siblings.size(); ++i)
        if (siblings[i] == node) return siblings[i + 1];
    return 0;
}

sys::DevNode SimUsbWorld::parentDevNode(sys::DevNode node) {
    std::lock_guard guard(state_->mutex);
    auto found = state_->nodes.find(node);
    return found == state_->nodes.end() ? 0 : found->second.parent;
}

std::optional<sys::PropertyValue> SimUsbWorld::devNodeProperty(sys::DevNode node,
                                                               sys::DevNodeProperty property) {
    std::lock_guard guard(state_->mutex);
    auto found = state_->nodes.find(node);
    if (found == state_->nodes.end()) return std::nullopt;
    if (property == sys::DevNodeProperty::DeviceDescription)
        return sys::PropertyValue{sys::kRegSz, utf16Bytes(found->second.description, true)};
    // The root node has an empty driver key, which is reported as a missing property and not as an
    // empty text.
    if (property != sys::DevNodeProperty::Driver || found->second.driverKey.empty())
        return std::nullopt;
    // Widening character by character is enough because driver keys are plain ASCII.
    std::u16string key(found->second.driverKey.begin(), found->second.driverKey.end());
    return sys::PropertyValue{sys::kRegSz, utf16Bytes(key, true)};
}

std::uint64_t SimUsbWorld::registerInterfaceNotification(const sys::Guid& interfaceClass,
                                                         sys::IDeviceChangeSink* sink) {
    // 0 means that nothing was registered; real ids start at 1. Devices already present are not
    // announced to a new sink, which sees only events flushed later.
    if (!sink) return 0;
    std::lock_guard sinks(state_->sinkMutex);
    std::uint64_t id = state_->nextRegistration++;
    state_->registrations[id] = {false, interfaceClass, 0, sink};
    return id;
}

namespace {

// An open handle. It holds only the world and a device id, so each call looks the device up again
// and fails cleanly after it has left; the world must outlive the handle.
class SimDeviceHandle final : public sys::IDeviceHandle {
  public:
    SimDeviceHandle(SimUsbWorld& world, std::uint64_t deviceId)
        : world_(world), deviceId_(deviceId) {}
    std::uint64_t deviceId() const { return deviceId_; }

    std::uint32_t control(std::uint32_t code, std::span<const std::uint8_t> input,
                          std::vector<std::uint8_t>& output, std::size_t capacity) override {
        // A copy of its own, since deviceControl() clears the output before it reads the input,
        // and a caller may use one buffer for both.
        std::vector<std::uint8_t> in(input.begin(), input.end());
        return world_.deviceControl(deviceId_, code, in, output, capacity);
    }
    bool getFeature(std::span<std::uint8_t> report) override {
        std::uint32_t error = sys::kErrorSuccess;
        const bool done =
            world_.deviceFeature(deviceId_, false, report.data(), report.size(), error);
        lastError_ = error;
        return done;
    }
    bool setFeature(std::span<const std::uint8_t> report) override {
        // deviceFeature() takes one writable buffer for both directions, so the caller's constant
        // report is copied first.
        std::vector<std::uint8_t> copy(report.begin(), report.end());
        std::uint32_t error = sys::kErrorSuccess;
        const bool done = world_.deviceFeature(deviceId_, true, copy.data(), copy.size(), error);
        lastError_ = error;
        return done;
    }
    std::uint32_t lastFeatureError() const override { return lastError_.load(); }

  private:
    SimUsbWorld& world_;
    std::uint64_t deviceId_;
    // Atomic because it can be read from another thread while a feature call is storing its
    // result.
    std::atomic<std::uint32_t> lastError_{sys::kErrorSuccess};
};

}  // namespace

std::uint64_t SimUsbWorld::registerHandleNotification(sys::IDeviceHandle& handle,
                                                      sys::IDeviceChangeSink* sink) {
    // Handles of another implementation are refused, and so are those of controllers and root
    // hubs, which have id 0 and never leave. The registration belongs to one enumeration: after a
    // replug the device has a new id and needs a new one.
    auto* simHandle = dynamic_cast<SimDeviceHandle*>(&handle);
    if (!sink || !simHandle || simHandle->deviceId() == 0) return 0;
    std::lock_guard sinks(state_->sinkMutex);
    std::uint64_t id = state_->nextRegistration++;
    state_->registrations[id] = {true, {}, simHandle->deviceId(), sink};
    return id;
}

void SimUsbWorld::unregisterNotification(std::uint64_t registration) {
    // Waits for a flush in progress, so once this returns the sink gets no further posts and may
    // be destroyed.
    std::lock_guard sinks(state_->sinkMutex);
    state_->registrations.erase(registration);
}

std::unique_ptr<sys::IDeviceHandle> SimUsbWorld::open(const std::string& path) {
    std::lock_guard guard(state_->mutex);
    State& s = *state_;
    // Most paths are found here, whatever their case. Controllers and root hubs yield a handle
    // with id 0, on which device requests are refused.
    if (auto found = s.interfaces.find(path); found != s.interfaces.end())
        return std::make_unique<SimDeviceHandle>(*this, found->second.deviceId);
    if (s.hubByPath(path)) return std::make_unique<SimDeviceHandle>(*this, 0);
    // Controllers can also be opened by number, "\\.\HCD0" being the first; only the caller's
    // spelling has to be upper-cased, as the pattern already is.
    for (std::size_t i = 0; i < s.controllers.size(); ++i)
        if (upperText(path) == format("\\\\.\\HCD%zu", i))
            return std::make_unique<SimDeviceHandle>(*this, 0);
    return nullptr;
}

std::optional<std::string> SimUsbWorld::hcdDriverKeyName(const std::string& controllerPath) {
    std::lock_guard guard(state_->mutex);
    for (std::size_t i = 0; i < state_->controllers.size(); ++i) {
        const auto& c = state_->controllers[i];
        // Accepts the interface path as well as the numbered name, the same two forms that open()
        // takes.
        if (upperText(controllerPath) == upperText(c.path) ||
            upperText(controllerPath) == format("\\\\.\\HCD%zu", i))
            return c.driverKey;
    }
    return std::nullopt;
}

std::optional<std::string> SimUsbWorld::rootHubName(const std::string& controllerPath) {
    std::lock_guard guard(state_->mutex);
    for (std::size_t i = 0; i < state_->controllers.size(); ++i) {
        const auto& c = state_->controllers[i];
        if (upperText(controllerPath) == upperText(c.path) ||
            upperText(controllerPath) == format("\\\\.\\HCD%zu", i))
            return c.root->name;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> SimUsbWorld::hubPortCount(const std::string& hubPath) {
    std::lock_guard guard(state_->mutex);
    State::Hub* hub = state_->hubByPath(hubPath);
    if (!hub) return std::nullopt;
    return hub->ports;
}

std::optional<sys::UsbConnectionInfo> SimUsbWorld::connectionInformation(const std::string& hubPath,
                                                                         std::uint32_t port,
                                                                         bool extended) {
    std::lock_guard guard(state_->mutex);
    State::Hub* hub = state_->hubByPath(hubPath);
    // A missing result means that the query itself failed: unknown hub, port out of range, or the
    // extended form on a system set not to support it.
    if (!hub || port < 1 || port > hub->ports || (extended && !state_->extendedInfo))
        return std::nullopt;
    sys::UsbConnectionInfo info;
    auto found = hub->attached.find(port);
    // An empty port is a valid answer, with the info left at its defaults.
    if (found == hub->attached.end()) return info;
    const State::Attached& d = *found->second;
    info.connectionStatus = sys::kDeviceConnected;
    info.deviceIsHub = d.hub != nullptr;
    info.deviceDescriptor = DeviceDescriptorOf(d.face);
    info.currentConfigurationValue = 1;
    info.speed = extended ? 2 : 1;
    return info;
}

std::optional<std::string> SimUsbWorld::connectionName(const std::string& hubPath,
                                                       std::uint32_t port) {
    std::lock_guard guard(state_->mutex);
    State::Attached* d = state_->onPort(hubPath, port);
    // Only an external hub has a name here. It comes without the "\\?\" prefix, which the caller
    // must add before using it as a hub path.
    if (!d || !d->hub) return std::nullopt;
    return d->hub->name;
}

std::optional<std::string> SimUsbWorld::connectionDriverKeyName(const std::string& hubPath,
                                                                std::uint32_t port) {
    std::lock_guard guard(state_->mutex);
    State::Attached* d = state_->onPort(hubPath, port);
    if (!d) return std::nullopt;
    // The same key is the Driver property of the device's node, which lets a caller match a port
    // with a node in the tree.
    return state_->nodes[d->node].driverKey;
}

std::optional<std::vector<std::uint8_t>> SimUsbWorld::descriptorFromConnection(
    const std::string& hubPath, std::uint32_t port, std::uint16_t value, std::uint16_t index,
    std::uint16_t length) {
    std::lock_guard guard(state_->mutex);
    State::Attached* d = state_->onPort(hubPath, port);
    if (!d) return std::nullopt;
    std::vector<std::uint8_t> result;
    // The high byte is the type and the low byte the number: 0x0302 asks for string 2, the product
    // text.
    std::uint8_t type = static_cast<std::uint8_t>(value >> 8);
    std::uint8_t number = static_cast<std::uint8_t>(value & 0xFF);
    // Answers set by a test come before the real descriptors, but they are still cut to the
    // requested length below.
    if (auto fault = d->descriptorAnswers.find(value); fault != d->descriptorAnswers.end()) {
        if (!fault->second) return std::nullopt;
        result = *fault->second;
    } else if (type == 1) {
        auto descriptor = DeviceDescriptorOf(d->face);
        result.assign(descriptor.begin(), descriptor.end());
    } else if (type == 2 && number == 0) {
        result = ConfigurationDescriptorOf(d->face);
    } else if (type == 3 && number == 0) {
        // String 0 is the list of languages, with US English (0x0409) as its single entry; texts
        // are given out for that language only.
        result = {4, 3, 0x09, 0x04};
    } else if (type == 3 && index == 0x0409) {
        std::optional<std::u16string> text = stringOf(d->face, number);
        if (!text) return std::nullopt;
        result = {0, 3};
        std::vector<std::uint8_t> bytes = utf16Bytes(*text, false);
        result.insert(result.end(), bytes.begin(), bytes.end());
        // The length is filled in once the text is known: "RAM" takes 2 + 3 * 2 = 8 bytes. It has
        // to fit one byte, hence the limit.
        result[0] = static_cast<std::uint8_t>(std::min<std::size_t>(result.size(), 255));
    } else {
        return std::nullopt;
    }
    // Cutting is normal use: a host reads the first 9 bytes of the configuration, finds the total
    // length there and asks again for all of it.
    if (result.size() > length) result.resize(length);
    return result;
}

bool SimUsbWorld::cyclePort(const std::string& hubPath, std::uint32_t port) {
    {
        std::lock_guard guard(state_->mutex);
        State::Hub* hub = state_->hubByPath(hubPath);
        if (!hub || !hub->attached.count(port)) return false;
        // This is how a phone told to leave run-time mode gets to download mode, as the switch
        // waits for a re-enumeration.
        state_->reenumerate(*hub, port);
    }
    flush();
    return true;
}

std::uint32_t SimUsbWorld::deviceControl(std::uint64_t deviceId, std::uint32_t code,
                                         const std::vector<std::uint8_t>& input,
                                         std::vector<std::uint8_t>& output, std::size_t capacity) {
    std::uint32_t result = sys::kErrorSuccess;
    if (code == kDfuDownloadRequest) {
        // A slow phone answers late, holding no one else up meanwhile.
        std::uint32_t delay = 0;
        {
            // Only the delay is read under the lock. The device is looked up afresh after the
            // sleep, because it may have been unplugged in the meantime.
            std::lock_guard guard(state_->mutex);
            const auto found = state_->devices.find(deviceId);
            if (found != state_->devices.end() && found->second->phone)
                delay = found->second->phone->setup.dfuFaults.downloadDelay;
        }
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    {
        std::lock_guard guard(state_->mutex);
        State& s = *state_;
        output.clear();
        // Id 0 belongs to controllers and root hubs, which take no DFU requests.
        if (deviceId == 0) return sys::kErrorInvalidFunction;
        auto found = s.devices.find(deviceId);
        if (found == s.devices.end()) return sys::kErrorDeviceNotConnected;
        State::Attached& d = *found->second;
        bool hasDfu = false;
        // Goes by the face shown now: a run-time face without the DFU interface refuses the
        // request even though the phone behind it could answer.
        for (const auto& in : d.face.interfaces) hasDfu = hasDfu || in.dfu;
        if (!d.phone || !hasDfu) return sys::kErrorInvalidFunction;
        bool reenumerate = false;
        // The result is kept before the device goes away: a reset reports success to its caller,
        // and the next request on the same handle finds the id gone.
        result = d.phone->dfuRequest(code, input, output, capacity, reenumerate);
        if (reenumerate) {
            std::uint32_t port = 0;
            if (State::Hub* hub = s.hubOf(d, port)) s.reenumerate(*hub, port);
        }
    }
    flush();
    return result;
}

void SimUsbWorld::setFeatureHook(std::function<void()> hook) {
    std::lock_guard guard(state_->mutex);
    state_->featureHook = std::move(hook);
}

bool SimUsbWorld::deviceFeature(std::uint64_t deviceId, bool set, std::uint8_t* report,
                                std::size_t size, std::uint32_t& error) {
    // Stays in force for each early refusal below: a device that has left and one without a phone
    // or a HID interface look the same to the caller.
    error = sys::kErrorDeviceNotConnected;
    std::function<void()> hook;
    {
        std::lock_guard guard(state_->mutex);
        // Copied and then called without the lock, so the hook may use the world, even to unplug
        // the device. That is why the lookup comes after it.
        hook = state_->featureHook;
    }
    if (hook) hook();
    std::lock_guard guard(state_->mutex);
    auto found = state_->devices.find(deviceId);
    if (found == state_->devices.end()) return false;
    State::Attached& d = *found->second;
    bool hasHid = false;
    for (const auto& in : d.face.interfaces) hasHid = hasHid || in.hid;
    if (!d.phone || !hasHid) return false;
    SimPhone& phone = *d.phone;
    // Compared with the state afterwards to tell whether this very report was the switch command;
    // a repeated command must not schedule a second replug.
    const bool wasPending = phone.pendingDownload;
    if (!phone.featureReport(set, std::span<std::uint8_t>(report, size))) {
        error = phone.setup.featureRefusal;
        return false;
    }
    error = sys::kErrorSuccess;
    if (!wasPending && phone.pendingDownload && phone.setup.replugWhenAsked &&
        !phone.replugScheduled) {
        phone.replugScheduled = true;
        // Takes the schedule's mutex while the world's is held. runSchedule() never holds the two
        // together, so the threads cannot block each other.
        scheduleReplug(d.id);
    }
    return true;
}

void SimUsbWorld::onBroadcast(std::uint32_t message, std::uint64_t, std::int64_t) {
    if (message != 0xC403) return;  // the maker's message to leave run-time mode
    {
        // The maker's software takes every product-67 speakerphone out of run-time mode.
        std::lock_guard guard(state_->mutex);
        State& s = *state_;
        // Collected first and re-enumerated afterwards, because reenumerate() erases from and
        // inserts into the device map that this loop walks.
        std::vector<std::pair<State::Hub*, std::uint32_t>> leaving;
        for (auto& [id, device] : s.devices)
            if (device->phone && !device->phone->downloadMode &&
                device->phone->setup.product == 67) {
                std::uint32_t port = 0;
                if (State::Hub* hub = s.hubOf(*device, port)) leaving.emplace_back(hub, port);
                // Set before the re-enumeration, where reappear() turns it into download mode.
                device->phone->pendingDownload = true;
            }
        for (auto [hub, port] : leaving) s.reenumerate(*hub, port);
    }
    flush();
}

void SimUsbWorld::scheduleReplug(std::uint64_t deviceId) {
    std::lock_guard guard(schedule_->mutex);
    // Each entry adds the same delay to the present time, so appending keeps the list in order of
    // time and the front is the next one due.
    schedule_->due.push_back({platform::Clock::current().now() + kReplugDelay, deviceId});
    // The thread starts with the first replug, and testing for it under the mutex keeps a second
    // one from being started.
    if (!schedule_->thread.joinable()) schedule_->thread = std::thread([this] { runSchedule(); });
    schedule_->changed.notify_all();
}

void SimUsbWorld::runSchedule() {
    std::unique_lock lock(schedule_->mutex);
    for (;;) {
        if (schedule_->stopping) return;
        if (schedule_->due.empty()) {
            // Needs no condition of its own, since the loop tests stopping and the list again
            // after any wake-up.
            schedule_->changed.wait(lock);
            continue;
        }
        // Copied out, because the wait gives up the lock and a new entry may then move the
        // vector's storage.
        auto [when, deviceId] = schedule_->due.front();
        platform::Clock::current().waitUntil(lock, schedule_->changed, when,
                                             [this] { return schedule_->stopping; });
        if (schedule_->stopping) return;
        // After an early wake-up the loop starts over with the same front entry, which is still in
        // the list.
        if (platform::Clock::current().now() < when) continue;
        // Still the entry copied above: others only append, and this thread alone erases. Removing
        // it before unlocking makes each replug happen once.
        schedule_->due.erase(schedule_->due.begin());
        // Released before the world's lock is taken, as scheduleReplug() takes the two in the
        // opposite order.
        lock.unlock();
        {
            std::lock_guard guard(state_->mutex);
            State& s = *state_;
            // A device that was unplugged or cycled meanwhile is no longer known by this id, and
            // its entry then comes to nothing.
            auto found = s.devices.find(deviceId);
            std::uint32_t port = 0;
            State::Hub* hub = found == s.devices.end() ? nullptr : s.hubOf(*found->second, port);
            // Only a device still waiting in run-time mode (nobody cycled its port).
            if (hub && found->second->phone && found->second->phone->pendingDownload)
                s.reenumerate(*hub, port);
        }
        // Called with neither lock held, since flush() takes sinkMutex first and then the world's.
        flush();
        lock.lock();
    }
}

SimAudio& SimUsbWorld::audio() {
    // Hands out the audio model itself without taking the world's lock; the reference is good for
    // as long as the world exists.
    return state_->audio;
}

}  // namespace sim::usb
