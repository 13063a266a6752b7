#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/rpc/tests/RpcTestEnvironment.h"
#include "server/app/tests/ServerFixture.h"

// What the end-to-end tests of the unit models share: the programs, the output of a
// tanductl run, a unitsim of a model on a loopback address of its own, and a world in
// which activation starts the registered server.
namespace tanductl_e2e {

using namespace std::chrono_literals;
using platform::rpc::test::ChildProcess;
using serverapp_testing::ServerProcessRun;
using serverapp_testing::ServerWorld;

inline std::string Program(const char* name) {
    return (platform::rpc::test::binFolder() / name).string();
}

inline std::vector<std::string> Lines(ChildProcess& child, int timeoutMs = 60000) {
    std::vector<std::string> lines;
    while (auto line = child.readLine(timeoutMs)) lines.push_back(*line);
    return lines;
}

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

inline std::size_t Count(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(part) != std::string::npos;
    }));
}

// A simulated unit of `model` on a loopback address of its own, logging its wire.
class SimulatedUnit {
  public:
    SimulatedUnit(const std::string& model, const std::filesystem::path& wireLog,
                  const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{
            Program("unitsim"), "--model",    model,           "--address", kAddress,
            "--port",           "0",          "--udp-port",    "-1",        "--label",
            "Board room",       "--wire-log", wireLog.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        process_ = std::make_unique<ChildProcess>(args);
        if (auto line = process_->readLine(); line && line->starts_with("tcp ")) {
            connection_ = line->substr(4);
        }
    }
    ~SimulatedUnit() {
        if (process_->pid() > 0) ::kill(process_->pid(), SIGTERM);
    }
    // "address:port", empty when the simulator did not start.
    const std::string& connection() const { return connection_; }

    static constexpr const char* kAddress = "127.0.0.5";

  private:
    std::unique_ptr<ChildProcess> process_;
    std::string connection_;
};

// The whole road with real processes: tanductl activates the server as registered,
// the server's unit object talks to unitsim over TCP.
class TanductlUnitTest : public ::testing::Test {
  protected:
    TanductlUnitTest() {
        world_.setApplicationPath(world_.install().string());
        ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
        ::setenv("VANTOREL_HOME", world_.home().c_str(), 1);
        ServerProcessRun registration(world_, ORVANTASERVE_TEST_VARIANT, {"/RegServer"});
        registered_ = registration.exitCode(20s) == 0;
    }
    ~TanductlUnitTest() override {
        // The server that activation started ends before its world goes.
        world_.endServers();
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("VANTOREL_HOME");
    }

    // The statements that connect a new unit `q` of class `coclass` to `connection` and
    // wait until it is connected and every object of it is read.
    static std::string ConnectAndRead(const std::string& connection,
                                      const std::string& coclass = "TANDUQ47") {
        return "q = new TANDUServe." + coclass +
               "\n"
               "advise q\n"
               "q.ConnectionType = CONN_TCP\n"
               "q.ConnectionString = \"" +
               connection +
               "\"\n"
               "q.AsyncConnect\n"
               // The link's outcome comes through the event pool, the quality straight
               // from the thread that read the unit, so either may come first; the unit
               // is current only once its link is up and everything is read.
               "wait QualityChanged(QUALITY_CURRENT) 20\n";
    }

    std::filesystem::path File(const std::string& name) const { return world_.install() / name; }

    ServerWorld world_;
    bool registered_ = false;
};

}  // namespace tanductl_e2e
