#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rpc/tests/RpcTestEnvironment.h"
#include "server/app/tests/ServerFixture.h"

// What the end-to-end tests of units on USB share: the programs, a simulated unit
// plugged in by unitsim, and a server whose USB hunter alone runs, reached by tanductl.
namespace tanductl_usb {

using namespace std::chrono_literals;
using platform::rpc::test::ChildProcess;
using serverapp_testing::ServerProcessRun;
using serverapp_testing::ServerWorld;

inline std::string Program(const char* name) {
    return (platform::rpc::test::binFolder() / name).string();
}

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

inline std::vector<std::string> RunTanductl(const std::string& script) {
    ChildProcess tanductl({Program("tanductl"), "-c", script});
    std::vector<std::string> lines;
    while (auto line = tanductl.readLine(60000)) lines.push_back(*line);
    tanductl.wait();
    return lines;
}

// Reads a client's lines up to the one that says it is ready (or an error).
inline std::vector<std::string> ReadUntil(ChildProcess& client, const std::string& ready) {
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

// A server run in a world of its own whose only hunter is the USB one, with tanductl
// clients that list its USB connections and connect to them.
class UsbServerTest : public ::testing::Test {
  protected:
    UsbServerTest() {
        world_.setApplicationPath(world_.install().string());
        ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
        ::setenv("VANTOREL_HOME", world_.home().c_str(), 1);
    }
    ~UsbServerTest() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("VANTOREL_HOME");
    }

    // Why the test's server is gone; empty while it runs. A server whose device bed
    // broke (umockdev's preload ends it when its device's handler no longer answers)
    // fails the test at once: a client would only start another server, which knows
    // nothing of the test's devices, and wait on it.
    std::string ServerGone() {
        if (!server_ || server_->running()) return {};
        const std::optional<int> code = server_->exitCode(std::chrono::milliseconds(0));
        return "the test's server ended (" +
               (code ? "exit code " + std::to_string(*code) : std::string("killed by a signal")) +
               "; its messages are above)";
    }
    std::vector<std::string> UsbConnections() {
        if (const std::string gone = ServerGone(); !gone.empty()) {
            ADD_FAILURE() << gone;
            return {gone};
        }
        return RunTanductl("loc = new TANDUServe.TANDULocator; connections loc CONN_USB");
    }
    // Looks again until the USB listing is `lines`; the last look otherwise.
    std::vector<std::string> AwaitListing(const std::vector<std::string>& lines) {
        std::vector<std::string> seen;
        serverapp_testing::eventually(
            [&] {
                seen = UsbConnections();
                return seen == lines || !ServerGone().empty();
            },
            std::chrono::seconds(20));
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

    // Starts the server with only its USB hunter, with `environment` added.
    void StartServer(const std::vector<std::string>& environment) {
        // ctest keeps hunters off for every server; this one hunts on USB only.
        ::unsetenv("VANTOREL_HUNTERS");
        std::vector<std::string> env{"VANTOREL_HUNTERS=usb"};
        env.insert(env.end(), environment.begin(), environment.end());
        server_ = std::make_unique<serverapp_testing::ServerProcessRun>(
            world_, ORVANTASERVE_TEST_VARIANT, std::vector<std::string>{}, env);
        ASSERT_TRUE(server_->started());
        ASSERT_TRUE(serverapp_testing::eventually([&] { return world_.initialized(); },
                                                  std::chrono::seconds(20)));
    }
    // The label and serial number of a connection string, as an earlier run cached them.
    void CacheName(const std::string& path, const std::string& label, const std::string& uid) {
        world_.registry().writeString(platform::RegHive::CurrentUser,
                                      "Software\\Vantorel\\Orvanta\\USBNameCache", "Key0",
                                      path + "|" + label + "|" + uid);
    }

    serverapp_testing::ServerWorld world_;
    std::unique_ptr<serverapp_testing::ServerProcessRun> server_;
};

}  // namespace tanductl_usb
