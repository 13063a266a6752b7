/*
 * Exercises fake devices from both ends. A test adds a device to the fixture's bed, may attach a
 * handler to its node, then opens that node by its ordinary path and calls ioctl, or watches
 * through libudev, as a program would. The handler reads and writes the caller's memory through
 * buffers and settles the result; returning false leaves the request unhandled. The udev tests
 * have their monitor receiving before they add devices, then compare what it hears with the paths
 * the bed returned.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/umockdev/Testbed.h"

namespace {

using platform::testing::umockdev::IoctlBuffer;
using platform::testing::umockdev::IoctlCall;
using platform::testing::umockdev::Testbed;

// Closes the descriptor when the test ends, also when an ASSERT returns early; a failed open
// leaves -1, which is not closed.
struct Fd {
    explicit Fd(int v) : value(v) {}
    ~Fd() {
        if (value >= 0) ::close(value);
    }
    int value;
};

class TestbedTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(Testbed::inMockEnvironment()) << "run through ctest"; }
    Testbed bed;
};

// A hidraw node whose handler keeps feature reports by id: what one set stores a
// later get of the same id answers, and an unknown id fails as a device would.
TEST_F(TestbedTest, HidrawFeatureReportsRoundTripThroughTheHandler) {
    bed.addDevice("hidraw", "hidraw0", "", {}, {{"DEVNAME", "/dev/hidraw0"}});
    std::map<std::uint8_t, std::vector<std::uint8_t>> reports;
    // Records refused requests as well as answered ones, since the push comes before any check;
    // that makes four at the end.
    std::vector<unsigned long> requests;
    bed.attachIoctl("/dev/hidraw0", [&](IoctlCall& call) {
        requests.push_back(call.request());
        if (_IOC_TYPE(call.request()) != 'H') return false;
        const std::size_t length = _IOC_SIZE(call.request());
        IoctlBuffer report = call.argument(length);
        const std::uint8_t id = report.bytes()[0];
        // Both macros encode the length in the request, so HIDIOCSFEATURE(5) as a whole differs
        // from HIDIOCSFEATURE(0); the command number is the same for every length.
        if (_IOC_NR(call.request()) == _IOC_NR(HIDIOCSFEATURE(0))) {
            reports[id].assign(report.bytes().begin(), report.bytes().end());
            call.succeed(static_cast<long>(length));
            return true;
        }
        if (_IOC_NR(call.request()) == _IOC_NR(HIDIOCGFEATURE(0))) {
            auto found = reports.find(id);
            if (found == reports.end()) {
                call.fail(EPIPE);
                return true;
            }
            report.write(0, found->second);
            call.succeed(static_cast<long>(found->second.size()));
            return true;
        }
        return false;
    });

    Fd fd(::open("/dev/hidraw0", O_RDWR));
    ASSERT_GE(fd.value, 0);
    std::array<std::uint8_t, 5> set{4, 0x01, 0x02, 0x5A, 0x00};
    EXPECT_EQ(::ioctl(fd.value, HIDIOCSFEATURE(5), set.data()), 5);
    std::array<std::uint8_t, 5> got{4, 0, 0, 0, 0};
    EXPECT_EQ(::ioctl(fd.value, HIDIOCGFEATURE(5), got.data()), 5);
    EXPECT_EQ(got, set);

    // Byte 0 names the report; nothing was stored under id 3, so the handler fails the call with
    // EPIPE.
    std::array<std::uint8_t, 5> unknown{3, 0, 0, 0, 0};
    errno = 0;
    EXPECT_EQ(::ioctl(fd.value, HIDIOCGFEATURE(5), unknown.data()), -1);
    EXPECT_EQ(errno, EPIPE);
    // A request the handler does not take is the device's "not a tty".
    int descriptorSize = 0;
    errno = 0;
    // This request is of type 'H' as well, so it passes the type check and is turned down at the
    // handler's last return.
    EXPECT_EQ(::ioctl(fd.value, HIDIOCGRDESCSIZE, &descriptorSize), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(requests.size(), 4u);
}

// usbdevfs as libusb drives it: a control transfer whose data pointer sits inside
// the argument, and an URB submitted by one call and handed back, filled, by a
// later reap.
TEST_F(TestbedTest, NestedBuffersAndUrbsKeptUntilReaped) {
    bed.addDevice("usb", "1-1", "", {{"busnum", "1"}, {"devnum", "2"}},
                  {{"DEVNAME", "/dev/bus/usb/001/002"}});
    // Holds the submitted URB's buffer beyond the handler call that made it, so the later reap can
    // write to the caller's URB; empty means there is nothing to reap.
    std::optional<IoctlBuffer> submitted;
    bed.attachIoctl("/dev/bus/usb/001/002", [&](IoctlCall& call) {
        switch (call.request()) {
            case USBDEVFS_CONTROL: {
                IoctlBuffer transfer = call.argument(sizeof(usbdevfs_ctrltransfer));
                auto setup = transfer.read<usbdevfs_ctrltransfer>(0);
                // Follows the pointer in the struct's data field to the caller's own array; the
                // length has to come from the setup values, here wLength 8.
                IoctlBuffer data =
                    transfer.resolve(offsetof(usbdevfs_ctrltransfer, data), setup.wLength);
                const std::array<std::uint8_t, 3> answer{0xA1, 0xB2, setup.bRequest};
                data.write(0, answer);
                call.succeed(static_cast<long>(answer.size()));
                return true;
            }
            case USBDEVFS_SUBMITURB: {
                IoctlBuffer urb = call.argument(sizeof(usbdevfs_urb));
                auto plain = urb.read<usbdevfs_urb>(0);
                IoctlBuffer buffer = urb.resolve(offsetof(usbdevfs_urb, buffer),
                                                 static_cast<std::size_t>(plain.buffer_length));
                EXPECT_EQ(buffer.bytes()[1], 0x03);  // bRequest of the setup packet
                submitted = urb;
                call.succeed();
                return true;
            }
            case USBDEVFS_REAPURBNDELAY: {
                if (!submitted) {
                    call.fail(EAGAIN);
                    return true;
                }
                IoctlBuffer urb = *submitted;
                // Cleared at the first reap, so one submission is handed back once and a further
                // reap would get EAGAIN.
                submitted.reset();
                IoctlBuffer buffer = urb.resolve(offsetof(usbdevfs_urb, buffer), 0);
                const std::array<std::uint8_t, 6> status{0x00, 0xFA, 0x00, 0x00, 0x02, 0x00};
                // A control URB's buffer starts with the 8-byte setup packet, so the data goes
                // behind it: the six bytes fill 8 to 13, which puts 0xFA at index 9 and 0x02 at
                // index 12.
                buffer.write(8, status);
                urb.put<int>(offsetof(usbdevfs_urb, actual_length), 6);
                urb.put<int>(offsetof(usbdevfs_urb, status), 0);
                // The reap's argument is the address of a pointer; it receives the URB's address
                // as the caller knows it, which is why reaped equals &urb.
                call.argument(sizeof(void*)).setPointer(0, urb);
                call.succeed();
                return true;
            }
            default:
                return false;
        }
    });

    Fd fd(::open("/dev/bus/usb/001/002", O_RDWR));
    ASSERT_GE(fd.value, 0);
    std::array<std::uint8_t, 8> in{};
    usbdevfs_ctrltransfer control{0xA1, 0x05,     0, 0, static_cast<std::uint16_t>(in.size()),
                                  100,  in.data()};
    EXPECT_EQ(::ioctl(fd.value, USBDEVFS_CONTROL, &control), 3);
    EXPECT_EQ(in[0], 0xA1);
    EXPECT_EQ(in[1], 0xB2);
    EXPECT_EQ(in[2], 0x05);
    EXPECT_EQ(control.data, in.data()) << "the caller's pointer is given back as it was";

    void* reaped = nullptr;
    EXPECT_EQ(::ioctl(fd.value, USBDEVFS_REAPURBNDELAY, &reaped), -1);
    EXPECT_EQ(errno, EAGAIN);

    // Eight setup bytes, with wLength 6 stored low byte first at index 6, and room for six data
    // bytes: 14 in all.
    std::array<std::uint8_t, 14> transfer{0xA1, 0x03, 0, 0, 0, 0, 6, 0};
    usbdevfs_urb urb{};
    urb.type = USBDEVFS_URB_TYPE_CONTROL;
    urb.endpoint = 0;
    urb.buffer = transfer.data();
    urb.buffer_length = static_cast<int>(transfer.size());
    // Starts as pending, so the 0 seen after the reap must have been written by the handler.
    urb.status = -EINPROGRESS;
    ASSERT_EQ(::ioctl(fd.value, USBDEVFS_SUBMITURB, &urb), 0);
    ASSERT_EQ(::ioctl(fd.value, USBDEVFS_REAPURBNDELAY, &reaped), 0);
    EXPECT_EQ(reaped, &urb);
    EXPECT_EQ(urb.status, 0);
    EXPECT_EQ(urb.actual_length, 6);
    EXPECT_EQ(urb.buffer, transfer.data());
    EXPECT_EQ(transfer[9], 0xFA);
    EXPECT_EQ(transfer[12], 0x02);
}

// One overload per libudev type lets a single deleter serve each UdevPtr. In the tests the context
// is declared first and so released last.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// Returns the action and syspath of the next event, or nothing after ten seconds without one, on a
// poll error or when no device can be received. The strings are copied because libudev's belong to
// the device, which is released on return.
std::optional<std::pair<std::string, std::string>> nextEvent(udev_monitor* monitor) {
    pollfd p{udev_monitor_get_fd(monitor), POLLIN, 0};
    // Delivery crosses a socket to this process: wait for it, generously.
    if (::poll(&p, 1, 10000) != 1) return std::nullopt;
    UdevPtr<udev_device> device(udev_monitor_receive_device(monitor));
    if (!device) return std::nullopt;
    return std::pair{std::string(udev_device_get_action(device.get())),
                     std::string(udev_device_get_syspath(device.get()))};
}

// Scans afresh at each call, independent of any monitor; an entry's name is the device's syspath,
// copied before the enumeration that owns it is released.
std::vector<std::string> usbDevices(udev* context) {
    UdevPtr<udev_enumerate> e(udev_enumerate_new(context));
    udev_enumerate_add_match_subsystem(e.get(), "usb");
    udev_enumerate_scan_devices(e.get());
    std::vector<std::string> paths;
    for (udev_list_entry* it = udev_enumerate_get_list_entry(e.get()); it;
         it = udev_list_entry_get_next(it))
        paths.emplace_back(udev_list_entry_get_name(it));
    return paths;
}

TEST_F(TestbedTest, LibudevSeesAnAddedAndRemovedDevice) {
    UdevPtr<udev> context(udev_new());
    UdevPtr<udev_monitor> monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
    ASSERT_TRUE(monitor);
    udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", nullptr);
    // Receiving has to start before the device is added, since a monitor does not hear earlier
    // events.
    ASSERT_EQ(udev_monitor_enable_receiving(monitor.get()), 0);
    EXPECT_TRUE(usbDevices(context.get()).empty());

    const std::string path =
        bed.addDevice("usb", "phone", "", {{"idVendor", "7a3c"}}, {{"DEVTYPE", "usb_device"}});
    auto added = nextEvent(monitor.get());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->first, "add");
    EXPECT_EQ(added->second, path);
    EXPECT_EQ(usbDevices(context.get()), std::vector<std::string>{path});
    UdevPtr<udev_device> device(udev_device_new_from_syspath(context.get(), path.c_str()));
    ASSERT_TRUE(device);
    EXPECT_STREQ(udev_device_get_sysattr_value(device.get(), "idVendor"), "7a3c");
    EXPECT_STREQ(udev_device_get_property_value(device.get(), "DEVTYPE"), "usb_device");

    bed.removeDevice(path);  // announced, like the addition
    auto removed = nextEvent(monitor.get());
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->first, "remove");
    EXPECT_EQ(removed->second, path);
    EXPECT_TRUE(usbDevices(context.get()).empty());
}

// A dock or a replugged phone brings tens of uevents at once, and a program's monitor
// may read them only later: each goes to it as a datagram, and the queue of the
// suite's own network namespace (scripts/lib/isolated) holds them all, where the
// machine's default (10) would abort the test bed. Without a namespace of its own the
// machine's queue is all there is.
TEST_F(TestbedTest, ABurstOfUeventsWaitsForAMonitorThatReadsLater) {
    const char* isolated = std::getenv("VANTOREL_NETNS");
    // The value "0" skips the test; with the variable unset it runs.
    if (isolated && std::string(isolated) == "0")
        GTEST_SKIP() << "no network namespace of its own: the machine's datagram queue";
    UdevPtr<udev> context(udev_new());
    UdevPtr<udev_monitor> monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
    ASSERT_TRUE(monitor);
    ASSERT_EQ(udev_monitor_enable_receiving(monitor.get()), 0);
    constexpr int kBurst = 64;
    std::vector<std::string> sent;
    // All 64 additions are finished before the first read, so the events have to wait in the
    // monitor's queue.
    for (int i = 0; i < kBurst; ++i)
        sent.push_back(bed.addDevice("usb", "1-" + std::to_string(i + 1), "", {},
                                     {{"DEVTYPE", "usb_device"}}));
    std::vector<std::string> heard;
    // A lost event makes nextEvent time out, and the ASSERT then ends the loop, which would
    // otherwise wait for a count never reached.
    while (heard.size() < sent.size()) {
        auto event = nextEvent(monitor.get());
        ASSERT_TRUE(event) << "after " << heard.size() << " events";
        EXPECT_EQ(event->first, "add");
        heard.push_back(event->second);
    }
    EXPECT_EQ(heard, sent);
}

}  // namespace
