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
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/umockdev/Testbed.h"
#include "tools/tanductl/tests/TanductlUsbSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace tanductl_usb;
using platform::rpc::test::ChildProcess;
using platform::testing::umockdev::IoctlCall;
using platform::testing::umockdev::Testbed;
using serverapp_testing::ServerWorld;
using Bytes = std::vector<std::uint8_t>;

// The unit's USB device as sysfs shows it: a Q45 (product 0017, release 0100) whose
// interface 0 is vendor-specific with a bulk OUT and a 16-byte interrupt IN endpoint.
constexpr char kNode[] = "/dev/bus/usb/001/002";
const Bytes kDescriptors = {
    18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x3C, 0x7A, 0x17, 0x00, 0x00, 0x01, 1, 2, 3, 1,  // device
    9, 2, 32, 0, 1, 1, 0, 0x80, 50,                                                 // config
    9, 4, 0, 0, 2, 0xFF, 0, 0, 0,                                                    // interface
    7, 5, 0x01, 0x02, 64, 0, 0,                                                      // bulk OUT
    7, 5, 0x82, 0x03, 16, 0, 1};                                                     // int IN

// How long the faked node lets an IN transfer wait for the unit before it times out.
// Far shorter than the server asks for: calls on one descriptor of a node go to the
// handler one at a time, so a waiting read would hold up the writes behind it.
constexpr int kInWaitMs = 5;

// The unit behind the faked usbfs node: each bulk OUT goes whole to the simulated
// unit's device socket (unitsim --usb), each IN transfer takes one of its 16-byte
// messages. Calls after an unplug fail as the kernel fails them, with ENODEV.
class UsbfsUnit {
  public:
    ~UsbfsUnit() { disconnect(); }

    // Connects to the simulated unit's "io" in its device folder `entry`.
    void plugIn(const std::string& entry) {
        std::lock_guard lock(mutex_);
        disconnectLocked();
        socket_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = entry + "/io";
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0)
            << std::strerror(errno);
        plugged_ = true;
    }
    void unplug() {
        std::lock_guard lock(mutex_);
        plugged_ = false;
        disconnectLocked();
    }
    // The next IN transfer gives `block` before anything the unit sends.
    void inject(const Bytes& block) {
        std::lock_guard lock(mutex_);
        injected_.push_back(block);
    }

    bool handle(IoctlCall& call) {
        switch (call.request()) {
            case USBDEVFS_CLAIMINTERFACE:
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
        if (!plugged_ || socket_ < 0) return call.fail(ENODEV);
        if ((endpoint & 0x80) == 0) {
            ++outTransfers_;
            const auto bytes = data.bytes();
            if (::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(bytes.size())) {
                return call.fail(EPIPE);
            }
            return call.succeed(static_cast<long>(length));
        }
        Bytes block;
        if (!injected_.empty()) {
            block = injected_.front();
            injected_.pop_front();
        } else {
            pollfd ready = {socket_, POLLIN, 0};
            if (::poll(&ready, 1, kInWaitMs) != 1) return call.fail(ETIMEDOUT);
            block.resize(length);
            const ssize_t got = ::recv(socket_, block.data(), block.size(), MSG_DONTWAIT);
            if (got <= 0) return call.fail(got == 0 ? EPROTO : errno);
            block.resize(static_cast<std::size_t>(got));
        }
        data.write(0, block);
        call.succeed(static_cast<long>(block.size()));
    }
    void disconnect() {
        std::lock_guard lock(mutex_);
        disconnectLocked();
    }
    void disconnectLocked() {
        if (socket_ >= 0) ::close(socket_);
        socket_ = -1;
    }

    mutable std::mutex mutex_;
    int socket_ = -1;
    bool plugged_ = false;
    std::deque<Bytes> injected_;
    std::size_t outTransfers_ = 0;
};

// The whole road over USB on the real machine: udev and the usbfs node faked by
// umockdev, the server started without a device folder, a simulated Q45 behind the
// node's handler, and tanductl clients connected to it by its interface's sysfs path.
class TanductlUsbUdev : public UsbServerTest {
  protected:
    TanductlUsbUdev() {
        std::filesystem::create_directory(simulatorRoot());
        testbed_.attachIoctl(kNode, [this](IoctlCall& call) { return unit_.handle(call); });
    }
    std::filesystem::path simulatorRoot() const { return world_.install() / "simulator"; }

    // The server without VANTOREL_DEVICE_ROOT: the real machine.
    void StartServer() { UsbServerTest::StartServer({}); }

    // Starts the simulated Q45 and plugs its USB device in; answers the interface's
    // sys path.
    std::string plugIn() {
        simulator_ = std::make_unique<PluggedUnit>(simulatorRoot(), world_.install() / "wire.log",
                                                   "Q45", "0000BEEF", "Lab");
        EXPECT_FALSE(simulator_->path().empty());
        unit_.plugIn(simulator_->path());
        device_ = testbed_.addDevice("usb", "1-1", "",
                                     {{"idVendor", "7a3c"},
                                      {"idProduct", "0017"},
                                      {"bcdDevice", "0100"},
                                      {"busnum", "1"},
                                      {"devnum", "2"}},
                                     {{"DEVTYPE", "usb_device"},
                                      {"DEVNAME", kNode},
                                      {"BUSNUM", "001"},
                                      {"DEVNUM", "002"}});
        testbed_.setBinaryAttribute(device_, "descriptors", kDescriptors);
        // The interface arrives once its device is complete, as the kernel adds it.
        return interface_ = testbed_.addDevice(
                   "usb", "1-1:1.0", device_,
                   {{"bInterfaceNumber", "00"}, {"bInterfaceClass", "ff"}},
                   {{"DEVTYPE", "usb_interface"}});
    }
    void unplug() {
        unit_.unplug();
        testbed_.removeDevice(interface_);
        testbed_.removeDevice(device_);
        simulator_.reset();
    }
    std::vector<std::string> listed(const std::string& path, bool inUse = false) const {
        return {"connection \"" + path + "\" CONN_USB ID_TANDUQ45 port 0 name \"Lab\" uid " +
                    "\"0000BEEF\" inuse " + (inUse ? "true" : "false") + " flags 0",
                "1 connection"};
    }

    Testbed testbed_;
    UsbfsUnit unit_;
    std::unique_ptr<PluggedUnit> simulator_;
    std::string device_;
    std::string interface_;
};

const std::string kInterfacePath = "/sys/devices/1-1/1-1:1.0";

// Lines that report the loss of q's link.
long losses(const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("event q AsyncFinish(") &&
               line.find("Connection Closed.") != std::string::npos;
    });
}


TEST_F(TanductlUsbUdev, AUnitPluggedInIsListedConnectedReadChangedAndLostOnceWhenUnplugged) {
    CacheName(kInterfacePath, "Lab", "0000BEEF");
    StartServer();
    ASSERT_EQ(plugIn(), kInterfacePath);
    ASSERT_EQ(AwaitListing(listed(kInterfacePath)), listed(kInterfacePath));

    // Two clients on the one device: one sets processing block A's compressor
    // threshold, the other hears the unit report it.
    ChildProcess watcher({Program("tanductl"), "-c",
                          Connect(kInterfacePath, "TANDUQ45") +
                              "p = q.TANDUProcBlock(1)\nadvise p\nprint q.Quality\nready = 1\n"
                              "print ready\nwait DataChanged(PRP_THRESHOLD) 30\n"
                              "print p.CompThreshold\n"
                              "wait AsyncFinish(true, \"Connection Closed.\") 30\nlost = 1\n"
                              "print lost\ntry wait AsyncFinish(true, \"Connection Closed.\") 2\n"});
    auto watched = ReadUntil(watcher, "ready = 1");
    ASSERT_EQ(watched.back(), "ready = 1") << Joined(watched);
    EXPECT_EQ(std::count(watched.begin(), watched.end(), "q.Quality = 6"), 1) << Joined(watched);
    const auto set = RunTanductl(Connect(kInterfacePath, "TANDUQ45") +
                                 "p = q.TANDUProcBlock(1)\np.CompThreshold = -20\n"
                                 "print p.CompThreshold\n");
    EXPECT_EQ(std::count(set.begin(), set.end(), "p.CompThreshold = -20"), 1) << Joined(set);
    auto more = ReadUntil(watcher, "p.CompThreshold = -20");
    watched.insert(watched.end(), more.begin(), more.end());
    EXPECT_EQ(std::count(watched.begin(), watched.end(), "event p DataChanged(127)"), 1)
        << Joined(watched);
    // COMPRESS for processing block A, as the unit got it through the node.
    const std::string log = ServerWorld::readFile(world_.install() / "wire.log");
    EXPECT_NE(log.find("recv 40000020140000880003478d0105ec0103e801f400000000\n"),
              std::string::npos)
        << log;

    // Unplugged while the watcher holds it: its link is lost once (a second loss would
    // end its last wait), and once let go of the listing goes.
    unplug();
    auto lost = ReadUntil(watcher, "lost = 1");
    ASSERT_FALSE(lost.empty());
    EXPECT_EQ(lost.back(), "lost = 1") << Joined(lost);
    while (auto line = watcher.readLine(60000)) lost.push_back(*line);
    watcher.wait();
    EXPECT_EQ(losses(lost), 1) << Joined(lost);
    EXPECT_EQ(AwaitListing({"0 connections"}), std::vector<std::string>{"0 connections"});
}

TEST_F(TanductlUsbUdev, AUnitRepluggedWhileItsObjectIsHeldIsListedAgainAndTheObjectReconnects) {
    CacheName(kInterfacePath, "Lab", "0000BEEF");
    StartServer();
    plugIn();
    ASSERT_EQ(AwaitListing(listed(kInterfacePath)), listed(kInterfacePath));
    // The holder runs its script as it is given, and keeps its unit object until its
    // input ends.
    ChildProcess holder({Program("tanductl"), "-"});
    ASSERT_TRUE(holder.write(Connect(kInterfacePath, "TANDUQ45") +
                             "held = 1\nprint held\n"
                             "wait AsyncFinish(true, \"Connection Closed.\") 30\nlost = 1\n"
                             "print lost\n"));
    auto held = ReadUntil(holder, "held = 1");
    ASSERT_EQ(held.back(), "held = 1") << Joined(held);
    ASSERT_EQ(UsbConnections(), listed(kInterfacePath, true));

    // Away and back while the holder still has its unit object: the object that lost
    // its link let go of the listing, and the unit is listed again as it comes back.
    unplug();
    auto lost = ReadUntil(holder, "lost = 1");
    ASSERT_EQ(lost.back(), "lost = 1") << Joined(lost);
    plugIn();
    ASSERT_EQ(AwaitListing(listed(kInterfacePath)), listed(kInterfacePath));

    // The held object connects again to the unit that came back: the device opens
    // afresh on the new node's handler.
    ASSERT_TRUE(holder.write("q.AsyncConnect\nwait QualityChanged(QUALITY_CURRENT) 30\n"
                             "print q.Quality\nagain = 1\nprint again\n"));
    auto again = ReadUntil(holder, "again = 1");
    EXPECT_EQ(std::count(again.begin(), again.end(), "q.Quality = 6"), 1) << Joined(again);
    EXPECT_EQ(UsbConnections(), listed(kInterfacePath, true));
    holder.closeInput();
    EXPECT_EQ(holder.wait(), 0);

    // Let go of and unplugged, the unit's listing goes: the hunter kept its record of
    // the device that came back.
    unplug();
    EXPECT_EQ(AwaitListing({"0 connections"}), std::vector<std::string>{"0 connections"});
}

TEST_F(TanductlUsbUdev, ABadHeaderGoesOnAloneAndAShortReadEndsTheLinkOnce) {
    CacheName(kInterfacePath, "Lab", "0000BEEF");
    StartServer();
    plugIn();
    ASSERT_EQ(AwaitListing(listed(kInterfacePath)), listed(kInterfacePath));
    ChildProcess client({Program("tanductl"), "-"});
    ASSERT_TRUE(client.write(Connect(kInterfacePath, "TANDUQ45") + "ready = 1\nprint ready\n"));
    auto lines = ReadUntil(client, "ready = 1");
    ASSERT_EQ(lines.back(), "ready = 1") << Joined(lines);

    // A header announcing 0xFFFF words, more than a frame holds: it starts no packet,
    // so the link does not wait for it and the next exchange goes through.
    Bytes header(16, 0);
    header[0] = 0x40;
    header[7] = 9;
    header[8] = header[9] = 0xFF;
    unit_.inject(header);
    ASSERT_TRUE(client.write("p = q.TANDUProcBlock(1)\np.CompThreshold = -12\n"
                             "print p.CompThreshold\nprint q.Quality\nmore = 1\nprint more\n"));
    auto more = ReadUntil(client, "more = 1");
    lines.insert(lines.end(), more.begin(), more.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "p.CompThreshold = -12"), 1) << Joined(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "q.Quality = 6"), 1) << Joined(lines);
    EXPECT_EQ(losses(lines), 0) << Joined(lines);

    // A read of 5 bytes is no block: the link is lost, once (a second loss would end the
    // last wait at once).
    unit_.inject(Bytes(5, 0x40));
    ASSERT_TRUE(client.write("wait AsyncFinish(true, \"Connection Closed.\") 30\nlost = 1\n"
                             "print lost\ntry wait AsyncFinish(true, \"Connection Closed.\") 2\n"));
    client.closeInput();
    while (auto line = client.readLine(60000)) lines.push_back(*line);
    client.wait();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "lost = 1"), 1) << Joined(lines);
    EXPECT_EQ(losses(lines), 1) << Joined(lines);
    unplug();
}

}  // namespace
