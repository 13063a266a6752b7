#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock/Clock.h"
#include "sim/usb/SimUsbWorld.h"
#include "usblib/pnp/CDeviceClass.h"
#include "usblib/pnp/ClassId.h"
#include "usblib/pnp/DevicePath.h"
#include "usblib/system/WindowsVersion.h"
#include "usblib/usb/CUsbTree.h"
#include "usblib/usb/UsbDescriptors.h"

namespace usb {
namespace {

using sim::usb::PortAddress;
using sim::usb::SimSpeakerphone;
using sim::usb::SimUsbWorld;

const std::string kRoot = "HCD_#0000.Root_#0001";

// A tree whose owner notes the locations found on ports ("*" marks the arriving one).
class Tree final : public CUsbTree {
  public:
    explicit Tree(sys::IUsbHost& host) : CUsbTree(host) { Start(); }
    ~Tree() override { StopTreeMonitors(); }
    void DeviceFoundOnPort(const std::string& location, bool arriving) override {
        std::lock_guard guard(mutex_);
        found_.push_back(location);
        marked_.push_back(arriving ? "*" + location : location);
    }
    std::vector<std::string> found() {
        std::lock_guard guard(mutex_);
        return found_;
    }
    std::vector<std::string> marked() {
        std::lock_guard guard(mutex_);
        return marked_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> found_;
    std::vector<std::string> marked_;
};

// The speakerphone's HID side as the library's central class sees it: every
// arrival resolves its name through the tree, and the outcome is noted.
class ResolvingClass final : public pnp::CDeviceClass {
  public:
    ResolvingClass(sys::IUsbHost& host, CUsbTree& tree) : CDeviceClass(host), tree_(tree) {}
    ~ResolvingClass() override { StopMonitor(); }
    void OnDeviceAdded(std::string& name, const std::string& path) override {
        bool resolved = tree_.ResolveName(path, name);
        std::lock_guard guard(mutex_);
        events_.push_back((resolved ? "+" : "?") + name);
    }
    void OnDeviceRemoved(const std::string& name, const std::string&) override {
        std::lock_guard guard(mutex_);
        events_.push_back("-" + name);
    }
    std::vector<std::string> events() {
        std::lock_guard guard(mutex_);
        return events_;
    }

  private:
    CUsbTree& tree_;
    std::mutex mutex_;
    std::vector<std::string> events_;
};

std::string interfacePath(SimUsbWorld& world, std::string_view classText, std::string_view part) {
    for (const std::string& path : world.presentInterfaces(pnp::ClassIdFromText(classText)))
        if (pnp::ContainsNoCase(path, part)) return path;
    return {};
}

class UsbTreeTest : public ::testing::Test {
  protected:
    UsbTreeTest() {
        world.addHostController(4);
        world.plugHub({0, {3}}, 4);
        world.plugSpeakerphone({0, {3, 2}}, SimSpeakerphone{});
    }
    SimUsbWorld world;
};

TEST_F(UsbTreeTest, LocationNamesOfNestedHubs) {
    world.plugHub({0, {3, 4}}, 4);
    world.plugDevice({0, {3, 4, 1}}, {.vendor = 0x046D, .product = 0xC52B, .interfaces = {{}}});
    Tree tree(world);
    tree.Rebuild();
    std::vector<std::string> locations;
    for (const UsbNodeRecord& r : tree.Snapshot()) locations.push_back(r.locationName);
    EXPECT_EQ(locations,
              (std::vector<std::string>{
                  "HCD_#0000", kRoot, kRoot + ".PORT_#0003", kRoot + ".PORT_#0003.Port_#0002",
                  kRoot + ".PORT_#0003.PORT_#0004", kRoot + ".PORT_#0003.PORT_#0004.Port_#0001"}));

    UsbNodeRecord phone;
    ASSERT_TRUE(tree.FindByLocation(kRoot + ".PORT_#0003.Port_#0002", phone));
    EXPECT_EQ(phone.type, UsbNodeType::Device);
    EXPECT_EQ(phone.port, 2u);
    EXPECT_EQ(phone.idVendor(), 0x7A3C);
    EXPECT_EQ(phone.idProduct(), 0x0003);
    EXPECT_EQ(phone.path, pnp::UpperPath(phone.path));
    EXPECT_EQ(phone.description, u"USB Composite Device");
    platform::UString text;
    EXPECT_TRUE(tree.GetString(phone, UsbStringKind::Product, 0, 0x0409, text));
    EXPECT_EQ(text, u"Talvo 60");
    EXPECT_TRUE(tree.GetString(phone, UsbStringKind::Interface, 0, 0x0409, text));
    EXPECT_EQ(text, u"Talvo Audio");
    text.clear();
    EXPECT_TRUE(tree.GetString(phone, UsbStringKind::SerialNumber, 0, 0x0409, text));  // index 0
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(tree.GetString(phone, UsbStringKind::Interface, 9, 0x0409, text));
    EXPECT_FALSE(tree.FindByLocation("hcd_#0000", phone));  // exact match
}

TEST_F(UsbTreeTest, FindByPathThroughTheGrandparent) {
    Tree tree(world);
    tree.Rebuild();
    std::string hid = interfacePath(world, pnp::kHidClassIdText, "vid_7a3c");
    ASSERT_FALSE(hid.empty());
    UsbNodeRecord record;
    ASSERT_TRUE(tree.FindByPath(hid, record));
    EXPECT_EQ(record.locationName, kRoot + ".PORT_#0003.Port_#0002");

    std::string name = "0x00000003";
    EXPECT_TRUE(tree.ResolveName(pnp::UpperPath(hid), name));
    EXPECT_EQ(name, record.locationName);
    name = "KEEP.ME";
    EXPECT_TRUE(tree.ResolveName("\\\\?\\HID#NOWHERE", name));
    EXPECT_EQ(name, "KEEP.ME");
    name = "0x1";
    EXPECT_FALSE(tree.ResolveName("\\\\?\\HID#NOWHERE", name));

    std::uint16_t version = 77;
    EXPECT_TRUE(tree.GetDeviceVersion(hid, version));
    EXPECT_EQ(version, 106);
    EXPECT_FALSE(tree.GetDeviceVersion("\\\\?\\HID#NOWHERE", version));
    EXPECT_EQ(version, 0);
}

TEST(UsbDescriptors, DecimalVersionReadings) {
    struct Case {
        std::uint16_t bcd, version;
    } cases[] = {{0x0100, 100}, {0x0099, 99}, {0x00A0, 0}, {0x001A, 1},
                 {0x0106, 106}, {0x0019, 19}, {0x0000, 0}};
    for (const Case& c : cases) EXPECT_EQ(DecimalVersion(c.bcd), c.version) << c.bcd;
}

TEST(UsbDescriptors, PropertyTextByRegistryType) {
    using V = sys::PropertyValue;
    EXPECT_EQ(PropertyText(V{sys::kRegSz, {'A', 0, 'b', 0, 0, 0}}), u"Ab");
    EXPECT_EQ(PropertyText(V{sys::kRegMultiSz, {'x', 0, 0, 0, 'y', 0}}), u"x");
    EXPECT_EQ(PropertyText(V{sys::kRegBinary, {0x0A, 0xF1}}), u"0AF1");
    EXPECT_EQ(PropertyText(V{sys::kRegDword, {0x78, 0x56, 0x34, 0x12}}), u"0x12345678");
    EXPECT_FALSE(PropertyText(V{sys::kRegDwordBigEndian, {0, 0, 0, 1}}));
    EXPECT_FALSE(PropertyText(V{11, {1}}));
}

TEST(UsbDescriptors, SplitAndDfuFunctional) {
    const std::vector<std::uint8_t> bytes = {
        9, 2,    27,   0,    1, 1,    0,    0x80, 50,  // configuration
        9, 4,    0,    0,    0, 0xFE, 1,    2,    5,   // DFU interface
        7, 0x21, 0x0B, 0xFF, 0, 0x00, 0x02,            // 7-byte functional descriptor
        2, 0,    9,    9};                             // zero type ends the list
    auto descriptors = SplitDescriptors(bytes);
    ASSERT_EQ(descriptors.size(), 3u);
    auto functional = FindDfuFunctional(descriptors);
    ASSERT_TRUE(functional);
    EXPECT_EQ(*functional,
              (std::array<std::uint8_t, 9>{9, 0x21, 0x0B, 0xFF, 0, 0x00, 0x02, 0x00, 0x01}));
    // A class-0x21 descriptor after a non-DFU interface (a HID descriptor) is not it.
    EXPECT_FALSE(FindDfuFunctional(SplitDescriptors(
        std::vector<std::uint8_t>{9, 4, 0, 0, 0, 3, 0, 0, 0, 9, 0x21, 1, 1, 0, 1, 0x22, 0x40, 0})));
    EXPECT_EQ(SplitDescriptors(std::vector<std::uint8_t>{9, 2, 0}).size(),
              0u);  // runs past the end
    // A length of 1 ends the list, as the kernel stops there: what follows is not read
    // as descriptors, a DFU functional descriptor among them.
    const std::vector<std::uint8_t> stray = {
        9, 4,    0,    0,    0, 0xFE, 1,    2,    5,  // DFU interface
        1,                                            // a stray byte
        9, 0x21, 0x0B, 0xFF, 0, 0x00, 0x02, 0x10, 0x01};
    EXPECT_EQ(SplitDescriptors(stray).size(), 1u);
    EXPECT_FALSE(FindDfuFunctional(SplitDescriptors(stray)));
}

TEST_F(UsbTreeTest, ArrivalsPlaceDevicesAndReportMakersDevicesOnly) {
    Tree tree(world);
    tree.Rebuild();
    world.plugDevice({0, {3, 1}}, {.vendor = 0x046D, .product = 0xC52B, .interfaces = {{}}});
    ASSERT_TRUE(world.waitIdle());
    UsbNodeRecord record;
    EXPECT_TRUE(tree.FindByLocation(kRoot + ".PORT_#0003.Port_#0001", record));
    EXPECT_TRUE(tree.found().empty());

    world.plugSpeakerphone({0, {1}}, SimSpeakerphone{.product = 4});
    ASSERT_TRUE(world.waitIdle());
    EXPECT_EQ(tree.found(), std::vector<std::string>{kRoot + ".Port_#0001"});
    ASSERT_TRUE(tree.FindByLocation(kRoot + ".Port_#0001", record));
    platform::UString text;
    EXPECT_TRUE(tree.GetString(record, UsbStringKind::Product, 0, 0x0409, text));
    EXPECT_EQ(text, u"Talvo 60");
    // The other ports of the hub keep what was read of them.
    ASSERT_TRUE(tree.FindByLocation(kRoot + ".PORT_#0003.Port_#0002", record));
    EXPECT_FALSE(record.strings.empty());
    EXPECT_EQ(tree.Snapshot().size(), 6u);
}

TEST_F(UsbTreeTest, DownloadModeKeepsTheLocationAndIsReported) {
    Tree tree(world);
    tree.Rebuild();
    world.withSpeakerphone({0, {3, 2}},
                           [](SimSpeakerphone& s) { s.downloadInterfaceText = u"RAM"; });
    // The switch command, then the port's power cycle.
    auto hid = world.open(interfacePath(world, pnp::kHidClassIdText, "vid_7a3c"));
    ASSERT_TRUE(hid);
    std::uint8_t report[5] = {2, 0xFD, 0, 0, 0};
    ASSERT_TRUE(hid->setFeature(report));
    UsbNodeRecord phone;
    ASSERT_TRUE(tree.FindByLocation(kRoot + ".PORT_#0003.Port_#0002", phone));
    ASSERT_TRUE(tree.CyclePort(phone));
    ASSERT_TRUE(world.waitIdle());
    EXPECT_TRUE(world.inDownloadMode({0, {3, 2}}));
    EXPECT_EQ(tree.found(), std::vector<std::string>{kRoot + ".PORT_#0003.Port_#0002"});
    ASSERT_TRUE(tree.FindByLocation(kRoot + ".PORT_#0003.Port_#0002", phone));
    EXPECT_EQ(phone.idProduct(), 0xFFFE);
    ASSERT_TRUE(phone.dfuFunctional);
    EXPECT_EQ((*phone.dfuFunctional)[2], 0x05);
    platform::UString text;
    EXPECT_TRUE(tree.GetString(phone, UsbStringKind::Interface, 0, 0x0409, text));
    EXPECT_EQ(text, u"RAM");
    EXPECT_FALSE(hid->setFeature(report));  // the run-time interface is gone
}

TEST_F(UsbTreeTest, RemovalDropsTheSubtree) {
    world.plugHub({0, {3, 4}}, 4);
    world.plugSpeakerphone({0, {3, 4, 1}}, SimSpeakerphone{});
    Tree tree(world);
    tree.Rebuild();
    ASSERT_EQ(tree.Snapshot().size(), 6u);
    world.unplug({0, {3, 2}});
    ASSERT_TRUE(world.waitIdle());
    EXPECT_EQ(tree.Snapshot().size(), 5u);
    world.unplug({0, {3}});
    ASSERT_TRUE(world.waitIdle());
    EXPECT_EQ(tree.Snapshot().size(), 2u);  // the controller and its root hub
    UsbNodeRecord record;
    EXPECT_FALSE(tree.FindByLocation(kRoot + ".PORT_#0003.PORT_#0004.Port_#0001", record));
}

TEST_F(UsbTreeTest, SecondControllerAndLegacyHubDriver) {
    world.addHostController(2);
    world.plugSpeakerphone({1, {2}}, SimSpeakerphone{});
    world.setExtendedConnectionInfo(false);
    Tree tree(world);
    tree.Rebuild();
    UsbNodeRecord record;
    // Controller 1 takes the next two driver-key numbers after controller 0's
    // devices and hubs were counted.
    bool found = false;
    for (const UsbNodeRecord& r : tree.Snapshot())
        if (r.type == UsbNodeType::Device && r.parentPath != "" && r.port == 2 &&
            r.locationName.rfind("HCD_#0000", 0) != 0) {
            found = tree.FindByLocation(r.locationName, record);
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(record.speed, 1);  // from the older request
}

TEST_F(UsbTreeTest, WindowsTwoThousandNamesDoNotDoubleControllers) {
    sys::ScopedOsProfile profile(sys::OsProfile::Windows2000);
    Tree tree(world);
    tree.Rebuild();
    int controllers = 0;
    for (const UsbNodeRecord& r : tree.Snapshot())
        controllers += r.type == UsbNodeType::HostController;
    EXPECT_EQ(controllers, 1);
}

TEST_F(UsbTreeTest, EveryInterfaceArrivalResolvesItsLocation) {
    // The tree's own class and an interface's class hear a plug on different threads,
    // so the interface's arrival usually comes first; the tree places the device on
    // the spot. A DFU interface is the device itself: the hub above it, known already,
    // is not where it is.
    struct Case {
        std::string_view classText;
        SimSpeakerphone phone;
        std::size_t presentAtStart;
    } cases[] = {{pnp::kHidClassIdText, SimSpeakerphone{}, 1},
                 {pnp::kDfuClassIdText, SimSpeakerphone{.downloadMode = true}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classText);
        world.unplug({0, {3, 2}});  // the run-time phone, present at the start of each case
        ASSERT_TRUE(world.plugSpeakerphone({0, {3, 2}}, SimSpeakerphone{}));
        ASSERT_TRUE(world.waitIdle());
        Tree tree(world);
        tree.Rebuild();
        ResolvingClass resolving(world, tree);
        resolving.Enumerate(c.classText, 0x7A3C, 0);
        world.unplug({0, {3, 2}});
        ASSERT_TRUE(world.waitIdle());
        const sys::Guid usbDevices = pnp::ClassIdFromText(kUsbDeviceClassIdText);
        std::vector<std::string> expected;
        for (std::uint32_t plug = 0; plug < 50; ++plug) {
            const std::uint32_t port = plug % 4 + 1;
            // Every other plug, the tree's class hears of it only after the other class.
            const bool treeLast = plug % 2 == 0;
            world.holdBroadcasts(usbDevices, treeLast);
            ASSERT_TRUE(world.plugSpeakerphone({0, {3, port}}, c.phone));
            ASSERT_TRUE(world.waitIdle());
            world.holdBroadcasts(usbDevices, false);
            ASSERT_TRUE(world.waitIdle());
            ASSERT_TRUE(world.unplug({0, {3, port}}));
            ASSERT_TRUE(world.waitIdle());
            const std::string location = kRoot + ".PORT_#0003.Port_#000" + std::to_string(port);
            expected.push_back("+" + location);
            expected.push_back("-" + location);
        }
        auto events = resolving.events();
        // The phone present at the start.
        events.erase(events.begin(), events.begin() + 2 * c.presentAtStart);
        EXPECT_EQ(events, expected);
    }
}

TEST_F(UsbTreeTest, RemovalReportsTheNameTheArrivalHad) {
    // Listed before the tree exists, the phone keeps its provisional name; once the
    // tree is built, its next arrival resolves it and its removal must say the same.
    Tree tree(world);
    ResolvingClass hid(world, tree);
    hid.Enumerate(pnp::kHidClassIdText, 0x7A3C, 0);
    tree.Rebuild();
    for (int round = 0; round < 2; ++round) {
        world.unplug({0, {3, 2}});
        ASSERT_TRUE(world.waitIdle());
        world.plugSpeakerphone({0, {3, 2}}, SimSpeakerphone{});
        ASSERT_TRUE(world.waitIdle());
    }
    world.unplug({0, {3, 2}});
    ASSERT_TRUE(world.waitIdle());
    const std::string location = kRoot + ".PORT_#0003.Port_#0002";
    EXPECT_EQ(hid.events(),
              (std::vector<std::string>{"?0x00000000", "-0x00000000", "+" + location,
                                        "-" + location, "+" + location, "-" + location}));
}

TEST_F(UsbTreeTest, ShortAndEmptyDescriptorsAreSkipped) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* what;
        std::uint16_t value;
        std::optional<Bytes> answer;
        bool productRead;  // the product string still comes through
    } cases[] = {
        {"empty language list", 0x0300, Bytes{}, false},
        {"one-byte language list", 0x0300, Bytes{4}, false},
        {"language list cut short", 0x0300, Bytes{4, 3, 0x09}, false},
        {"no language list", 0x0300, std::nullopt, false},
        {"empty configuration head", 0x0200, Bytes{}, true},
        {"configuration head of one byte", 0x0200, Bytes{9}, true},
        {"one-byte descriptor inside", 0x0200,
         Bytes{9, 2, 21, 0, 1, 1, 0, 0x80, 50, 1, 4, 9, 4, 0, 0, 0, 0xFE, 1, 2, 5, 1}, true},
        {"descriptors of length one to the end", 0x0200,
         Bytes{9, 2, 12, 0, 1, 1, 0, 0x80, 50, 1, 1, 1}, true},
        {"empty product string", 0x0302, Bytes{}, true},
        {"one-byte product string", 0x0302, Bytes{1}, true},
        {"product string longer than its bytes", 0x0302, Bytes{40, 3, 'T', 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.unplug({0, {3, 2}});
        world.plugSpeakerphone({0, {3, 2}}, SimSpeakerphone{});
        ASSERT_TRUE(world.setDescriptorAnswer({0, {3, 2}}, c.value, c.answer));
        Tree tree(world);
        tree.Rebuild();
        UsbNodeRecord phone;
        ASSERT_TRUE(tree.FindByLocation(kRoot + ".PORT_#0003.Port_#0002", phone));
        platform::UString text;
        EXPECT_EQ(tree.GetString(phone, UsbStringKind::Product, 0, 0x0409, text), c.productRead);
        tree.GetString(phone, UsbStringKind::Interface, 0, 0x0409, text);
        tree.GetString(phone, UsbStringKind::Configuration, 0, 0x0409, text);
        for (const auto& d : phone.descriptors) EXPECT_GE(d.size(), 2u);
    }
}

// Hands every request through to the world; a test host changes what it needs.
class ForwardingHost : public sys::IUsbHost {
  public:
    explicit ForwardingHost(SimUsbWorld& world) : world_(world) {}

    std::uint64_t registerInterfaceNotification(const sys::Guid& cls,
                                                sys::IDeviceChangeSink* sink) override {
        return world_.registerInterfaceNotification(cls, sink);
    }
    std::vector<std::string> presentInterfaces(const sys::Guid& c) override {
        return world_.presentInterfaces(c);
    }
    sys::DevNode interfaceDevNode(const std::string& p) override {
        return world_.interfaceDevNode(p);
    }
    sys::DevNode rootDevNode() override { return world_.rootDevNode(); }
    sys::DevNode childDevNode(sys::DevNode n) override { return world_.childDevNode(n); }
    sys::DevNode siblingDevNode(sys::DevNode n) override { return world_.siblingDevNode(n); }
    sys::DevNode parentDevNode(sys::DevNode n) override { return world_.parentDevNode(n); }
    std::optional<sys::PropertyValue> devNodeProperty(sys::DevNode n,
                                                      sys::DevNodeProperty p) override {
        return world_.devNodeProperty(n, p);
    }
    std::uint64_t registerHandleNotification(sys::IDeviceHandle& h,
                                             sys::IDeviceChangeSink* s) override {
        return world_.registerHandleNotification(h, s);
    }
    void unregisterNotification(std::uint64_t r) override { world_.unregisterNotification(r); }
    std::unique_ptr<sys::IDeviceHandle> open(const std::string& p) override {
        return world_.open(p);
    }
    std::optional<std::string> hcdDriverKeyName(const std::string& p) override {
        return world_.hcdDriverKeyName(p);
    }
    std::optional<std::string> rootHubName(const std::string& p) override {
        return world_.rootHubName(p);
    }
    std::optional<std::uint32_t> hubPortCount(const std::string& p) override {
        return world_.hubPortCount(p);
    }
    std::optional<sys::UsbConnectionInfo> connectionInformation(const std::string& h,
                                                                std::uint32_t port,
                                                                bool extended) override {
        return world_.connectionInformation(h, port, extended);
    }
    std::optional<std::string> connectionName(const std::string& h, std::uint32_t port) override {
        return world_.connectionName(h, port);
    }
    std::optional<std::string> connectionDriverKeyName(const std::string& h,
                                                       std::uint32_t port) override {
        return world_.connectionDriverKeyName(h, port);
    }
    std::optional<std::vector<std::uint8_t>> descriptorFromConnection(
        const std::string& h, std::uint32_t port, std::uint16_t value, std::uint16_t index,
        std::uint16_t length) override {
        return world_.descriptorFromConnection(h, port, value, index, length);
    }
    bool cyclePort(const std::string& h, std::uint32_t port) override {
        return world_.cyclePort(h, port);
    }

  protected:
    SimUsbWorld& world_;
};

// Hands the world's answers through and, for a class that registers, delivers one
// arrival of its own at once; the next registration waits until it was handled. A
// class that registers while its tree is still being made meets that event there.
class EagerHost final : public ForwardingHost {
  public:
    EagerHost(SimUsbWorld& world, std::string arrivingPath)
        : ForwardingHost(world), arrivingPath_(std::move(arrivingPath)) {}

    std::uint64_t registerInterfaceNotification(const sys::Guid& cls,
                                                sys::IDeviceChangeSink* sink) override {
        // Registrations the tree makes while handling an event (a rebuild lists a
        // class) are passed through: waiting there would wait for itself.
        if (std::this_thread::get_id() != maker_)
            return world_.registerInterfaceNotification(cls, sink);
        waitHandled();
        std::uint64_t id = world_.registerInterfaceNotification(cls, sink);
        {
            std::lock_guard guard(mutex_);
            ++pending_;
        }
        auto ticket = std::shared_ptr<void>(nullptr, [this](void*) {
            std::lock_guard guard(mutex_);
            --pending_;
            handled_.notify_all();
        });
        sink->post({sys::kDeviceArrival, sys::kHeaderDeviceInterface, arrivingPath_, ticket});
        return id;
    }
    void waitHandled() {
        std::unique_lock lock(mutex_);
        platform::Clock::current().waitFor(lock, handled_, std::chrono::seconds(10),
                                           [this] { return pending_ == 0; });
    }

  private:
    const std::string arrivingPath_;
    const std::thread::id maker_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable handled_;
    int pending_ = 0;
};

// The system's device tree with loops: every node without children shows the root
// as its child, so a walk that passes one comes round again.
class LoopingHost final : public ForwardingHost {
  public:
    using ForwardingHost::ForwardingHost;
    sys::DevNode childDevNode(sys::DevNode n) override {
        const sys::DevNode child = world_.childDevNode(n);
        return child != 0 ? child : world_.rootDevNode();
    }
};

TEST_F(UsbTreeTest, AWalkOverALoopingDeviceTreeEnds) {
    // The walk that looks for the phone's description passes the device on port 1
    // first and meets the loop there: it ends, and the rebuild returns.
    world.plugDevice({0, {3, 1}}, {.vendor = 0x046D, .product = 0xC52B, .interfaces = {{}}});
    ASSERT_TRUE(world.waitIdle());
    LoopingHost host(world);
    Tree tree(host);
    tree.Rebuild();
    UsbNodeRecord phone;
    EXPECT_TRUE(tree.FindByLocation(kRoot + ".PORT_#0003.Port_#0002", phone));
}

TEST_F(UsbTreeTest, AnArrivalAtStartMeetsAWholeTree) {
    // The phone's USB device interface is not placed yet when it arrives, so the
    // tree rebuilds itself, using all three of its classes.
    EagerHost host(world, interfacePath(world, kUsbDeviceClassIdText, "vid_7a3c"));
    Tree tree(host);
    host.waitHandled();
    UsbNodeRecord phone;
    EXPECT_TRUE(tree.FindByLocation(kRoot + ".PORT_#0003.Port_#0002", phone));
}

TEST_F(UsbTreeTest, BystandersAreReportedButOnlyTheArrivingDeviceArrives) {
    Tree tree(world);
    tree.Rebuild();
    world.plugSpeakerphone({0, {3, 4}}, SimSpeakerphone{.product = 4});
    ASSERT_TRUE(world.waitIdle());
    // The pass aimed at port 4 also places the phone on port 2 on its way.
    EXPECT_EQ(tree.marked(), (std::vector<std::string>{kRoot + ".PORT_#0003.Port_#0002",
                                                       "*" + kRoot + ".PORT_#0003.Port_#0004"}));
}

// Two phones plugged before the tree hears of either: the pass for the first places
// the second (on a lower port) as a bystander, and the second's own arrival, heard
// next, still reports it arriving (a device coming back that is never reported keeps its waiter
// waiting).
TEST_F(UsbTreeTest, ADevicePlacedBeforeItsOwnArrivalIsHeardStillArrives) {
    Tree tree(world);
    tree.Rebuild();
    const sys::Guid treeClass = pnp::ClassIdFromText(kUsbDeviceClassIdText);
    world.holdBroadcasts(treeClass, true);
    world.plugSpeakerphone({0, {3, 4}}, SimSpeakerphone{.product = 4});
    world.plugSpeakerphone({0, {3, 1}}, SimSpeakerphone{.product = 4});
    ASSERT_TRUE(world.waitIdle());
    world.holdBroadcasts(treeClass, false);
    ASSERT_TRUE(world.waitIdle());
    const std::string port1 = kRoot + ".PORT_#0003.Port_#0001";
    const std::string port2 = kRoot + ".PORT_#0003.Port_#0002";
    const std::string port4 = kRoot + ".PORT_#0003.Port_#0004";
    EXPECT_EQ(tree.marked(),
              (std::vector<std::string>{port1, port2, "*" + port4, "*" + port1}));
}

}  // namespace
}  // namespace usb
