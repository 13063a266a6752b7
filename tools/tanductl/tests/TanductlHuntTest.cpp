#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

std::vector<std::string> RunTanductl(const std::string& script) {
    ChildProcess tanductl({(platform::rpc::test::binFolder() / "tanductl").string(), "-c", script});
    std::vector<std::string> lines;
    while (auto line = tanductl.readLine()) lines.push_back(*line);
    tanductl.wait();
    return lines;
}

// A simulated unit on its own loopback address: its TCP and discovery ports as it
// printed them.
class Unit {
  public:
    Unit(const std::vector<std::string>& args) : process_(Command(args)) {
        while (auto line = process_.readLine()) {
            if (line->starts_with("tcp ")) tcpPort_ = PortOf(*line);
            if (line->starts_with("udp ")) {
                udpPort_ = PortOf(*line);
                break;
            }
        }
    }
    ~Unit() {
        if (process_.pid() > 0) ::kill(process_.pid(), SIGTERM);
    }
    int tcpPort() const { return tcpPort_; }
    int udpPort() const { return udpPort_; }

  private:
    static std::vector<std::string> Command(std::vector<std::string> args) {
        args.insert(args.begin(), (platform::rpc::test::binFolder() / "unitsim").string());
        return args;
    }
    static int PortOf(const std::string& line) {
        return std::stoi(line.substr(line.rfind(':') + 1));
    }

    ChildProcess process_;
    int tcpPort_ = 0;
    int udpPort_ = 0;
};

// A port free on the loopback network now, for a simulator to take.
int FreePort(int type) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    ::close(fd);
    return bound ? ntohs(local.sin_port) : 0;
}

// The whole road: simulated units answer the server's discovery probe, its network
// hunter lists them, and a client process reads them through tanductl.
TEST(TanductlHunt, AClientListsTheUnitsTheSimulatorsAnnounce) {
    ServerWorld world;
    world.setApplicationPath(world.install().string());
    ::setenv("XDG_RUNTIME_DIR", world.runtime().c_str(), 1);
    ::setenv("VANTOREL_HOME", world.home().c_str(), 1);

    // The server takes the discovery port first; the units join it on their own
    // addresses, and both listen for TCP on the one unit port.
    const std::string udp = std::to_string(FreePort(SOCK_DGRAM));
    const std::string tcp = std::to_string(FreePort(SOCK_STREAM));
    // ctest keeps hunters off for every server; this one hunts the two addresses.
    ::unsetenv("VANTOREL_HUNTERS");
    ServerProcessRun server(
        world, ORVANTASERVE_TEST_VARIANT, {},
        {"VANTOREL_HUNTERS=network", "VANTOREL_DISCOVERY=127.0.0.2,127.0.0.3:" + udp,
         "VANTOREL_UNIT_PORT=" + tcp});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(serverapp_testing::eventually([&] { return world.initialized(); }, 20s));
    ASSERT_EQ(RunTanductl("loc = new TANDUServe.TANDULocator; print loc.Active"),
              std::vector<std::string>{"loc.Active = true"});
    Unit first({"--model", "Q47", "--address", "127.0.0.2", "--port", tcp, "--udp-address",
                "127.0.0.2", "--udp-port", udp, "--label", "Board room", "--uid", "00C0FFEE"});
    Unit second({"--model", "Q45", "--address", "127.0.0.3", "--port", tcp, "--udp-address",
                 "127.0.0.3", "--udp-port", udp, "--label", "Lab", "--uid", "0000BEEF"});
    ASSERT_EQ(first.udpPort(), std::stoi(udp));
    ASSERT_EQ(second.udpPort(), std::stoi(udp));
    // The hunters scan again at once instead of at the end of their wait.
    ASSERT_EQ(RunTanductl("loc = new TANDUServe.TANDULocator; loc.AsyncRefresh"),
              std::vector<std::string>{});

    // A first scan may end before a client is there to hear of it: each look takes a
    // fresh snapshot, until both units are listed.
    const std::vector<std::string> listed = {
        "connection \"127.0.0.3:" + tcp +
            "\" CONN_TCP ID_TANDUQ45 port 50331775 name \"Lab\" uid \"0000BEEF\" inuse false "
            "flags 0",
        "connection \"127.0.0.2:" + tcp +
            "\" CONN_TCP ID_TANDUQ47 port 33554559 name \"Board room\" uid \"00C0FFEE\" inuse "
            "false flags 0",
        "2 connections"};
    std::vector<std::string> lines;
    const bool found = serverapp_testing::eventually(
        [&] {
            lines = RunTanductl("loc = new TANDUServe.TANDULocator; connections loc CONN_TCP");
            return lines.size() == 3;
        },
        20s);
    ASSERT_TRUE(found) << (lines.empty() ? std::string("no output") : lines.back());
    // Newest first; which unit answered first is up to the network.
    if (lines[0] != listed[0]) std::swap(lines[0], lines[1]);
    EXPECT_EQ(lines, listed);

    // A hunt for an address: the answer comes back through the event pool.
    EXPECT_EQ(RunTanductl("loc = new TANDUServe.TANDULocator; advise loc; "
                          "loc.AsyncFindNetworkUnit(\"127.0.0.2\"); loc.AsyncRefresh; "
                          "wait AsyncFoundNetworkUnit"),
              (std::vector<std::string>{"event loc AsyncFoundNetworkUnit(\"127.0.0.2:" + tcp +
                                        "\", 2)"}));
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("VANTOREL_HOME");
}

}  // namespace
