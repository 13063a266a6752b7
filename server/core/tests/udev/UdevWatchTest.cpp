#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libudev.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "server/core/pnp/UdevMachine.h"
#include "server/core/tests/udev/UsbUnitBed.h"

namespace {

// The kernel drops a monitor's events when its socket is full, and the next receive
// says so (ENOBUFS). Set, the next receive drops every event waiting and says so.
std::atomic<bool> overflowNext{false};

}  // namespace

// This program's own receive, found before libudev's by the server's code it links.
extern "C" udev_device* udev_monitor_receive_device(udev_monitor* monitor) {
    using Receive = udev_device* (*)(udev_monitor*);
    static const Receive real =
        reinterpret_cast<Receive>(::dlsym(RTLD_NEXT, "udev_monitor_receive_device"));
    if (overflowNext.exchange(false)) {
        while (udev_device* lost = real(monitor)) udev_device_unref(lost);
        errno = ENOBUFS;
        return nullptr;
    }
    return real(monitor);
}

namespace {

using namespace usb_unit_bed;
using PnpDevice::DeviceChange;
using PnpDevice::IDeviceWatch;

const UnitFace kFace{16, 16, 0x0017};

// What the watch has waiting once its socket is readable, as "arrival <path>",
// "removal <path>" or "gone <path>".
std::vector<std::string> TakeWhenReady(IDeviceWatch& watch) {
    pollfd ready{watch.fd(), POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) return {"nothing within 10 s"};
    std::vector<std::string> told;
    for (const DeviceChange& change : watch.Take()) {
        const char* kind = change.kind == DeviceChange::Kind::kInterfaceArrival       ? "arrival "
                           : change.kind == DeviceChange::Kind::kInterfaceRemoval     ? "removal "
                           : change.kind == DeviceChange::Kind::kHandleRemoveComplete ? "gone "
                                                                                      : "other ";
        told.push_back(kind + change.path);
    }
    return told;
}

// Events lost to an overflow are made up from what sysfs shows: a unit that came is
// told as arrived, one that went as removed, an opened device that went as gone.
TEST(UdevWatchTest, EventsLostToAnOverflowAreToldFromWhatSysfsShows) {
    Testbed testbed;
    XhciBed pc(testbed);
    PnpDevice::CUdevMachine machine;
    {
        UsbfsUnit unit(kFace);
        auto watch = machine.WatchClass("audio");
        ASSERT_TRUE(watch);
        overflowNext = true;
        const std::string path = pc.plugUnit(1, 1, kFace, unit);
        EXPECT_EQ(TakeWhenReady(*watch), std::vector<std::string>{"arrival " + path});
        overflowNext = true;
        pc.unplugUnit(path);
        EXPECT_EQ(TakeWhenReady(*watch), std::vector<std::string>{"removal " + path});
        // And events read as usual after it.
        const std::string again = pc.plugUnit(1, 2, kFace, unit);
        EXPECT_EQ(TakeWhenReady(*watch), std::vector<std::string>{"arrival " + again});
    }
    {
        UsbfsUnit unit(kFace);
        const std::string path = pc.plugUnit(2, 1, kFace, unit);
        auto watch = machine.WatchDevice(path);
        ASSERT_TRUE(watch);
        overflowNext = true;
        pc.unplugUnit(path);
        EXPECT_EQ(TakeWhenReady(*watch), std::vector<std::string>{"gone " + path});
    }
}

// A burst of events (a dock brings dozens) fits in the socket while the monitor thread
// is busy: the buffer is far above the usual default, as far as the system lets it.
TEST(UdevWatchTest, TheMonitorsSocketHoldsABurst) {
    Testbed testbed;
    PnpDevice::CUdevMachine machine;
    auto watch = machine.WatchClass("audio");
    ASSERT_TRUE(watch);
    int limit = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> limit;
    const int wanted = ::geteuid() == 0 ? (8 << 20) : std::min(8 << 20, limit);
    int size = 0;
    socklen_t length = sizeof size;
    ASSERT_EQ(::getsockopt(watch->fd(), SOL_SOCKET, SO_RCVBUF, &size, &length), 0)
        << std::strerror(errno);
    // The kernel counts its own overhead in: it keeps twice what was asked for.
    EXPECT_GE(size, 2 * wanted) << "the system's limit is " << limit;
}

}  // namespace
