// The real machine's hotplug watcher under umockdev: what the host tells its receivers
// when udev's events and sysfs do not agree.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/Eventually.h"
#include "sim/usb/SimDevice.h"
#include "usblib/system/IDeviceChangeSink.h"
#include "usblib/system/linux/LinuxUsbHost.h"
#include "usblib/tests/RealPhoneBed.h"

// The kernel's side of an overflowed socket: while a port is named, the events of its
// devices are dropped, each read that meets one failing with ENOBUFS, as a full netlink
// socket's does.
namespace kernel_drops {
std::mutex mutex;
std::string port;  // "1-3.2": a whole component of the sys path

bool atPort(const char* path) {
    std::lock_guard guard(mutex);
    if (path == nullptr || port.empty()) return false;
    const std::string text = path;
    const std::string part = "/" + port;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        if (at + part.size() == text.size() || text[at + part.size()] == '/') return true;
    return false;
}
}  // namespace kernel_drops

extern "C" udev_device* udev_monitor_receive_device(udev_monitor* monitor) {
    using Receive = udev_device* (*)(udev_monitor*);
    static const auto real = reinterpret_cast<Receive>(dlsym(RTLD_NEXT, __func__));
    udev_device* device = real(monitor);
    if (device == nullptr || !kernel_drops::atPort(udev_device_get_syspath(device))) return device;
    udev_device_unref(device);
    errno = ENOBUFS;
    return nullptr;
}

namespace {

using namespace std::chrono_literals;
using platform::testing::eventually;

const sys::Guid kHid = sys::GuidFromText("{4d1e55b2-f16f-11cf-88cb-001111000030}");
const sys::Guid kAudio = sys::GuidFromText("{6994ad04-93ef-11d0-a3cc-00a0c9223196}");
const sys::Guid kUsbDevice = sys::GuidFromText("{a5dcbf10-6530-11d2-901f-00c04fb951ed}");

// What a receiver of interface arrivals and removals was told, in order.
class RecordingSink final : public sys::IDeviceChangeSink {
  public:
    void post(sys::DeviceChange change) override {
        std::lock_guard guard(mutex_);
        told_.push_back((change.event == sys::kDeviceArrival ? "arrival " : "removal ") +
                        change.path);
    }
    // What it was told of the interface at `path`.
    std::vector<std::string> of(const std::string& path) {
        std::lock_guard guard(mutex_);
        std::vector<std::string> lines;
        for (const std::string& line : told_)
            if (line.ends_with(" " + path)) lines.push_back(line);
        return lines;
    }
    // How many arrivals it was told of interfaces whose path holds `part`.
    std::size_t arrivals(const std::string& part) {
        std::lock_guard guard(mutex_);
        return static_cast<std::size_t>(
            std::count_if(told_.begin(), told_.end(), [&](const std::string& line) {
                return line.starts_with("arrival ") && line.find(part) != std::string::npos;
            }));
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> told_;
};

// A removal of a HID or sound device read while sysfs still shows it (the kernel sends
// it before sysfs lets the device go) is the removal of its interface, told once: the
// interface stays away, whatever sysfs shows, until an "add" at or below the place is
// read, and then it arrives once.
TEST(RealHotplugTest, ARemovedPlaceStaysAwayUntilAnAddAtOrBelowIt) {
    // Which device of the phone's goes, and which of its interfaces goes with it.
    const auto hidraw = [](const std::vector<std::string>& devices) {
        for (const std::string& d : devices)
            if (d.find("/hidraw/") != std::string::npos) return d;
        return std::string();
    };
    const auto ending = [](const std::vector<std::string>& devices, const std::string& end) {
        for (const std::string& d : devices)
            if (d.substr(d.rfind('/')) == end) return d;
        return std::string();
    };
    struct Case {
        const char* name;
        std::function<std::string(const std::vector<std::string>&)> place;
        const sys::Guid* interfaceClass;
    } cases[] = {
        {"the hidraw node", hidraw, &kHid},
        {"the HID's USB interface",
         [&](const std::vector<std::string>& devices) {
             std::string path = hidraw(devices);
             for (int up = 0; up < 3; ++up) path = path.substr(0, path.rfind('/'));
             return path;
         },
         &kHid},
        {"the sound card", [&](const auto& devices) { return ending(devices, "/card0"); }, &kAudio},
        {"the card's control node",
         [&](const auto& devices) { return ending(devices, "/controlC0"); }, &kAudio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usblib_test::Testbed bed;
        usblib_test::RealPhoneBed phones{bed};
        phones.plug(2, sim::usb::SimSpeakerphone{});
        RecordingSink sink;
        sys::linux_host::LinuxUsbHost host;
        const std::uint64_t registrations[] = {
            host.registerInterfaceNotification(kHid, &sink),
            host.registerInterfaceNotification(kAudio, &sink),
            host.registerInterfaceNotification(kUsbDevice, &sink)};
        ASSERT_NE(registrations[0], 0u);
        const std::vector<std::string> present = host.presentInterfaces(*c.interfaceClass);
        ASSERT_EQ(present.size(), 1u);
        const std::string interface = present[0];
        const std::string place = c.place(phones.devices(2));
        ASSERT_FALSE(place.empty());

        // Events come in order: once a hub plugged later is heard arriving, all that
        // came of the events before is told. (A hub: a phone's burst of uevents could
        // overflow the test bed's sender.)
        std::vector<std::string> hubs = {"1-3.1", "1-3.3"};
        const auto settle = [&] {
            const std::string hub = hubs.back();
            hubs.pop_back();
            phones.addHub(hub);
            EXPECT_TRUE(eventually([&] { return sink.arrivals("#" + hub + "#") > 0; }, 10s));
        };

        phones.uevent(place, "remove");
        settle();
        EXPECT_EQ(sink.of(interface), std::vector<std::string>{"removal " + interface});

        phones.uevent(place, "add");
        settle();
        EXPECT_EQ(sink.of(interface),
                  (std::vector<std::string>{"removal " + interface, "arrival " + interface}));
        for (std::uint64_t registration : registrations) host.unregisterNotification(registration);
    }
}

// A bed whose phone's events the kernel may drop, and a host that tells a sink of HID and
// USB device arrivals and removals.
struct DroppingBed {
    DroppingBed() {
        EXPECT_NE(registrations[0], 0u);
        EXPECT_NE(registrations[1], 0u);
    }
    ~DroppingBed() {
        dropping({});
        for (std::uint64_t registration : registrations) host.unregisterNotification(registration);
    }
    // The events of the devices at `port` are dropped from now on (none: "").
    static void dropping(const std::string& port) {
        std::lock_guard guard(kernel_drops::mutex);
        kernel_drops::port = port;
    }
    // Events come in order: once a hub plugged later is heard arriving, all that came of
    // the events before is told. Twice at the most.
    void settle() {
        const std::string hub = hubs.back();
        hubs.pop_back();
        phones.addHub(hub);
        ASSERT_TRUE(eventually([&] { return sink.arrivals("#" + hub + "#") > 0; }, 10s));
    }
    // The phone's HID interface, the only one the host shows; "" (a failure) otherwise.
    std::string phoneInterface() {
        const std::vector<std::string> present = host.presentInterfaces(kHid);
        EXPECT_EQ(present.size(), 1u);
        return present.size() == 1 ? present[0] : std::string();
    }

    usblib_test::Testbed bed;
    usblib_test::RealPhoneBed phones{bed};
    RecordingSink sink;
    sys::linux_host::LinuxUsbHost host;
    const std::uint64_t registrations[2] = {host.registerInterfaceNotification(kHid, &sink),
                                            host.registerInterfaceNotification(kUsbDevice, &sink)};
    std::vector<std::string> hubs = {"1-3.1", "1-3.3"};
};

// The kernel drops a phone's events when the socket overflows (a dock with several
// devices plugged at once): the overflow is told apart, and what sysfs then shows
// stands for the lost events. The phone arrives without one event of its own read, and
// goes the same way.
TEST(RealHotplugTest, EventsTheKernelDroppedAreToldFromSysfsAfterTheOverflow) {
    DroppingBed b;
    b.dropping(usblib_test::RealPhoneBed::portName(2));
    b.phones.plug(2, sim::usb::SimSpeakerphone{});
    const std::string interface = b.phoneInterface();
    ASSERT_FALSE(interface.empty());
    std::vector<std::string> told = {"arrival " + interface};
    EXPECT_TRUE(eventually([&] { return b.sink.of(interface) == told; }, 10s));
    b.settle();
    EXPECT_EQ(b.sink.of(interface), told);

    b.phones.unplug(2);
    told.push_back("removal " + interface);
    EXPECT_TRUE(eventually([&] { return b.sink.of(interface) == told; }, 10s));
    b.settle();
    EXPECT_EQ(b.sink.of(interface), told);
}

// The phone went with its events read, and comes back in a burst whose events the kernel
// dropped (a dock plugged again): the removal read before does not keep the phone that
// sysfs now shows away, as it would a device still going.
TEST(RealHotplugTest, APhonePluggedAgainInAnOverflowArrivesDespiteTheRemovalReadBefore) {
    DroppingBed b;
    b.phones.plug(2, sim::usb::SimSpeakerphone{});
    const std::string interface = b.phoneInterface();
    ASSERT_FALSE(interface.empty());
    std::vector<std::string> told = {"arrival " + interface};
    EXPECT_TRUE(eventually([&] { return b.sink.of(interface) == told; }, 10s));
    b.phones.unplug(2);
    told.push_back("removal " + interface);
    EXPECT_TRUE(eventually([&] { return b.sink.of(interface) == told; }, 10s));
    b.settle();

    b.dropping(usblib_test::RealPhoneBed::portName(2));
    b.phones.plug(2, sim::usb::SimSpeakerphone{});
    // The phone's HID comes back under a new number, as the kernel gives it.
    const std::string back = b.phoneInterface();
    ASSERT_FALSE(back.empty());
    ASSERT_NE(back, interface);
    const std::vector<std::string> arrival = {"arrival " + back};
    EXPECT_TRUE(eventually([&] { return b.sink.of(back) == arrival; }, 10s));
    b.settle();
    EXPECT_EQ(b.sink.of(back), arrival);
    EXPECT_EQ(b.sink.of(interface), told);
}

// A phone whose removal no event told (its sysfs folders went unseen): its own node
// answering ENODEV is its removal, told at once.
TEST(RealHotplugTest, ANodeAnsweringNoDeviceIsTheRemovalOfItsDevice) {
    usblib_test::Testbed bed;
    usblib_test::RealPhoneBed phones{bed};
    phones.plug(2, sim::usb::SimSpeakerphone{});
    RecordingSink sink;
    sys::linux_host::LinuxUsbHost host;
    const std::uint64_t registration = host.registerInterfaceNotification(kHid, &sink);
    ASSERT_NE(registration, 0u);
    const std::vector<std::string> present = host.presentInterfaces(kHid);
    ASSERT_EQ(present.size(), 1u);
    const std::string interface = present[0];
    const std::unique_ptr<sys::IDeviceHandle> handle = host.open(interface);
    ASSERT_NE(handle, nullptr);
    std::uint8_t report[5] = {4, 0, 0, 0, 0};
    ASSERT_TRUE(handle->getFeature(report));

    phones.unplugUnseen(2);
    EXPECT_FALSE(handle->getFeature(report));
    EXPECT_EQ(handle->lastFeatureError(), sys::kErrorDeviceNotConnected);
    const std::vector<std::string> told = {"removal " + interface};
    EXPECT_TRUE(eventually([&] { return sink.of(interface) == told; }, 10s));
    EXPECT_EQ(sink.of(interface), told);
    host.unregisterNotification(registration);
}

}  // namespace
