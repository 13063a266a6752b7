#include <gtest/gtest.h>

#include <algorithm>

#include "server/app/tests/ServerFixture.h"

namespace {

using namespace std::chrono_literals;
using serverapp_testing::ServerProcessRun;
using serverapp_testing::ServerWorld;
using serverapp_testing::waitFor;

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
    ASSERT_TRUE(waitFor([&] { return logShows("Initialized"); }, 20s));
    const auto upSince = std::chrono::steady_clock::now();
    // Registered at start.
    EXPECT_NE(world_.classesRootHive().find(ORVANTASERVE_PROGRAM), std::string::npos);

    ServerProcessRun second(world_, ORVANTASERVE_PROGRAM, {});
    EXPECT_EQ(second.exitCode(20s), 1);
    EXPECT_EQ(world_.logMessages(), std::vector<std::string>{"Initialized"});

    // Past the idle time, a server no client ever used is still there.
    std::this_thread::sleep_until(upSince + 9s);
    EXPECT_TRUE(first.running());

    first.signal(SIGTERM);
    EXPECT_EQ(first.exitCode(20s), 0);
    EXPECT_EQ(world_.logMessages(), (std::vector<std::string>{"Initialized", "Terminated"}));
}

}  // namespace
