/*
 * Runs the built tanductl as a child process against a real server and compares the lines it
 * prints. Each test gets its own ServerWorld, whose folders are put into the environment before
 * the test body runs. One test starts the server itself and feeds it connection records through a
 * test class; the other starts none and leaves that to tanductl's activation.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <string>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/tests/RpcTestEnvironment.h"
#include "server/app/tests/ServerFixture.h"
#include "server/app/tests/variant/LocatorFeeder.h"

namespace {

using namespace std::chrono_literals;
using platform::com::ComPtr;
using platform::com::IDispatch;
using platform::com::S_OK;
using platform::rpc::test::ChildProcess;
using serverapp_testing::ServerProcessRun;
using serverapp_testing::ServerWorld;

// Reads to the end of the output before waiting for the exit. A non-zero exit is reported with the
// script, but the lines are still returned for the caller to compare.
std::vector<std::string> RunTanductl(const std::string& script) {
    ChildProcess tanductl({(platform::rpc::test::binFolder() / "tanductl").string(), "-c", script});
    std::vector<std::string> lines;
    while (auto line = tanductl.readLine()) lines.push_back(*line);
    EXPECT_EQ(tanductl.wait(), 0) << script;
    return lines;
}

// tanductl against the server as built (with the test class that plays a hunter),
// reached through activation like any client.
class TanductlLocator : public ::testing::Test {
  protected:
    TanductlLocator() {
        world_.setApplicationPath(world_.install().string());
        ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
        ::setenv("VANTOREL_HOME", world_.home().c_str(), 1);
    }
    // The client is closed here because the members, the world among them, are destroyed only
    // after this body. It is null in a test that never connected.
    ~TanductlLocator() override {
        if (client_) client_->close();
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("VANTOREL_HOME");
    }

    ServerWorld world_;
    std::shared_ptr<platform::rpc::RpcClient> client_;
};

TEST_F(TanductlLocator, ListsTheConnectionsOfAFreshSnapshot) {
    // The records come from the test, never from hunting the host's ports.
    ServerProcessRun server(world_, ORVANTASERVE_TEST_VARIANT, {}, {"VANTOREL_HUNTERS=off"});
    ASSERT_TRUE(server.started());
    // A started process may not be listening yet, so the connection is tried again until it
    // succeeds or 20 seconds have passed.
    ASSERT_TRUE(serverapp_testing::eventually(
        [&] {
            return platform::com::succeeded(platform::rpc::RpcClient::connect(
                platform::rpc::socketPathForAppId(TANDUServeLib::APPID_TANDUServe), &client_));
        },
        20s));
    ComPtr<IDispatch> feeder;
    ASSERT_EQ(client_->createInstance(CLSID_ServerTestLocatorFeeder, &feeder), S_OK);
    for (const char16_t* address : {u"127.0.0.2", u"127.0.0.3"}) {
        std::array<platform::com::Variant, 1> args{
            platform::com::Variant(platform::UString(address))};
        ASSERT_EQ(feeder->Invoke(ServerTestLocatorFeeder::kAdd, platform::com::InvokeKind::Method,
                                 args, nullptr),
                  S_OK);
    }

    // Both records are CONN_TCP, so the CONN_SERIAL listing is "0 connections". The 9 put into
    // LocatorBusses reads back as 7, the value the other test reads without a put. The last
    // statement fails on purpose: `try` prints its error and keeps the exit code 0 that
    // RunTanductl expects.
    EXPECT_EQ(RunTanductl("loc = new TANDUServe.TANDULocator; connections loc; "
                          "connections loc CONN_SERIAL; bare = new TANDUServe.TANDUConnection; "
                          "print bare.Name; loc.LocatorBusses = 9; print loc.LocatorBusses; "
                          "try loc.AsyncFindNetworkUnit(\"127.0.0.9\")"),
              (std::vector<std::string>{
                  "connection \"127.0.0.3:23\" CONN_TCP ID_TANDUQ47 port 16777343 name "
                  "\"Feeder\" uid \"00C0FFEE\" inuse false flags 0",
                  "connection \"127.0.0.2:23\" CONN_TCP ID_TANDUQ47 port 16777343 name "
                  "\"Feeder\" uid \"00C0FFEE\" inuse false flags 0",
                  "2 connections", "0 connections", "bare.Name = empty", "loc.LocatorBusses = 7",
                  // A search the server cannot make says why.
                  "error 0x80040001: The network is not searched: this server's network "
                  "hunter is off."}));
}

// On a home where the server never ran, so never registered itself, tanductl reaches
// the server installed beside it (which registers itself as it starts), and that server
// ends once its client has gone, as any server does.
TEST_F(TanductlLocator, ReachesTheServerBesideItWhereNoneWasRegistered) {
    // The starting point has to be proved first: with a class already registered, the run below
    // would not show that the server beside tanductl was found.
    platform::rpc::ClassRegistration registration;
    ASSERT_EQ(platform::rpc::readClassRegistration(TANDUServeLib::CLSID_TANDULocator, registration),
              platform::com::REGDB_E_CLASSNOTREG);
    ::setenv("VANTOREL_HUNTERS", "off", 1);
    EXPECT_EQ(RunTanductl("loc = new TANDUServe.TANDULocator; print loc.LocatorBusses"),
              std::vector<std::string>{"loc.LocatorBusses = 7"});
    ::unsetenv("VANTOREL_HUNTERS");
    // The server has registered itself while serving the script, so the same lookup now succeeds.
    EXPECT_EQ(platform::rpc::readClassRegistration(TANDUServeLib::CLSID_TANDULocator, registration),
              S_OK);
    const auto socket = platform::rpc::socketPathForAppId(TANDUServeLib::APPID_TANDUServe);
    EXPECT_TRUE(serverapp_testing::eventually(
        [&] {
            std::shared_ptr<platform::rpc::RpcClient> probe;
            const bool gone =
                platform::com::failed(platform::rpc::RpcClient::connect(socket, &probe));
            // A probe that got through is itself a client, so it is closed at once; left open, it
            // could keep alive the server whose end is awaited.
            if (probe) probe->close();
            return gone;
        },
        40s));
}

}  // namespace
