#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/core/tests/HunterTestSupport.h"
#include "sim/unit/tests/UnitsimProcess.h"

namespace {

using hunter_test::eventually;

// A unitsim program on its own loopback address, answering discovery there.
class DiscoverableUnit {
  public:
    DiscoverableUnit(const std::string& address, const std::string& model, std::uint16_t tcpPort,
                     std::uint16_t discoveryPort)
        : unitsim_({"--model", model, "--address", address, "--port", std::to_string(tcpPort),
                    "--udp-address", address, "--udp-port", std::to_string(discoveryPort),
                    "--label", "Unit " + address}) {}

    // True once the program has said it answers discovery (at most 5 s).
    bool listening() {
        std::string text;
        char c = 0;
        while (text.find("udp ") == std::string::npos || text.back() != '\n') {
            pollfd fd{unitsim_.output(), POLLIN, 0};
            if (::poll(&fd, 1, 5000) <= 0 || ::read(unitsim_.output(), &c, 1) != 1) return false;
            text += c;
        }
        return true;
    }

  private:
    sim::testing::UnitsimProcess unitsim_;
};

// What a server process started with the hunter variables does: its locator hunts the
// units its environment points it at, with the production waits.
TEST(TANDULocatorUnitsim, TheEnvironmentPointsTheHunterAtSimulatedUnits) {
    hunter_test::HunterFixture world;
    const std::uint16_t discovery = hunter_test::freePort(SOCK_DGRAM);
    const std::uint16_t tcp = hunter_test::freePort(SOCK_STREAM);
    const char* hunters = ::getenv("VANTOREL_HUNTERS");
    const std::string before = hunters != nullptr ? hunters : "";
    ::setenv("VANTOREL_HUNTERS", "network", 1);
    ::setenv("VANTOREL_DISCOVERY", ("127.0.0.2,127.0.0.3:" + std::to_string(discovery)).c_str(), 1);
    ::setenv("VANTOREL_UNIT_PORT", std::to_string(tcp).c_str(), 1);
    CTANDULocator locator;
    if (before.empty()) {
        ::unsetenv("VANTOREL_HUNTERS");
    } else {
        ::setenv("VANTOREL_HUNTERS", before.c_str(), 1);
    }
    ::unsetenv("VANTOREL_DISCOVERY");
    ::unsetenv("VANTOREL_UNIT_PORT");
    ASSERT_TRUE(locator.Start());

    // The units join the discovery port once the hunter holds it.
    DiscoverableUnit q45("127.0.0.2", "Q45", tcp, discovery);
    DiscoverableUnit q47("127.0.0.3", "Q47", tcp, discovery);
    ASSERT_TRUE(q45.listening());
    ASSERT_TRUE(q47.listening());
    locator.Refresh();
    ASSERT_TRUE(eventually([&] { return locator.GetCount() == 2; }, std::chrono::seconds(15)));
    auto listed = locator.GetConnections();
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        return a.GetConnectionString() < b.GetConnectionString();
    });
    EXPECT_EQ(listed[0].GetConnectionString(), "127.0.0.2:" + std::to_string(tcp));
    EXPECT_EQ(listed[0].GetDeviceType(), 20u);
    EXPECT_EQ(listed[0].GetLabel(), "Unit 127.0.0.2");
    EXPECT_EQ(listed[1].GetConnectionString(), "127.0.0.3:" + std::to_string(tcp));
    EXPECT_EQ(listed[1].GetDeviceType(), 19u);
    locator.Stop();
}

}  // namespace
