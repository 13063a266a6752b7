#include <gtest/gtest.h>

#include <mutex>

#include "sim/usb/SimUsbWorld.h"
#include "usblib/pnp/ClassId.h"
#include "usblib/pnp/DevicePath.h"
#include "usblib/system/WindowsVersion.h"
#include "usblib/usb/CUsbTree.h"
#include "usblib/usb/UsbDescriptors.h"

namespace usb {
namespace {

using sim::usb::PortAddress;
using sim::usb::SimUsbWorld;
using sim::usb::SimSpeakerphone;

const std::string kRoot = "HCD_#0000.Root_#0001";

// A tree whose owner notes the locations found on ports.
class Tree final : public CUsbTree {
  public:
    explicit Tree(sys::IUsbHost& host) : CUsbTree(host) {}
    ~Tree() override { StopTreeMonitors(); }
    void DeviceFoundOnPort(const std::string& location) override {
        std::lock_guard guard(mutex_);
        found_.push_back(location);
    }
    std::vector<std::string> found() {
        std::lock_guard guard(mutex_);
        return found_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> found_;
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

}  // namespace
}  // namespace usb
