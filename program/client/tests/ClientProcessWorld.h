/*
 * Gives each test a world of real processes and cleans up after it. The fixture points environment
 * variables at the world's folders, may run the server once to register it, and then creates the
 * ServerAccess that the tests start themselves. Teardown goes the other way: the client side lets
 * go first, then the servers end, then the variables are unset. Those variables belong to the
 * whole process, so two fixtures must not be alive in it at once.
 */
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/rpc/tests/RpcTestEnvironment.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerAccess.h"
#include "server/app/tests/ServerFixture.h"

// Real processes: the server as built, registered in a world of its own, activated by
// the program's ServerAccess, and unitsim playing a unit on a loopback address.
namespace client::testing {

using namespace std::chrono_literals;
using platform::rpc::test::ChildProcess;

inline std::string Program(const char* name) {
    return (platform::rpc::test::binFolder() / name).string();
}

// A simulated unit of `model`, listening on a loopback address of its own.
class SimulatedUnit {
  public:
    // The extra arguments follow the fixed ones. The port is passed as 0, so the address to
    // connect to is known only from what the simulator prints.
    explicit SimulatedUnit(const std::string& model, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{
            Program("unitsim"), "--model", model,     "--address", "127.0.0.9", "--port", "0",
            "--udp-port",       "-1",      "--label", "Board room"};
        args.insert(args.end(), extra.begin(), extra.end());
        process_ = std::make_unique<ChildProcess>(args);
        // The first line is expected to start with "tcp "; dropping those four characters turns
        // "tcp X" into "X". With no line, or another one, connection_ stays empty, and the test
        // has to check for that.
        if (auto line = process_->readLine(); line && line->starts_with("tcp "))
            connection_ = line->substr(4);
    }
    ~SimulatedUnit() {
        // The process object is still alive here, since members are destroyed after this body. The
        // test on the pid keeps kill from signalling a process group.
        if (process_->pid() > 0) ::kill(process_->pid(), SIGTERM);
    }
    const std::string& connection() const { return connection_; }

  private:
    std::unique_ptr<ChildProcess> process_;
    std::string connection_;
};

class ClientProcessTest : public ::testing::Test {
  protected:
    // The variables are set before the registration run and before the access is created, so both
    // work in this world. A constructor cannot use fatal assertions, so the outcome goes into
    // registered_ for the test to assert; it is true only for exit code 0 within 20 s.
    explicit ClientProcessTest(bool registerServer = true) {
        world_.setApplicationPath(world_.install().string());
        ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
        ::setenv("VANTOREL_HOME", world_.home().c_str(), 1);
        if (registerServer) {
            serverapp_testing::ServerProcessRun registration(world_, ORVANTASERVE_TEST_VARIANT,
                                                             {"/RegServer"});
            registered_ = registration.exitCode(20s) == 0;
        }
        access_ = std::make_unique<ServerAccess>(ServerAccess::Options{executor_.executor(), 10s});
    }
    // The access goes before the connections it uses are closed, and the variables are unset last,
    // once the servers that ran under them have ended.
    ~ClientProcessTest() override {
        access_.reset();
        platform::rpc::closeAllConnections();
        // The server that activation started ends before its world goes.
        world_.endServers();
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("VANTOREL_HOME");
    }

    // Finds the process behind the socket of the server's application id; the tests take 0 to mean
    // that none serves.
    static pid_t ServingProcess() {
        return serverapp_testing::ServerWorld::servingProcess(
            platform::rpc::socketPathForAppId(TANDUServeLib::APPID_TANDUServe));
    }

    // Declared first and so destroyed last: the access and its executor are gone before the world
    // is. The executor likewise outlives the access built with it.
    serverapp_testing::ServerWorld world_;
    bool registered_ = false;
    QtExecutor executor_;
    std::unique_ptr<ServerAccess> access_;
};

}  // namespace client::testing
