#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "idl/TANDUServeLib.h"
#include "platform/instance/InstanceLock.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"
#include "server/app/ExeModule.h"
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

    // A connection to the server on the socket and an item made on it; the serving
    // process in *server when asked.
    static bool createsItem(pid_t* server = nullptr) {
        const auto path = platform::rpc::socketPathForAppId(TANDUServeLib::APPID_TANDUServe);
        std::shared_ptr<platform::rpc::RpcClient> client;
        if (platform::com::failed(platform::rpc::RpcClient::connect(path, &client))) return false;
        platform::com::ComPtr<platform::com::IDispatch> item;
        const bool made =
            platform::com::succeeded(client->createInstance(CLSID_ServerTestItem, &item));
        if (server) *server = servingProcess();
        item.reset();
        client->close();
        return made;
    }
    // The process that listens on the server's socket (0 when none does).
    static pid_t servingProcess() {
        return serverapp_testing::ServerWorld::servingProcess(
            platform::rpc::socketPathForAppId(TANDUServeLib::APPID_TANDUServe));
    }

    // Ended (a process started by activation is not ours to reap: it may linger as a
    // zombie until its new parent reaps it).
    static bool processGone(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
    }

    // The server is the one that makes objects for clients, and ends in order on SIGTERM.
    static void expectServesUntilTerm(ServerProcessRun& server) {
        pid_t serving = 0;
        ASSERT_TRUE(eventually([&] { return !server.running() || createsItem(&serving); }, 20s));
        ASSERT_TRUE(server.running());
        EXPECT_EQ(serving, server.pid());
        server.signal(SIGTERM);
        EXPECT_EQ(server.exitCode(20s), 0);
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
    // A server with classes to offer (handing them over must not count as a client
    // leaving). A switch followed by more text is no switch: a normal start.
    ServerProcessRun first(world_, ORVANTASERVE_TEST_VARIANT, {"/RegServer", "x"});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(eventually([&] { return logShows("Initialized"); }, 20s));
    const auto upSince = std::chrono::steady_clock::now();
    // Registered at start.
    EXPECT_NE(world_.classesRootHive().find(ORVANTASERVE_TEST_VARIANT), std::string::npos);

    const auto errors = world_.install() / "second.err";
    ServerProcessRun second(world_, ORVANTASERVE_PROGRAM, {}, {}, errors);
    EXPECT_EQ(second.exitCode(20s), 1);
    EXPECT_EQ(world_.logMessages(), std::vector<std::string>{"Initialized"});
    // It says why it ends, naming the server that runs.
    EXPECT_EQ(ServerWorld::readFile(errors), "OrvantaServe is already running (process " +
                                                 std::to_string(first.pid()) +
                                                 "); this start ends.\n");
    // A start a client's activation made gives way without a word on that client's
    // terminal: the client goes on with the running server.
    const auto quiet = world_.install() / "activated.err";
    ServerProcessRun activated(world_, ORVANTASERVE_PROGRAM, {"-Embedding"}, {}, quiet);
    EXPECT_EQ(activated.exitCode(20s), 1);
    EXPECT_EQ(ServerWorld::readFile(quiet), "");
    // The first still answers its clients (a connection alone uses nothing).
    ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
    EXPECT_EQ(servingProcess(), first.pid());

    // Past the idle time (and the wait of an end), a server no client ever used is
    // still there, making objects.
    std::this_thread::sleep_until(upSince + 12s);
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(createsItem());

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

// SIGTERM, and a new server started at once while the old one is still ending: the
// new one waits for the old one to let go and then serves. It never runs on without
// a way in, and the start is not lost.
TEST_F(ServerProcess, AServerStartedWhileTheOldOneEndsTakesOver) {
    ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
    ServerProcessRun old(world_, ORVANTASERVE_TEST_VARIANT, {});
    ASSERT_TRUE(old.started());
    ASSERT_TRUE(eventually([&] { return logShows("Initialized"); }, 20s));
    old.signal(SIGTERM);
    ServerProcessRun fresh(world_, ORVANTASERVE_TEST_VARIANT, {});
    ASSERT_TRUE(fresh.started());
    EXPECT_EQ(old.exitCode(20s), 0);

    expectServesUntilTerm(fresh);
}

// The instance held by a server that no longer takes clients (one that is ending):
// a start waits for it a while and serves once it is let go; one that is never let
// go ends the start with code 1 and a line that says why.
TEST_F(ServerProcess, AStartWaitsAWhileForAServerThatIsEnding) {
    ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
    const struct {
        std::chrono::milliseconds heldFor;  // max(): never let go
        bool serves;
        const char* said;
    } cases[] = {
        {std::chrono::milliseconds::max(), false,
         "OrvantaServe: the server that is ending still holds the instance after 10 s; this "
         "start ends.\n"},
        {1500ms, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serves ? "let go" : "held");
        platform::InstanceLock ending(CExeModule::kInstanceLockName);
        ASSERT_EQ(ending.tryAcquire(), platform::InstanceLock::Result::kAcquired);
        const auto errors = world_.install() / "fresh.err";
        const auto start = std::chrono::steady_clock::now();
        ServerProcessRun fresh(world_, ORVANTASERVE_TEST_VARIANT, {}, {}, errors);
        ASSERT_TRUE(fresh.started());
        if (c.serves) {
            std::this_thread::sleep_until(start + c.heldFor);
            ending.release();
            expectServesUntilTerm(fresh);
        } else {
            EXPECT_EQ(fresh.exitCode(30s), 1);
            // The wait, then the usual 3 s after revoking the class objects.
            EXPECT_GE(std::chrono::steady_clock::now() - start, CExeModule::kEndingWait);
            EXPECT_FALSE(logShows("Initialized"));
        }
        EXPECT_EQ(ServerWorld::readFile(errors), c.said);
    }
}

// A client that asks for an object just as the server ends for want of clients (its
// class objects revoked, its lock let go, its last connections still open) gets a
// fresh server instead of "class not registered".
TEST_F(ServerProcess, AClientAtAnIdleEndGetsAFreshServer) {
    ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
    ::setenv("VANTOREL_HOME", world_.home().c_str(), 1);
    platform::Registry registry = world_.registry();
    const std::string key = "CLSID\\" + CLSID_ServerTestItem.toString();
    registry.writeString(platform::RegHive::ClassesRoot, key, "AppID",
                         TANDUServeLib::APPID_TANDUServe.toString());
    registry.writeString(platform::RegHive::ClassesRoot, key + "\\LocalServer32", "",
                         ORVANTASERVE_TEST_VARIANT);
    ServerProcessRun old(world_, ORVANTASERVE_TEST_VARIANT, {});
    ASSERT_TRUE(eventually([&] { return logShows("Initialized"); }, 20s));

    platform::com::ComPtr<platform::com::IDispatch> item;
    ASSERT_EQ(platform::rpc::activateRunningOrNew(CLSID_ServerTestItem, &item),
              platform::com::S_OK);
    item.reset();
    // The idle end: the old server lets its lock go (its connection to us still open).
    platform::InstanceLock lock(CExeModule::kInstanceLockName);
    ASSERT_TRUE(eventually(
        [&] {
            const bool free = lock.tryAcquire() == platform::InstanceLock::Result::kAcquired;
            lock.release();
            return free;
        },
        20s));
    EXPECT_EQ(platform::rpc::activateRunningOrNew(CLSID_ServerTestItem, &item),
              platform::com::S_OK);
    const pid_t fresh = servingProcess();
    EXPECT_NE(fresh, 0);
    EXPECT_NE(fresh, old.pid());
    item.reset();
    platform::rpc::closeAllConnections();
    EXPECT_EQ(old.exitCode(20s), 0);

    if (fresh > 0) {
        ::kill(fresh, SIGTERM);
        EXPECT_TRUE(eventually([&] { return processGone(fresh); }, 20s));
    }
    ::unsetenv("VANTOREL_HOME");
}

// A world goes only once the server serving in it has ended (one a client's activation
// started is no child of the test's): a server writes its settings as it ends, and one
// that ended after its world went would make the world's folders again, left behind in
// the temporary folder.
TEST(ServerWorldEnd, TheServerServingInAWorldEndsBeforeTheWorldGoes) {
    std::optional<ServerWorld> world(std::in_place);
    const std::filesystem::path root = world->home().parent_path();
    world->setApplicationPath(world->install().string());
    std::filesystem::copy_file(QUORIL_LIBRARY, world->install() / "libQuoril.so");
    ServerProcessRun server(*world, ORVANTASERVE_TEST_VARIANT, {});
    ASSERT_TRUE(eventually([&] { return world->initialized(); }, 20s));
    const auto serving = [&] {
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(world->runtime() / "vantorel", error))
            if (ServerWorld::servingProcess(entry.path()) == server.pid()) return true;
        return false;
    };
    ASSERT_TRUE(eventually(serving, 20s));
    world.reset();
    // Ended in order, its settings written, before the folder went; and nothing after.
    EXPECT_FALSE(server.running());
    EXPECT_EQ(server.exitCode(0ms), 0);
    EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
