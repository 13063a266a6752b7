#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/rpc/tests/RpcTestEnvironment.h"
#include "server/app/tests/ServerFixture.h"

namespace {

using namespace std::chrono_literals;
using platform::rpc::test::ChildProcess;
using serverapp_testing::ServerProcessRun;
using serverapp_testing::ServerWorld;

std::string Program(const char* name) {
    return (platform::rpc::test::binFolder() / name).string();
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

std::vector<std::string> RunTanductl(const std::string& script) {
    ChildProcess tanductl({Program("tanductl"), "-c", script});
    std::vector<std::string> lines;
    while (auto line = tanductl.readLine(60000)) lines.push_back(*line);
    tanductl.wait();
    return lines;
}

// Reads a client's lines up to the one that says it is ready (or an error).
std::vector<std::string> ReadUntil(ChildProcess& client, const std::string& ready) {
    std::vector<std::string> lines;
    while (auto line = client.readLine(60000)) {
        lines.push_back(*line);
        if (*line == ready || line->starts_with("error")) break;
    }
    return lines;
}

// A simulated unit plugged in over USB under the device root; unplugged when it ends.
class PluggedUnit {
  public:
    PluggedUnit(const std::filesystem::path& root, const std::filesystem::path& wireLog,
                const std::string& model = "Q47", const std::string& uid = "00C0FFEE",
                const std::string& label = "Board room") {
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            Program("unitsim"), "--model", model, "--address", "127.0.0.6", "--port", "0",
            "--udp-port", "-1", "--label", label, "--uid", uid, "--meter-rate", "0", "--wire-log",
            wireLog.string(), "--usb", root.string()});
        while (auto line = process_->readLine()) {
            if (line->starts_with("usb ")) {
                path_ = line->substr(4);
                break;
            }
        }
    }
    ~PluggedUnit() { unplug(); }
    void unplug() {
        if (process_ && process_->pid() > 0) {
            ::kill(process_->pid(), SIGTERM);
            process_->wait();
        }
        process_.reset();
    }
    // The device path; empty when the simulator did not plug in.
    const std::string& path() const { return path_; }

  private:
    std::unique_ptr<ChildProcess> process_;
    std::string path_;
};

// The whole road over USB with real processes: the server's USB hunter watches a device
// root, unitsim plugs a Q47 in there, and tanductl clients connect to it by its path.
class TanductlUsb : public ::testing::Test {
  protected:
    TanductlUsb() {
        world_.setApplicationPath(world_.install().string());
        ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
        ::setenv("VANTOREL_HOME", world_.home().c_str(), 1);
        std::filesystem::create_directory(root());
    }
    ~TanductlUsb() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("VANTOREL_HOME");
    }
    std::filesystem::path root() const { return world_.install() / "devices"; }

    std::vector<std::string> UsbConnections() {
        return RunTanductl("loc = new TANDUServe.TANDULocator; connections loc CONN_USB");
    }
    // Looks again until the USB listing is `lines`; the last look otherwise.
    std::vector<std::string> AwaitListing(const std::vector<std::string>& lines) {
        std::vector<std::string> seen;
        serverapp_testing::eventually(
            [&] {
                seen = UsbConnections();
                return seen == lines;
            },
            20s);
        return seen;
    }
    static std::string Connect(const std::string& path, const std::string& coclass = "TANDUQ47") {
        return "q = new TANDUServe." + coclass +
               "\n"
               "advise q\n"
               "q.ConnectionType = CONN_USB\n"
               "q.ConnectionString = \"" +
               path +
               "\"\n"
               "q.AsyncConnect\n"
               // The link's outcome comes through the event pool, the quality straight
               // from the thread that read the unit, so either may come first; the unit
               // is current only once its link is up and everything is read.
               "wait QualityChanged(QUALITY_CURRENT) 30\n";
    }

    // Starts the server with its USB hunter on the device root only.
    void StartServer() {
        // ctest keeps hunters off for every server; this one watches the device root only.
        ::unsetenv("VANTOREL_HUNTERS");
        server_ = std::make_unique<ServerProcessRun>(
            world_, ORVANTASERVE_TEST_VARIANT, std::vector<std::string>{},
            std::vector<std::string>{"VANTOREL_HUNTERS=usb",
                                     "VANTOREL_DEVICE_ROOT=" + root().string()});
        ASSERT_TRUE(server_->started());
        ASSERT_TRUE(serverapp_testing::eventually([&] { return world_.initialized(); }, 20s));
    }
    // The label and serial number of a connection string, as an earlier run cached them.
    void CacheName(const std::string& path, const std::string& label, const std::string& uid) {
        world_.registry().writeString(platform::RegHive::CurrentUser,
                                      "Software\\Vantorel\\Orvanta\\USBNameCache", "Key0",
                                      path + "|" + label + "|" + uid);
    }

    ServerWorld world_;
    std::unique_ptr<ServerProcessRun> server_;
};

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
