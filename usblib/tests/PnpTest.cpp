/*
 * Checks the parsing of class ids and device paths with tables, then runs device classes against a
 * simulated USB world. A recording class writes each report down as a line with a sign, a name and
 * a path. The tests plug and unplug devices, wait until the world is idle so that queued events
 * have been delivered, and compare the lines. Enumerate reports what is present and also has to
 * come before later plugs are heard. Each derived class stops its monitor in its own destructor,
 * while its members still exist.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/usb/SimUsbWorld.h"
#include "usblib/pnp/CDeviceClass.h"
#include "usblib/pnp/ClassId.h"
#include "usblib/pnp/DevicePath.h"

namespace pnp {
namespace {

using sim::usb::PortAddress;
using sim::usb::SimSpeakerphone;
using sim::usb::SimUsbWorld;

// The usual text has 38 characters. Lengths of 37 and 39 can pass as well, so the cases without a
// brace, which are 37 and 38 long, fail for the brace and not for their length.
TEST(ClassId, TextForms) {
    const std::string usual = "{9711BE20-1EC5-11D4-A9DF-00C0F05B839D}";
    const sys::Guid id = ClassIdFromText(usual);
    // A null id here would equal the null id of every refused text and turn the table below upside
    // down.
    ASSERT_FALSE(id.isNull());
    EXPECT_EQ(ClassIdToText(id), usual);
    struct Case {
        std::string text;
        bool same;
    } cases[] = {
        {std::string(kDfuClassIdText), true},               // 37 characters
        {"{9711be20-1ec5-11d4-a9df-00c0f05b839d}", true},   // any case
        {"{9711BE20-1EC5-11D4-A9DF-00C0F05B839D}x", true},  // 39 characters
        {"{9711BE20-1EC5-11D4-A9DF00C0F05B839}", false},    // 36 characters
        {"{9711BE20-1EC5-11D4-A9DF-00C0F05B839G}", false},  // not hex
        {"{9711BE20-1EC5-11D4-A9DF-00C0F05B839D", false},   // no closing brace
        {"9711BE20-1EC5-11D4-A9DF-00C0F05B839D}x", false},  // no opening brace
        {"{9711BE20-1EC5-11D4+A9DF-00C0F05B839D}", false},  // dash missing
        {"", false},
    };
    for (const Case& c : cases) {
        sys::Guid parsed = ClassIdFromText(c.text);
        EXPECT_EQ(parsed == id, c.same) << c.text;
        if (!c.same) {
            // Being different is not enough: a refused text must leave no half-filled id.
            EXPECT_TRUE(parsed.isNull()) << c.text;
        }
    }
}

// The numbers are hexadecimal in either case of letters, and a path without a REV part gives
// revision 0. A vendor of 0 counts as no match.
TEST(DevicePath, ParseTable) {
    struct Case {
        std::string path;
        bool ok;
        std::uint16_t vendor, product, revision;
    } cases[] = {
        {"\\\\?\\HID#VID_7A3C&PID_0003&MI_03#7&1&0&0000#{4d1e55b2}", true, 0x7A3C, 3, 0},
        {"\\\\?\\usb#vid_7a3c&pid_fffe#5&1&0&2#{a5dcbf10}", true, 0x7A3C, 0xFFFE, 0},
        {"USB\\VID_0424&PID_2514&REV_0B30", true, 0x0424, 0x2514, 0x0B30},
        {"USB\\VID_0424&PID_2514&REV_0B30&MI_00", false, 0, 0, 0},  // not the whole text
        {"\\\\?\\HID#VID_0000&PID_0003#x", false, 0, 0, 0},         // vendor 0
        {"\\\\?\\PCI#VEN_8086&DEV_3A34#3&1", false, 0, 0, 0},
        {"\\\\?\\USB#VID_7A3C&PID_00", false, 0, 0, 0},
        {"\\\\?\\USB#VID_7G3C&PID_0003#", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto ids = ParseDevicePath(c.path);
        // Ends the test when the outcome is wrong, so the fields below are read only from a result
        // that exists.
        ASSERT_EQ(ids.has_value(), c.ok) << c.path;
        if (!ids) continue;
        EXPECT_EQ(ids->vendor, c.vendor) << c.path;
        EXPECT_EQ(ids->product, c.product) << c.path;
        EXPECT_EQ(ids->revision, c.revision) << c.path;
    }
}

// Records what a device class reports; a slow one stays inside each report long
// enough that two reports running at once could not miss each other.
class RecordingClass final : public CDeviceClass {
  public:
    explicit RecordingClass(sys::IUsbHost& host, bool slow = false)
        : CDeviceClass(host), slow_(slow) {}
    // Has to happen here and not in the base class: once this body ends, the list and the mutex
    // are destroyed, and a report still running would use them.
    ~RecordingClass() override { StopMonitor(); }

    // The name could be changed through the reference. It is recorded as it came, so the tests see
    // the names the base class gives out.
    void OnDeviceAdded(std::string& name, const std::string& path) override {
        record("+", name, path);
    }
    void OnDeviceRemoved(const std::string& name, const std::string& path) override {
        record("-", name, path);
    }

    std::vector<std::string> events() {
        std::lock_guard guard(mutex_);
        return events_;
    }
    int maxInside() const { return maxInside_; }

  private:
    // Counts the reports running at the same time: one after the other gives a maximum of 1, two
    // that overlap give 2.
    void record(const char* what, const std::string& name, const std::string& path) {
        int inside = ++inside_;
        maxInside_ = std::max(maxInside_.load(), inside);
        {
            // Held for the list alone. A lock around the whole report would itself force the
            // reports into a row and hide the overlap this class looks for.
            std::lock_guard guard(mutex_);
            // The sign takes 1 character and a name such as 0x00000000 takes 10, so the path
            // starts at position 12, where the tests cut the line.
            events_.push_back(what + name + " " + path);
        }
        // Widens the window only; nothing waits for anything here.
        if (slow_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Looks again after the pause, to catch a report that came in meanwhile.
        maxInside_ = std::max(maxInside_.load(), inside_.load());
        --inside_;
    }

    const bool slow_;
    std::mutex mutex_;
    std::vector<std::string> events_;
    std::atomic<int> inside_{0};
    std::atomic<int> maxInside_{0};
};

class DeviceClassTest : public ::testing::Test {
  protected:
    // Controller 0 gets four ports, with a four-port hub on port 3. The address {0, {3, 2}} is
    // therefore port 2 of that hub.
    DeviceClassTest() {
        world.addHostController(4);
        world.plugHub({0, {3}}, 4);
    }
    // A fixture member outlives the objects local to a test, so the device classes are gone before
    // the host they listen to.
    SimUsbWorld world;
};

TEST_F(DeviceClassTest, EnumerateNamesFilteredInterfacesAndUpperCasesPaths) {
    world.plugSpeakerphone({0, {3, 2}}, SimSpeakerphone{});
    sim::usb::SimDevice other{.vendor = 0x046D, .product = 0xC52B, .interfaces = {{.hid = true}}};
    world.plugDevice({0, {1}}, other);
    RecordingClass hid(world);
    // A vendor or product of 0 lets everything through: this call keeps one of the two devices by
    // its vendor, and the call with two zeros reports both.
    hid.Enumerate(kHidClassIdText, 0x7A3C, 0);
    auto events = hid.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].substr(0, 12), "+0x00000000 ");
    EXPECT_NE(events[0].find("\\\\?\\HID#VID_7A3C&PID_0003&MI_03#"), std::string::npos);
    EXPECT_EQ(hid.AddedCount(), 1);

    RecordingClass all(world);
    all.Enumerate(kHidClassIdText, 0, 0);
    EXPECT_EQ(all.events().size(), 2u);

    RecordingClass none(world);
    // An id that cannot be parsed becomes null, and nothing is listed for it.
    none.Enumerate("{4D1E55B2-F16F-11CF-88CB00111100003}", 0, 0);  // 36 characters
    EXPECT_TRUE(none.events().empty());
    EXPECT_TRUE(none.InterfaceClass().isNull());
}

// The names follow the paths. Port 2 gets number 0 and port 1 number 1; when port 2 comes back
// with the same path it is number 0 again. The count stays at 2 because it does not grow for a
// known path.
TEST_F(DeviceClassTest, ReArrivalKeepsItsNameAndUnknownRemovalChangesNothing) {
    RecordingClass hid(world);
    hid.Enumerate(kHidClassIdText, 0, 0);
    world.plugSpeakerphone({0, {3, 2}}, SimSpeakerphone{});
    // Waiting after each step fixes the order of the events, which are compared by position.
    ASSERT_TRUE(world.waitIdle());
    world.plugSpeakerphone({0, {3, 1}}, SimSpeakerphone{.product = 4});
    ASSERT_TRUE(world.waitIdle());
    world.unplug({0, {3, 2}});
    ASSERT_TRUE(world.waitIdle());
    world.plugSpeakerphone({0, {3, 2}}, SimSpeakerphone{});
    ASSERT_TRUE(world.waitIdle());
    auto events = hid.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].substr(0, 11), "+0x00000000");
    EXPECT_EQ(events[1].substr(0, 11), "+0x00000001");
    EXPECT_EQ(events[2].substr(0, 11), "-0x00000000");
    EXPECT_EQ(events[3].substr(0, 11), "+0x00000000");
    EXPECT_EQ(events[0].substr(12), events[3].substr(12));
    EXPECT_EQ(hid.AddedCount(), 2);

    hid.OnDeviceRemoval("\\\\?\\HID#VID_7A3C&PID_0099#UNKNOWN");
    EXPECT_EQ(hid.events().size(), 4u);
    EXPECT_EQ(hid.AddedCount(), 2);
}

TEST_F(DeviceClassTest, EventsOfOneMonitorArriveOneAfterTheOther) {
    // Three phones stay, so every listing reports them while the monitor thread
    // works through the plugs and unplugs of the others.
    world.unplug({0, {3}});
    // The fixture's hub has only four ports; seven are needed for three phones that stay and four
    // that come and go.
    world.plugHub({0, {3}}, 7);
    for (std::uint32_t port = 5; port <= 7; ++port)
        world.plugSpeakerphone({0, {3, port}}, SimSpeakerphone{});
    RecordingClass hid(world, true);
    hid.Enumerate(kHidClassIdText, 0, 0);
    std::vector<std::thread> pluggers;
    for (std::uint32_t port = 1; port <= 4; ++port)
        pluggers.emplace_back([&, port] {
            for (int round = 0; round < 5; ++round) {
                world.plugSpeakerphone({0, {3, port}}, SimSpeakerphone{});
                world.unplug({0, {3, port}});
            }
        });
    // After the join each plugger has taken its phone out again, so the five listings below find
    // only the three that stay.
    for (auto& t : pluggers) t.join();
    // Enumeration runs beside the monitor thread under the same lock.
    for (int i = 0; i < 5; ++i) hid.Enumerate(kHidClassIdText, 0, 0);
    ASSERT_TRUE(world.waitIdle());
    EXPECT_EQ(hid.maxInside(), 1);
    EXPECT_EQ(hid.events().size(), 3u * 6 + 40u);
}

TEST_F(DeviceClassTest, DestroyedClassHearsNothingMore) {
    auto hid = std::make_unique<RecordingClass>(world);
    hid->Enumerate(kHidClassIdText, 0, 0);
    world.plugSpeakerphone({0, {3, 2}}, SimSpeakerphone{});
    hid.reset();  // joins its thread with events possibly still queued
    // This event comes after the object is gone and must not reach it.
    world.unplug({0, {3, 2}});
    EXPECT_TRUE(world.waitIdle());
}

TEST(MonitorDeathTest, DestroyingAMonitorFromItsOwnEventIsRefused) {
    // The threadsafe style starts the test program anew for the dying part instead of going on in
    // a forked copy, which matters when threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SimUsbWorld world;
            world.addHostController(4);
            struct SelfDestroying final : CDeviceClass {
                explicit SelfDestroying(sys::IUsbHost& host) : CDeviceClass(host) {}
                ~SelfDestroying() override { StopMonitor(); }
                // Runs the destructor, and with it StopMonitor, on the very thread that
                // StopMonitor has to wait for.
                void OnDeviceAdded(std::string&, const std::string&) override { delete this; }
                void OnDeviceRemoved(const std::string&, const std::string&) override {}
            };
            auto* monitor = new SelfDestroying(world);
            monitor->Enumerate(kHidClassIdText, 0, 0);
            world.plugSpeakerphone({0, {1}}, SimSpeakerphone{});
            world.waitIdle();
        },
        "destroyed from inside its own event");
}

// Calls Dispatch directly, without Enumerate or a device. A refusal from CanRemove becomes the
// deny answer to a removal query, while arrivals that carry no path are still answered with 1.
TEST(Monitor, DispatchAnswers) {
    SimUsbWorld world;
    struct Refusing final : CDeviceClass {
        explicit Refusing(sys::IUsbHost& host) : CDeviceClass(host) {}
        ~Refusing() override { StopMonitor(); }
        void OnDeviceAdded(std::string&, const std::string&) override {}
        void OnDeviceRemoved(const std::string&, const std::string&) override {}
        bool CanRemove() override { return false; }
    } monitor(world);
    EXPECT_EQ(monitor.Dispatch({sys::kDeviceQueryRemove, sys::kHeaderHandle, "", nullptr}),
              kBroadcastQueryDeny);
    EXPECT_EQ(monitor.Dispatch({sys::kDeviceArrival, 0, "", nullptr}), 1u);
    EXPECT_EQ(monitor.Dispatch({sys::kDeviceArrival, 7, "", nullptr}), 1u);
}

}  // namespace
}  // namespace pnp
