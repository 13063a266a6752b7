#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/umockdev/Testbed.h"
#include "server/core/tests/udev/UsbUnitBed.h"
#include "tools/tanductl/tests/TanductlUsbSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace tanductl_usb;
using platform::rpc::test::ChildProcess;
using platform::testing::umockdev::Testbed;
using serverapp_testing::ServerWorld;
using Bytes = std::vector<std::uint8_t>;

// The unit's USB interface as sysfs shows it: a Q45 (product 0017, release 0100) whose
// interface 0 is vendor-specific with a bulk OUT and a 16-byte bulk IN endpoint.
const usb_unit_bed::UnitFace kFace{16, 16, 0x0017};

// The whole road over USB on the real machine: udev and the usbfs node faked by
// umockdev on a PC laid out as the kernel lays one out (the unit on port 1 of an xHCI
// controller's USB 2 root hub), the server started without a device folder, a
// simulated Q45 behind the node's handler, and tanductl clients connected to it by
// its interface's sysfs path.
class TanductlUsbUdev : public UsbServerTest {
  protected:
    TanductlUsbUdev() { std::filesystem::create_directory(simulatorRoot()); }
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
        return interface_ = pc_.plugUnit(1, 1, kFace, unit_);
    }
    void unplug() {
        unit_.unplug();
        pc_.unplugUnit(interface_);
        simulator_.reset();
    }
    std::vector<std::string> listed(const std::string& path, bool inUse = false) const {
        return {"connection \"" + path + "\" CONN_USB ID_TANDUQ45 port 0 name \"Lab\" uid " +
                    "\"0000BEEF\" inuse " + (inUse ? "true" : "false") + " flags 0",
                "1 connection"};
    }

    usb_unit_bed::UsbfsUnit unit_{kFace};
    Testbed testbed_;
    usb_unit_bed::XhciBed pc_{testbed_};
    std::unique_ptr<PluggedUnit> simulator_;
    std::string interface_;
};

const std::string kInterfacePath = "/sys/devices/0000:00:14.0/usb1/1-1/1-1:1.0";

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

TEST_F(TanductlUsbUdev, ABadHeaderGoesOnAloneAndAFailedTransferEndsTheLinkOnce) {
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

    // A transfer the unit botched fails: the link is lost, once (a second loss would end
    // the last wait at once).
    unit_.injectFailure(EPROTO);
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
