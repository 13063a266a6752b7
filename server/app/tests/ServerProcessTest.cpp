#include <gtest/gtest.h>

#include <algorithm>

#include "idl/TANDUServeLib.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcPaths.h"
#include "server/app/tests/ServerFixture.h"
#include "server/app/tests/variant/TestItem.h"

namespace {

using namespace std::chrono_literals;
using serverapp_testing::eventually;
using serverapp_testing::ServerProcessRun;
using serverapp_testing::ServerWorld;

class ServerProcess : public ::testing::Test {
  protected:
    ServerProcess() {
        world_.setApplicationPath(world_.install().string());
        std::filesystem::copy_file(QUORIL_LIBRARY, world_.install() / "libQuoril.so");
    }

    bool logShows(const std::string& message) const {
        const auto messages = world_.logMessages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }

    ServerWorld world_;
};

TEST_F(ServerProcess, SwitchesActAndEndWithoutALog) {
    const struct {
        const char* argument;
        bool registeredAfter;
    } cases[] = {{"-regserver", true}, {"/UnRegServer", false}, {"/REGSERVER", true}};
    for (const auto& c : cases) {
        ServerProcessRun server(world_, ORVANTASERVE_PROGRAM, {c.argument});
        ASSERT_TRUE(server.started());
        EXPECT_EQ(server.exitCode(20s), 0) << c.argument;
        const bool registered =
            world_.classesRootHive().find(ORVANTASERVE_PROGRAM) != std::string::npos;
        EXPECT_EQ(registered, c.registeredAfter) << c.argument;
        EXPECT_FALSE(std::filesystem::exists(world_.logPath())) << c.argument;
    }
}

TEST_F(ServerProcess, AnUnusedServerStaysUpASecondStartEndsWith1AndTermEndsItInOrder) {
    // A switch followed by more text is no switch: a normal start.
    ServerProcessRun first(world_, ORVANTASERVE_PROGRAM, {"/RegServer", "x"});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(eventually([&] { return logShows("Initialized"); }, 20s));
    const auto upSince = std::chrono::steady_clock::now();
    // Registered at start.
    EXPECT_NE(world_.classesRootHive().find(ORVANTASERVE_PROGRAM), std::string::npos);

    ServerProcessRun second(world_, ORVANTASERVE_PROGRAM, {});
    EXPECT_EQ(second.exitCode(20s), 1);
    EXPECT_EQ(world_.logMessages(), std::vector<std::string>{"Initialized"});
    // The first still answers its clients.
    ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
    std::shared_ptr<platform::rpc::RpcClient> client;
    EXPECT_EQ(platform::rpc::RpcClient::connect(
                  platform::rpc::socketPathForAppId(TANDUServeLib::APPID_TANDUServe), &client),
              platform::com::S_OK);
    client.reset();

    // Past the idle time, a server no client ever used is still there.
    std::this_thread::sleep_until(upSince + 9s);
    EXPECT_TRUE(first.running());

    first.signal(SIGTERM);
    EXPECT_EQ(first.exitCode(20s), 0);
    EXPECT_EQ(world_.logMessages(), (std::vector<std::string>{"Initialized", "Terminated"}));
}

TEST_F(ServerProcess, ADisplayThatCannotBeReachedLeavesTheServerHeadless) {
    ServerProcessRun server(world_, ORVANTASERVE_PROGRAM, {}, {"DISPLAY=:99"});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(eventually([&] { return logShows("Initialized"); }, 20s));
    server.signal(SIGTERM);
    EXPECT_EQ(server.exitCode(20s), 0);
    EXPECT_EQ(world_.logMessages(), (std::vector<std::string>{"Initialized", "Terminated"}));
}

TEST_F(ServerProcess, TheLastReleaseEndsTheServerEightSecondsLaterUnlessANewObjectCame) {
    using Clock = std::chrono::steady_clock;
    ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
    ServerProcessRun server(world_, ORVANTASERVE_TEST_VARIANT, {});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(eventually([&] { return logShows("Initialized"); }, 20s));

    std::shared_ptr<platform::rpc::RpcClient> client;
    ASSERT_EQ(platform::rpc::RpcClient::connect(
                  platform::rpc::socketPathForAppId(TANDUServeLib::APPID_TANDUServe), &client),
              platform::com::S_OK);
    platform::com::ComPtr<platform::com::IDispatch> item;
    ASSERT_EQ(client->createInstance(CLSID_ServerTestItem, &item), platform::com::S_OK);
    item.reset();
    const auto firstRelease = Clock::now();

    // A new object within the 8 seconds keeps the server past them.
    std::this_thread::sleep_until(firstRelease + 4s);
    ASSERT_EQ(client->createInstance(CLSID_ServerTestItem, &item), platform::com::S_OK);
    std::this_thread::sleep_until(firstRelease + 10s);
    EXPECT_TRUE(server.running());

    item.reset();
    const auto lastRelease = Clock::now();
    // 8 seconds of quiet, then the 3-second wait after revoking the class objects.
    EXPECT_EQ(server.exitCode(30s), 0);
    const auto lived = Clock::now() - lastRelease;
    EXPECT_GE(lived, 10500ms);
    EXPECT_LE(lived, 16s);
    EXPECT_EQ(world_.logMessages(), (std::vector<std::string>{"Initialized", "Terminated"}));
}

}  // namespace
