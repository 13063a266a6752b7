#pragma once

#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/umockdev/Testbed.h"

// Units on USB as the real machine sees them under umockdev: sysfs laid out as the
// kernel lays out a current PC, and the unit's usbfs node answered by a fake of the
// unit's USB interface in front of a simulated unit's device socket (sim::SimUsbDevice).
namespace usb_unit_bed {

using Bytes = std::vector<std::uint8_t>;
using platform::testing::umockdev::IoctlCall;
using platform::testing::umockdev::Testbed;

// How a unit's USB interface moves its stream: the largest packet its bulk IN endpoint
// announces, and the packets it sends (up to that size; shorter when it has less).
struct UnitFace {
    std::uint16_t maxPacket = 16;
    std::size_t packetBytes = 16;
    std::uint16_t product = 0x0017;  // a Q45
    // Frames of each of the two formats of a camera whose video interfaces (0 and 1)
    // come before the unit's own (then 2); 0: no camera, the unit's is interface 0.
    std::uint8_t cameraFrames = 0;
    // The unit's interface is in the device's second configuration, the active one (the
    // kernel passes over a first configuration whose first interface is vendor-specific),
    // with endpoints other than the first configuration's.
    bool secondConfiguration = false;

    std::uint8_t unitInterface() const { return cameraFrames > 0 ? 2 : 0; }
    std::uint8_t outEndpoint() const { return secondConfiguration ? 0x03 : 0x01; }
    std::uint8_t inEndpoint() const { return secondConfiguration ? 0x84 : 0x82; }
};

// How long an IN transfer waits for the unit before it times out: far shorter than
// the server asks for, since calls on one node reach the handler one at a time and a
// waiting read would hold up the writes behind it.
inline constexpr int kInWaitMs = 5;

// The unit's end of the usbfs node. A bulk OUT goes whole to the simulated unit; an IN
// transfer gets one packet of what the unit has sent: up to the face's packet size, or
// what there is. As the kernel does, a packet longer than the transfer fails it
// (EOVERFLOW), nothing within the wait fails it (ETIMEDOUT), an endpoint the active
// configuration lacks fails it (ENOENT), and calls after an unplug fail (ENODEV).
class UsbfsUnit {
  public:
    explicit UsbfsUnit(UnitFace face) : face_(face) {}
    ~UsbfsUnit() { unplug(); }
    UsbfsUnit(const UsbfsUnit&) = delete;
    UsbfsUnit& operator=(const UsbfsUnit&) = delete;

    // Connects to the simulated unit's "io" in its device folder `entry`.
    void plugIn(const std::string& entry) {
        std::lock_guard lock(mutex_);
        if (socket_ >= 0) ::close(socket_);
        pending_.clear();
        socket_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = entry + "/io";
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0)
            << std::strerror(errno);
    }
    void unplug() {
        std::lock_guard lock(mutex_);
        if (socket_ >= 0) ::close(socket_);
        socket_ = -1;
    }
    // Claiming the interface fails with `error` (0: it succeeds).
    void refuseClaim(int error) {
        std::lock_guard lock(mutex_);
        claimError_ = error;
    }
    // The next IN transfer gives `packet` before anything the unit sends (each packet
    // given this way takes one transfer).
    void inject(const Bytes& packet) {
        std::lock_guard lock(mutex_);
        injected_.push_back(packet);
    }
    // The next IN transfer fails with `error`, as the kernel fails a transfer the
    // device botched.
    void injectFailure(int error) {
        std::lock_guard lock(mutex_);
        failure_ = error;
    }

    bool handle(IoctlCall& call) {
        switch (call.request()) {
            case USBDEVFS_CLAIMINTERFACE: {
                std::lock_guard lock(mutex_);
                if (claimError_ != 0) {
                    call.fail(claimError_);
                } else {
                    call.succeed(0);
                }
                return true;
            }
            case USBDEVFS_RELEASEINTERFACE:
                call.succeed(0);
                return true;
            case USBDEVFS_BULK:
                bulk(call);
                return true;
            default:
                return false;
        }
    }

    // The sizes of the IN transfers asked for, and of the packets handed out.
    std::vector<unsigned> inLengths() const {
        std::lock_guard lock(mutex_);
        return inLengths_;
    }
    std::vector<std::size_t> packets() const {
        std::lock_guard lock(mutex_);
        return packets_;
    }
    int overflows() const {
        std::lock_guard lock(mutex_);
        return overflows_;
    }
    std::size_t outTransfers() const {
        std::lock_guard lock(mutex_);
        return outTransfers_;
    }

  private:
    void bulk(IoctlCall& call) {
        auto transfer = call.argument(sizeof(usbdevfs_bulktransfer));
        const auto endpoint = transfer.read<unsigned>(offsetof(usbdevfs_bulktransfer, ep));
        const auto length = transfer.read<unsigned>(offsetof(usbdevfs_bulktransfer, len));
        auto data = transfer.resolve(offsetof(usbdevfs_bulktransfer, data), length);
        std::lock_guard lock(mutex_);
        if (socket_ < 0) return call.fail(ENODEV);
        if (endpoint != face_.outEndpoint() && endpoint != face_.inEndpoint())
            return call.fail(ENOENT);
        if ((endpoint & 0x80) == 0) {
            ++outTransfers_;
            const auto bytes = data.bytes();
            if (::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(bytes.size())) {
                return call.fail(EPIPE);
            }
            return call.succeed(static_cast<long>(length));
        }
        inLengths_.push_back(length);
        if (failure_ != 0) return call.fail(std::exchange(failure_, 0));
        if (!injected_.empty()) {
            const Bytes packet = injected_.front();
            injected_.pop_front();
            return handOut(call, data, packet, length);
        }
        // The unit gathers what it has into a packet; it waits a moment for more
        // before it sends a short one.
        if (pending_.empty()) take(kInWaitMs);
        if (pending_.size() < face_.packetBytes) take(1);
        if (pending_.empty()) return call.fail(ETIMEDOUT);
        const std::size_t size = std::min(face_.packetBytes, pending_.size());
        const Bytes packet(pending_.begin(), pending_.begin() + static_cast<long>(size));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
        handOut(call, data, packet, length);
    }
    // One packet into a transfer of `length`: a packet longer than the transfer
    // overruns it, and the transfer fails with what it had.
    void handOut(IoctlCall& call, platform::testing::umockdev::IoctlBuffer& data,
                 const Bytes& packet, unsigned length) {
        if (packet.size() > length) {
            ++overflows_;
            return call.fail(EOVERFLOW);
        }
        packets_.push_back(packet.size());
        data.write(0, packet);
        call.succeed(static_cast<long>(packet.size()));
    }
    // Reads what the simulated unit has sent, waiting up to `waitMs` for the first.
    void take(int waitMs) {
        pollfd ready = {socket_, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) != 1) return;
        std::uint8_t message[4096];
        while (true) {
            const ssize_t got = ::recv(socket_, message, sizeof message, MSG_DONTWAIT);
            if (got <= 0) return;
            pending_.insert(pending_.end(), message, message + got);
        }
    }

    const UnitFace face_;
    mutable std::mutex mutex_;
    int socket_ = -1;
    int claimError_ = 0;
    int failure_ = 0;
    std::deque<Bytes> injected_;
    std::size_t outTransfers_ = 0;
    std::deque<std::uint8_t> pending_;
    std::vector<unsigned> inLengths_;
    std::vector<std::size_t> packets_;
    int overflows_ = 0;
};

// A current PC's USB as the kernel lays it out: an xHCI controller (PCI 0000:00:14.0)
// holding two root hubs, usb1 (USB 2, bus 1) and usb2 (USB 3, bus 2), each with its
// hub interface; units are plugged into their root ports.
class XhciBed {
  public:
    explicit XhciBed(Testbed& bed) : bed_(bed) {
        controller_ =
            bed_.addDevice("pci", "0000:00:14.0", "",
                           {{"vendor", "0x8086"}, {"device", "0xa36d"}, {"class", "0x0c0330"}},
                           {{"DRIVER", "xhci_hcd"}, {"PCI_CLASS", "C0330"}});
        addRootHub(1, 0x0002, "480");
        addRootHub(2, 0x0003, "5000");
    }
    XhciBed(const XhciBed&) = delete;
    XhciBed& operator=(const XhciBed&) = delete;

    // The node of the device numbered `devnum` on `bus`.
    static std::string node(int bus, int devnum) {
        char text[32];
        std::snprintf(text, sizeof text, "/dev/bus/usb/%03d/%03d", bus, devnum);
        return text;
    }

    // Plugs a unit into `port` of root hub `bus`, its node answered by `unit`; answers
    // the sys path of its interface 0.
    std::string plugUnit(int bus, int port, const UnitFace& face, UsbfsUnit& unit) {
        return plugUnit(bus, port, face, [&unit](IoctlCall& call) { return unit.handle(call); });
    }
    // The same with another answerer of the node. A unit plugged in again gets the
    // next device number, and so a node of its own, as the kernel numbers devices.
    std::string plugUnit(int bus, int port, const UnitFace& face,
                         platform::testing::umockdev::IoctlHandler handler) {
        const int devnum = ++devnums_[bus - 1];
        const std::string name = std::to_string(bus) + "-" + std::to_string(port);
        const std::string devnode = node(bus, devnum);
        char product[8];
        std::snprintf(product, sizeof product, "%04x", face.product);
        const std::string device =
            bed_.addDevice("usb", name, rootHub(bus),
                           {{"idVendor", "7a3c"},
                            {"idProduct", product},
                            {"bcdDevice", "0100"},
                            {"bDeviceClass", "00"},
                            {"bNumInterfaces", " 1"},
                            {"bConfigurationValue", face.secondConfiguration ? "2" : "1"},
                            {"busnum", std::to_string(bus)},
                            {"devnum", std::to_string(devnum)},
                            {"speed", bus == 1 ? "480" : "5000"}},
                           {{"DEVTYPE", "usb_device"},
                            {"DEVNAME", devnode},
                            {"BUSNUM", devnode.substr(13, 3)},
                            {"DEVNUM", devnode.substr(17, 3)}});
        bed_.setBinaryAttribute(device, "descriptors", descriptorsOf(face));
        bed_.attachIoctl(devnode, std::move(handler));
        // The interfaces arrive once their device is complete, as the kernel adds them.
        if (face.cameraFrames > 0) {
            bed_.addDevice("usb", name + ":1.0", device,
                           {{"bInterfaceNumber", "00"},
                            {"bInterfaceClass", "0e"},
                            {"bInterfaceSubClass", "01"},
                            {"bNumEndpoints", "01"}},
                           {{"DEVTYPE", "usb_interface"}});
            bed_.addDevice("usb", name + ":1.1", device,
                           {{"bInterfaceNumber", "01"},
                            {"bInterfaceClass", "0e"},
                            {"bInterfaceSubClass", "02"},
                            {"bNumEndpoints", "00"}},
                           {{"DEVTYPE", "usb_interface"}});
        }
        const std::string number = "0" + std::to_string(face.unitInterface());
        return bed_.addDevice("usb", name + ":1." + std::to_string(face.unitInterface()), device,
                              {{"bInterfaceNumber", number},
                               {"bAlternateSetting", " 0"},
                               {"bInterfaceClass", "ff"},
                               {"bNumEndpoints", "02"}},
                              {{"DEVTYPE", "usb_interface"}});
    }

    // Takes the unit whose interface is `interface` away: the interface goes first,
    // then its device, each with its uevent.
    void unplugUnit(const std::string& interface) {
        bed_.removeDevice(interface);
        bed_.removeDevice(interface.substr(0, interface.rfind('/')));
    }

    std::string rootHub(int bus) const { return rootHubs_[bus - 1]; }
    // The hub interfaces of the root hubs, which are no units.
    const std::vector<std::string>& hubInterfaces() const { return hubInterfaces_; }

    // A unit's descriptors as sysfs keeps them: the device, its configuration with the
    // camera's video interfaces if it has one, then the vendor-specific interface, a bulk
    // OUT and the bulk IN endpoint of the face.
    static Bytes descriptorsOf(const UnitFace& face) {
        const auto low = static_cast<std::uint8_t>(face.maxPacket & 0xFF);
        const auto high = static_cast<std::uint8_t>(face.maxPacket >> 8);
        const auto productLow = static_cast<std::uint8_t>(face.product & 0xFF);
        const auto productHigh = static_cast<std::uint8_t>(face.product >> 8);
        const Bytes camera = face.cameraFrames > 0 ? cameraOf(face.cameraFrames) : Bytes{};
        const std::uint8_t interfaces = face.cameraFrames > 0 ? 3 : 1;
        const std::uint8_t value = face.secondConfiguration ? 2 : 1;
        // clang-format off
        Bytes config = {9, 2, 0, 0, interfaces, value, 0, 0x80, 50};       // configuration
        config.insert(config.end(), camera.begin(), camera.end());
        config.insert(config.end(), {
                9, 4, face.unitInterface(), 0, 2, 0xFF, 0, 0, 0,            // the unit's
                7, 5, face.outEndpoint(), 0x02, low, high, 0,            // bulk OUT
                7, 5, face.inEndpoint(), 0x02, low, high, 0});           // bulk IN
        put16(config, 2, config.size());
        if (face.secondConfiguration) {
            // The first configuration: one vendor-specific interface of other endpoints.
            Bytes first = {9, 2, 32, 0, 1, 1, 0, 0x80, 50,
                           9, 4, 0, 0, 2, 0xFF, 0, 0, 0,
                           7, 5, 0x01, 0x02, low, high, 0,
                           7, 5, 0x82, 0x02, low, high, 0};
            config.insert(config.begin(), first.begin(), first.end());
        }
        // A device with an interface association says so in its class.
        const Bytes cls = face.cameraFrames > 0 ? Bytes{0xEF, 2, 1} : Bytes{0, 0, 0};
        Bytes all = {18, 1, 0x00, 0x02, cls[0], cls[1], cls[2], 64, 0x3C, 0x7A, productLow,
                     productHigh, 0x00, 0x01, 1, 2, 3, value};           // device
        // clang-format on
        all.insert(all.end(), config.begin(), config.end());
        return all;
    }

    // A camera's video function as a webcam describes it: the control interface with
    // its terminals and units and an interrupt endpoint, the streaming interface with an
    // MJPEG and an uncompressed format of `frames` frame sizes each, and the alternate
    // settings of its isochronous endpoint.
    static Bytes cameraOf(std::uint8_t frames) {
        // clang-format off
        Bytes d = {8, 0x0B, 0, 2, 0x0E, 3, 0, 0,                          // association
                   9, 4, 0, 0, 1, 0x0E, 1, 0, 0,                          // video control
                   13, 0x24, 1, 0x00, 0x01, 0x4D, 0, 0x00, 0x6C, 0xDC, 0x02, 1, 1,
                   18, 0x24, 2, 1, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0x0A, 0x00,
                   11, 0x24, 5, 3, 1, 0, 0, 2, 0x7F, 0x15, 0,
                   28, 0x24, 6, 4, 0x23, 0xD2, 0x9B, 0x5B, 0x4F, 0x1C, 0x4A, 0xFF, 0xB2, 0xE3,
                       0x1A, 0xE8, 0x8B, 0x1A, 0x6F, 0x3B, 8, 1, 3, 3, 0xFF, 0xFF, 0x03, 0,
                   9, 0x24, 3, 5, 0x01, 0x01, 0, 4, 0,
                   7, 5, 0x83, 0x03, 16, 0, 8,                             // interrupt IN
                   5, 0x25, 3, 16, 0,
                   9, 4, 1, 0, 0, 0x0E, 2, 0, 0};                         // video streaming
        // clang-format on
        const std::size_t header = d.size();
        d.insert(d.end(), {15, 0x24, 1, 2, 0, 0, 0x81, 0, 5, 0, 0, 0, 1, 0, 0});
        for (std::uint8_t format = 1; format <= 2; ++format) {
            if (format == 1)
                d.insert(d.end(), {11, 0x24, 6, 1, frames, 1, 1, 0, 0, 0, 0});
            else
                d.insert(d.end(), {27,   0x24, 4,    2,    frames, 0x59, 0x55, 0x59, 0x32,
                                   0x00, 0x00, 0x10, 0x00, 0x80,   0x00, 0x00, 0xAA, 0x00,
                                   0x38, 0x9B, 0x71, 16,   1,      0,    0,    0,    0});
            for (std::uint8_t frame = 1; frame <= frames; ++frame) {
                const std::uint16_t width = static_cast<std::uint16_t>(160 + 32 * frame);
                const std::uint16_t height = static_cast<std::uint16_t>(120 + 24 * frame);
                Bytes f = {50,
                           0x24,
                           static_cast<std::uint8_t>(format == 1 ? 7 : 5),
                           frame,
                           0,
                           static_cast<std::uint8_t>(width),
                           static_cast<std::uint8_t>(width >> 8),
                           static_cast<std::uint8_t>(height),
                           static_cast<std::uint8_t>(height >> 8)};
                for (std::uint32_t value : {0x00177000u, 0x0DBBA000u, 0x00096000u, 0x00051615u})
                    for (int shift = 0; shift < 32; shift += 8)
                        f.push_back(static_cast<std::uint8_t>(value >> shift));
                f.push_back(6);
                for (std::uint32_t interval :
                     {333333u, 400000u, 500000u, 666666u, 1000000u, 2000000u})
                    for (int shift = 0; shift < 32; shift += 8)
                        f.push_back(static_cast<std::uint8_t>(interval >> shift));
                d.insert(d.end(), f.begin(), f.end());
            }
            d.insert(d.end(), {6, 0x24, 0x0D, 1, 1, 4});  // colour matching
        }
        put16(d, header + 4, d.size() - header);  // the streaming header's total
        for (std::uint8_t alternate = 1; alternate <= 11; ++alternate) {
            const std::uint16_t packet = static_cast<std::uint16_t>(128 * alternate);
            d.insert(d.end(), {9, 4, 1, alternate, 1, 0x0E, 2, 0, 0, 7, 5, 0x81, 0x05,
                               static_cast<std::uint8_t>(packet),
                               static_cast<std::uint8_t>(packet >> 8), 1});
        }
        return d;
    }

    static void put16(Bytes& bytes, std::size_t at, std::size_t value) {
        bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }

  private:
    void addRootHub(int bus, std::uint16_t product, const char* speed) {
        const std::string name = "usb" + std::to_string(bus);
        char id[8];
        std::snprintf(id, sizeof id, "%04x", product);
        const std::string devnode = node(bus, 1);
        const std::string hub = bed_.addDevice("usb", name, controller_,
                                               {{"idVendor", "1d6b"},
                                                {"idProduct", id},
                                                {"bcdDevice", "0606"},
                                                {"bDeviceClass", "09"},
                                                {"busnum", std::to_string(bus)},
                                                {"devnum", "1"},
                                                {"speed", speed},
                                                {"maxchild", "12"}},
                                               {{"DEVTYPE", "usb_device"},
                                                {"DEVNAME", devnode},
                                                {"BUSNUM", devnode.substr(13, 3)},
                                                {"DEVNUM", "001"}});
        const auto productLow = static_cast<std::uint8_t>(product);
        // clang-format off
        const Bytes descriptors = {
            18, 1, 0x00, 0x02, 9, 0, 1, 64, 0x6B, 0x1D, productLow, 0x00,
            0x06, 0x06, 3, 2, 1, 1,                                      // device
            9, 2, 25, 0, 1, 1, 0, 0xE0, 0,                               // configuration
            9, 4, 0, 0, 1, 9, 0, 0, 0,                                   // hub interface
            7, 5, 0x81, 0x03, 4, 0, 12};                                 // status IN
        // clang-format on
        bed_.setBinaryAttribute(hub, "descriptors", descriptors);
        rootHubs_.push_back(hub);
        hubInterfaces_.push_back(bed_.addDevice(
            "usb", std::to_string(bus) + "-0:1.0", hub,
            {{"bInterfaceNumber", "00"}, {"bInterfaceClass", "09"}, {"bNumEndpoints", "01"}},
            {{"DEVTYPE", "usb_interface"}}));
    }

    Testbed& bed_;
    std::string controller_;
    std::vector<std::string> rootHubs_;
    std::vector<std::string> hubInterfaces_;
    int devnums_[2] = {1, 1};
};

}  // namespace usb_unit_bed
