#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/tanductl/tests/TanductlUsbSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace tanductl_usb;
using platform::rpc::test::ChildProcess;
using serverapp_testing::ServerWorld;

// The whole road over USB with real processes: the server's USB hunter watches a device
// root, unitsim plugs a Q47 in there, and tanductl clients connect to it by its path.
class TanductlUsb : public UsbServerTest {
  protected:
    TanductlUsb() { std::filesystem::create_directory(root()); }
    std::filesystem::path root() const { return world_.install() / "devices"; }

    // Starts the server with its USB hunter on the device root only.
    void StartServer() {
        UsbServerTest::StartServer({"VANTOREL_DEVICE_ROOT=" + root().string()});
    }
};

// A server that ended under the test (as one does whose device bed broke) fails the
// test's wait for a listing at once, saying so, instead of leaving the wait to clients
// that would start another server and wait on it.
TEST_F(TanductlUsb, AWaitEndsAtOnceWithTheReasonWhenTheServerEnded) {
    StartServer();
    server_->signal(SIGKILL);
    ASSERT_TRUE(serverapp_testing::eventually([&] { return !ServerGone().empty(); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NONFATAL_FAILURE(AwaitListing({"0 connections"}), "the test's server ended");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(TanductlUsb, AUnitPluggedInIsListedConnectedChangedAndUnplugged) {
    // The entry the simulator makes, named by its model and serial number; its label is
    // in the server's USB name cache from an earlier run.
    const std::string path = (root() / "audio" / "usb-vid_7a3c-pid_0011-00c0ffee").string();
    CacheName(path, "Board room", "00C0FFEE");
    StartServer();

    const auto wireLog = world_.install() / "wire.log";
    auto unit = std::make_unique<PluggedUnit>(root(), wireLog);
    ASSERT_EQ(unit->path(), path);
    const std::vector<std::string> listed = {
        "connection \"" + path +
            "\" CONN_USB ID_TANDUQ47 port 0 name \"Board room\" uid \"00C0FFEE\" inuse false "
            "flags 0",
        "1 connection"};
    ASSERT_EQ(AwaitListing(listed), listed);

    // Two clients on the one device: one sets mic 1's gain, the other hears the unit
    // report the change.
    ChildProcess watcher({Program("tanductl"), "-c",
                          Connect(path) + "m = q.TANDUMic(1)\nadvise m\nready = 1\nprint ready\n"
                                          "wait DataChanged(PRP_GAIN) 30\nprint m.Gain\n"});
    auto watched = ReadUntil(watcher, "ready = 1");
    ASSERT_EQ(watched.back(), "ready = 1") << Joined(watched);
    const auto set = RunTanductl(Connect(path) + "m = q.TANDUMic(1)\nm.Gain = 3.0\nprint m.Gain\n");
    EXPECT_EQ(std::count(set.begin(), set.end(), "m.Gain = 3"), 1) << Joined(set);
    while (auto line = watcher.readLine(60000)) watched.push_back(*line);
    EXPECT_EQ(watcher.wait(), 0) << Joined(watched);
    EXPECT_EQ(std::count(watched.begin(), watched.end(), "event m DataChanged(49)"), 1)
        << Joined(watched);
    EXPECT_EQ(std::count(watched.begin(), watched.end(), "m.Gain = 3"), 1) << Joined(watched);
    // The unit got the set whole: GAIN, absolute, Q47, mic 1 (group 3), 300.
    const std::string log = ServerWorld::readFile(wireLog);
    EXPECT_NE(log.find("recv 4000002013000005000155550103012c\n"), std::string::npos) << log;

    // Unplugged with nobody on it: the listing goes.
    unit->unplug();
    EXPECT_EQ(AwaitListing({"0 connections"}), std::vector<std::string>{"0 connections"});

    // Plugged in again and unplugged while a client holds it: the listing stays while
    // it is in use, the client loses its link, and the unit object that lost it takes
    // the listing away. Plugged in once more, the unit is listed and a client connects
    // to it again; unplugged, the listing goes.
    unit = std::make_unique<PluggedUnit>(root(), wireLog);
    ASSERT_EQ(AwaitListing(listed), listed);
    ChildProcess holder({Program("tanductl"), "-c",
                         Connect(path) + "held = 1\nprint held\n"
                                         "wait AsyncFinish(true, \"Connection Closed.\") 30\n"
                                         "lost = 1\nprint lost\n"});
    auto held = ReadUntil(holder, "held = 1");
    ASSERT_EQ(held.back(), "held = 1") << Joined(held);
    auto inUse = listed;
    inUse[0].replace(inUse[0].find("inuse false"), 11, "inuse true");
    ASSERT_EQ(UsbConnections(), inUse);
    unit->unplug();
    auto lost = ReadUntil(holder, "lost = 1");
    EXPECT_EQ(holder.wait(), 0);
    ASSERT_FALSE(lost.empty());
    ASSERT_EQ(lost.back(), "lost = 1") << Joined(lost);
    EXPECT_EQ(AwaitListing({"0 connections"}), std::vector<std::string>{"0 connections"});

    unit = std::make_unique<PluggedUnit>(root(), wireLog);
    ASSERT_EQ(AwaitListing(listed), listed);
    const auto again = RunTanductl(Connect(path) + "print q.Quality\n");
    EXPECT_EQ(std::count(again.begin(), again.end(), "q.Quality = 6"), 1) << Joined(again);
    unit->unplug();
    EXPECT_EQ(AwaitListing({"0 connections"}), std::vector<std::string>{"0 connections"});
}

// A Q45 on USB: listed as a unit of type 20 under its cached name, a Q45 object connects
// by its path, sets processing block A's compressor threshold and another client hears
// the unit report it.
TEST_F(TanductlUsb, AQ45OnUsbIsListedAndTakesASet) {
    const std::string path = (root() / "audio" / "usb-vid_7a3c-pid_0017-0000beef").string();
    CacheName(path, "Lab", "0000BEEF");
    StartServer();
    const auto wireLog = world_.install() / "wire.log";
    PluggedUnit unit(root(), wireLog, "Q45", "0000BEEF", "Lab");
    ASSERT_EQ(unit.path(), path);
    const std::vector<std::string> listed = {
        "connection \"" + path +
            "\" CONN_USB ID_TANDUQ45 port 0 name \"Lab\" uid \"0000BEEF\" inuse false flags 0",
        "1 connection"};
    ASSERT_EQ(AwaitListing(listed), listed);

    ChildProcess watcher({Program("tanductl"), "-c",
                          Connect(path, "TANDUQ45") +
                              "p = q.TANDUProcBlock(1)\nadvise p\nready = 1\nprint ready\n"
                              "wait DataChanged(PRP_THRESHOLD) 30\nprint p.CompThreshold\n"});
    auto watched = ReadUntil(watcher, "ready = 1");
    ASSERT_EQ(watched.back(), "ready = 1") << Joined(watched);
    const auto set = RunTanductl(Connect(path, "TANDUQ45") +
                                 "p = q.TANDUProcBlock(1)\np.CompThreshold = -20\n"
                                 "print p.CompThreshold\n");
    EXPECT_EQ(std::count(set.begin(), set.end(), "p.CompThreshold = -20"), 1) << Joined(set);
    while (auto line = watcher.readLine(60000)) watched.push_back(*line);
    EXPECT_EQ(watcher.wait(), 0) << Joined(watched);
    EXPECT_EQ(std::count(watched.begin(), watched.end(), "event p DataChanged(127)"), 1)
        << Joined(watched);
    EXPECT_EQ(std::count(watched.begin(), watched.end(), "p.CompThreshold = -20"), 1)
        << Joined(watched);
    // COMPRESS for processing block A, as the unit got it over USB.
    const std::string log = ServerWorld::readFile(wireLog);
    EXPECT_NE(log.find("recv 40000020140000880003478d0105ec0103e801f400000000\n"),
              std::string::npos)
        << log;

    unit.unplug();
    EXPECT_EQ(AwaitListing({"0 connections"}), std::vector<std::string>{"0 connections"});
}

}  // namespace
