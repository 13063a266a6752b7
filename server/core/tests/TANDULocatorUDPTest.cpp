#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "server/core/locator/TANDULocatorSerial.h"
#include "server/core/locator/TANDULocatorUDP.h"
#include "server/core/service/LogFile.h"
#include "server/core/service/RegistryHelpers.h"
#include "server/core/service/ServerProcess.h"
#include "server/core/tests/HunterTestSupport.h"
#include "sim/unit/SimTcpServer.h"
#include "sim/unit/SimUdpResponder.h"
#include "sim/unit/SimUnit.h"

namespace {

using namespace std::chrono_literals;
using hunter_test::eventually;
using hunter_test::ip;

sim::SimUnitConfig unitAt(const char* address, sim::SimModel model, const char* label,
                          std::uint32_t uid) {
    sim::SimUnitConfig config;
    config.model = model;
    config.label = label;
    config.uid = uid;
    config.ipAddress = ntohl(ip(address));
    config.unitFlags = 0x21;
    return config;
}

// An answer as a unit sends it: `size` bytes, the 131-byte answer at their end.
std::vector<std::uint8_t> answer(std::uint8_t type, const char* address, std::size_t size = 131,
                                 const std::string& label = "Unit") {
    if (size < 131) {
        auto whole = answer(type, address, 131, label);
        return {whole.end() - static_cast<long>(size), whole.end()};
    }
    std::vector<std::uint8_t> bytes(size, 0xEE);
    std::uint8_t* at = bytes.data() + size - 131;
    std::fill(at, at + 131, 0);
    at[0] = type;
    std::copy(label.begin(), label.end(), at + 2);
    const std::uint8_t serial[] = {0x00, 0xAB, 0xCD, 0x01};
    std::copy(std::begin(serial), std::end(serial), at + 19);
    const std::uint32_t where = ip(address);
    std::memcpy(at + 23, &where, 4);
    at[130] = 7;
    return bytes;
}

// The messages of a server log's timed lines, without their times.
std::vector<std::string> logMessages(const std::filesystem::path& path) {
    std::vector<std::string> messages;
    std::ifstream log(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(log)),
                              std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at + CLogFile::kRecordBytes <= written.size();
         at += CLogFile::kRecordBytes) {
        std::string text = written.substr(at, CLogFile::kTextBytes);
        text.erase(text.find_last_not_of(' ') + 1);
        messages.push_back(text.substr(text.find("]-") + 2));
    }
    return messages;
}

class NetworkHunterTest : public ::testing::Test, public hunter_test::HunterFixture {
  protected:
    void SetUp() override {
        settings.network.enabled = true;
        settings.network.discoveryPort = hunter_test::freePort(SOCK_DGRAM);
        settings.network.probeTargets = {ip("127.0.0.2"), ip("127.0.0.3")};
    }
    CTANDULocatorUDP& hunter() { return *locator->GetNetworkHunter(); }
    std::uint16_t discoveryPort() const { return settings.network.discoveryPort; }
    std::string tcp(const char* address) const {
        return std::string(address) + ":" + std::to_string(settings.network.unitPort);
    }

    bool seen(const char* address) {
        for (const auto& entry : hunter().GetSeenTable()) {
            if (entry.address == ip(address)) return entry.seen;
        }
        return false;
    }

    // One broadcast pass on the manual clock: once `answered` holds, time runs on
    // until the pass has ended.
    void broadcastPass(platform::ManualClock& clock, const std::function<bool()>& answered) {
        auto pass = std::async(std::launch::async, [this] { hunter().BroadcastPass(); });
        ASSERT_TRUE(eventually(answered));
        while (pass.wait_for(1ms) != std::future_status::ready) clock.advance(50ms);
    }

    void sendToHunter(const std::vector<std::uint8_t>& bytes) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(discoveryPort());
        to.sin_addr.s_addr = ip("127.0.0.1");
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(fd);
    }
};

TEST_F(NetworkHunterTest, UnitsThatAnswerTheProbeAreListedAndThoseThatStopAreRemoved) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    start();
    ASSERT_TRUE(hunter().IsOpen());
    sim::SimUnit first(unitAt("127.0.0.2", sim::kModelQ45, "Lobby", 0x00C0FFEE));
    sim::SimUnit second(unitAt("127.0.0.3", sim::kModelQ47, "Board Room", 0x1234));
    sim::SimUdpResponder firstResponder(first);
    auto secondResponder = std::make_unique<sim::SimUdpResponder>(second);
    ASSERT_TRUE(firstResponder.start("127.0.0.2", discoveryPort()));
    ASSERT_TRUE(secondResponder->start("127.0.0.3", discoveryPort()));

    broadcastPass(clock, [&] { return seen("127.0.0.2") && seen("127.0.0.3"); });
    // The probe goes out twice; each unit is listed once.
    EXPECT_TRUE(eventually([&] { return first.probesAnswered() == 2; }));
    auto listed = locator->GetConnections();
    ASSERT_EQ(listed.size(), 2u);
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        return a.GetConnectionString() < b.GetConnectionString();
    });
    EXPECT_EQ(listed[0].GetConnectionString(), tcp("127.0.0.2"));
    EXPECT_EQ(listed[0].GetConnectionType(), kConnTcp);
    EXPECT_EQ(listed[0].GetPort(), ip("127.0.0.2"));
    EXPECT_EQ(listed[0].GetDeviceType(), 20u);
    EXPECT_EQ(listed[0].GetLabel(), "Lobby");
    EXPECT_EQ(listed[0].GetUID(), "00C0FFEE");
    EXPECT_EQ(listed[0].GetName(), "");
    EXPECT_EQ(listed[0].GetUnitFlags(), 0x21);
    EXPECT_EQ(listed[1].GetConnectionString(), tcp("127.0.0.3"));
    EXPECT_EQ(listed[1].GetDeviceType(), 19u);
    EXPECT_EQ(listed[1].GetUID(), "00001234");

    // The second unit goes silent: gone after the next pass; the first, in use, stays
    // even when it goes silent too.
    locator->MarkInUse(tcp("127.0.0.2"));
    secondResponder.reset();
    // The pass has begun once the unit has its third probe: from then on it is seen
    // only by its answer in this pass.
    broadcastPass(clock, [&] { return first.probesAnswered() >= 3 && seen("127.0.0.2"); });
    listed = locator->GetConnections();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].GetConnectionString(), tcp("127.0.0.2"));

    first.setFault(sim::SimFault::kSilent);
    broadcastPass(clock, [&] { return first.probesAnswered() >= 5; });
    EXPECT_EQ(locator->GetCount(), 1u);
    locator->ReleaseInUse(tcp("127.0.0.2"));
    broadcastPass(clock, [&] { return first.probesAnswered() >= 7; });
    EXPECT_EQ(locator->GetCount(), 0u);
}

TEST_F(NetworkHunterTest, OnlyWholeAnswersOfAcceptedUnitsWithAnAddressAreListed) {
    start();
    std::vector<std::vector<std::uint8_t>> ignored = {
        answer(20, "127.0.0.9", 130),  // short
        answer(20, "0.0.0.0"),         // no address
        answer(21, "127.0.0.9"),       // a model the mask leaves out
        answer(22, "127.0.0.9"),       // no model at all
    };
    for (const auto& bytes : ignored) sendToHunter(bytes);
    // Longer than the answer, and a label that fills its field without its NUL.
    sendToHunter(answer(19, "127.0.0.7", 200, "ABCDEFGHIJKLMNOPQ"));
    // Longer than 8 KiB: the answer at its end is read all the same.
    sendToHunter(answer(20, "127.0.0.8", 9000, "Long"));
    ASSERT_TRUE(eventually([&] { return locator->GetCount() > 1; }));
    auto listed = locator->GetConnections();
    ASSERT_EQ(listed.size(), 2u);
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        return a.GetConnectionString() < b.GetConnectionString();
    });
    EXPECT_EQ(listed[0].GetConnectionString(), tcp("127.0.0.7"));
    EXPECT_EQ(listed[0].GetDeviceType(), 19u);
    EXPECT_EQ(listed[0].GetLabel(), "ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(listed[0].GetUID(), "00ABCD01");
    EXPECT_EQ(listed[0].GetUnitFlags(), 7);
    EXPECT_EQ(listed[1].GetConnectionString(), tcp("127.0.0.8"));
    EXPECT_EQ(listed[1].GetDeviceType(), 20u);
    EXPECT_EQ(listed[1].GetLabel(), "Long");
}

TEST_F(NetworkHunterTest, ReadsTheAnswerFromItsLast131Bytes) {
    const auto accepts = [](int) { return true; };
    auto bytes = answer(21, "10.0.0.5", 200, "Nimbra");
    bytes[0] = 19;  // what lies before the answer does not count
    const auto read = CTANDULocatorUDP::ReadAnswer(bytes.data(), bytes.size(), accepts);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->deviceType, 21);
    EXPECT_EQ(read->label, "Nimbra");
    EXPECT_EQ(read->serialNumber, 0x00ABCD01u);
    EXPECT_EQ(read->address, ip("10.0.0.5"));
    EXPECT_EQ(read->unitFlags, 7);
    EXPECT_FALSE(CTANDULocatorUDP::ReadAnswer(bytes.data() + 70, 130, accepts));
}

TEST_F(NetworkHunterTest, TheSeenTableHolds128Addresses) {
    start();
    // Answers of 129 units in one cycle: the table has room for 128 of them.
    for (int i = 0; i < 129; ++i) {
        const std::string address =
            "10.0." + std::to_string(i / 200) + "." + std::to_string(1 + i % 200);
        const auto bytes = answer(19, address.c_str());
        hunter().OnReceive(nullptr, bytes.data(), static_cast<int>(bytes.size()));
    }
    EXPECT_EQ(locator->GetCount(), 128u);
    const auto table = hunter().GetSeenTable();
    EXPECT_EQ(table.size(), 128u);
    EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](const auto& e) { return e.seen; }));
}

// Units that all fall silent in one pass may have lost their answers to another
// program on the port: the log says so once, and again only after answers came back.
// One unit of two falling silent says nothing.
TEST_F(NetworkHunterTest, APassThatHearsNoAnswerWhereItHadUnitsIsLoggedOnce) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    ServerProcess::SetLog(std::make_shared<CLogFile>(folder().string(), "SILENT"));
    start();
    sim::SimUnit first(unitAt("127.0.0.2", sim::kModelQ45, "Lobby", 0x00C0FFEE));
    sim::SimUnit second(unitAt("127.0.0.3", sim::kModelQ47, "Board Room", 0x1234));
    sim::SimUdpResponder firstResponder(first);
    sim::SimUdpResponder secondResponder(second);
    ASSERT_TRUE(firstResponder.start("127.0.0.2", discoveryPort()));
    ASSERT_TRUE(secondResponder.start("127.0.0.3", discoveryPort()));
    const auto messages = [&] { return logMessages(folder() / "SILENT.LOG"); };
    const std::string silence = "Network hunt: no answer on UDP port " +
                                std::to_string(discoveryPort()) + " from any of 2 units.";
    // The probe goes out twice in each pass; a pass has begun once its first probe came.
    std::size_t probes = 0;
    const auto pass = [&](const std::function<bool()>& heard) {
        const std::size_t begun = probes + 1;
        probes += 2;
        broadcastPass(clock, [&] {
            return first.probesAnswered() >= begun && second.probesAnswered() >= begun && heard();
        });
    };
    const auto both = [&] { return seen("127.0.0.2") && seen("127.0.0.3"); };
    const auto none = [] { return true; };

    pass(both);
    ASSERT_EQ(locator->GetCount(), 2u);
    first.setFault(sim::SimFault::kSilent);
    pass([&] { return seen("127.0.0.3"); });
    EXPECT_EQ(locator->GetCount(), 1u);
    EXPECT_EQ(messages(), std::vector<std::string>{});

    first.setFault(sim::SimFault::kNone);
    pass(both);
    ASSERT_EQ(locator->GetCount(), 2u);
    first.setFault(sim::SimFault::kSilent);
    second.setFault(sim::SimFault::kSilent);
    pass(none);
    EXPECT_EQ(locator->GetCount(), 0u);
    EXPECT_EQ(messages(), std::vector<std::string>{silence});
    pass(none);
    EXPECT_EQ(messages(), std::vector<std::string>{silence});

    first.setFault(sim::SimFault::kNone);
    second.setFault(sim::SimFault::kNone);
    pass(both);
    first.setFault(sim::SimFault::kSilent);
    second.setFault(sim::SimFault::kSilent);
    pass(none);
    EXPECT_EQ(messages(), (std::vector<std::string>{silence, silence}));
    ServerProcess::SetLog(nullptr);
    locator.reset();
}

// Simulated units listen on the discovery port on addresses of their own, as units on
// other hosts would: a hunter that starts after them shares the port with them.
TEST_F(NetworkHunterTest, UnitsHoldingTheDiscoveryPortFirstShareItWithTheHunter) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    sim::SimUnit unit(unitAt("127.0.0.2", sim::kModelQ45, "Lobby", 0x00C0FFEE));
    sim::SimUdpResponder responder(unit);
    ASSERT_TRUE(responder.start("127.0.0.2", discoveryPort()));
    start();
    ASSERT_TRUE(hunter().IsOpen());
    broadcastPass(clock, [&] { return seen("127.0.0.2"); });
    const auto listed = locator->GetConnections();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].GetConnectionString(), tcp("127.0.0.2"));
}

// A program that holds the port for itself (on every address, or on the loopback
// address the units answer to) keeps the hunter from hunting; the log says so once,
// each cycle asks for the port again, and the hunt begins once it is free.
TEST_F(NetworkHunterTest, TheDiscoveryPortHeldElsewhereIsAskedForAgainAtEachCycle) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    const std::string port = std::to_string(discoveryPort());
    // One cycle on the manual clock; `answered` is read while it runs.
    const auto cycle = [&](const std::function<bool()>& answered) {
        auto scan = std::async(std::launch::async, [this] { hunter().ScanOnce(); });
        const bool result = answered();
        while (scan.wait_for(1ms) != std::future_status::ready) clock.advance(50ms);
        return result;
    };
    for (const char* holder : {"0.0.0.0", "127.0.0.1"}) {
        SCOPED_TRACE(holder);
        const std::string logName = std::string("HUNT") + (holder[0] == '0' ? "ANY" : "LOOP");
        ServerProcess::SetLog(std::make_shared<CLogFile>(folder().string(), logName));
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(discoveryPort());
        local.sin_addr.s_addr = ip(holder);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        start();
        EXPECT_FALSE(hunter().IsOpen());
        EXPECT_EQ(locator->FindNetworkUnit("127.0.0.5"), CTANDULocator::kAdviseError);
        EXPECT_EQ(locator->NetworkHuntRefusal(),
                  "The network is not searched now: UDP port " + port +
                      ", on which the units answer, is held by another program.");
        cycle([] { return true; });
        cycle([] { return true; });
        EXPECT_FALSE(hunter().IsOpen());

        ::close(fd);
        sim::SimUnit unit(unitAt("127.0.0.2", sim::kModelQ45, "Lobby", 0x00C0FFEE));
        sim::SimUdpResponder responder(unit);
        ASSERT_TRUE(responder.start("127.0.0.2", discoveryPort()));
        EXPECT_TRUE(cycle([&] { return eventually([&] { return seen("127.0.0.2"); }); }));
        EXPECT_TRUE(hunter().IsOpen());
        EXPECT_EQ(locator->GetCount(), 1u);
        EXPECT_EQ(locator->FindNetworkUnit("127.0.0.5"), 0);

        EXPECT_EQ(logMessages(folder() / (logName + ".LOG")),
                  (std::vector<std::string>{
                      "Network hunt waits: UDP port " + port + " is held by another program.",
                      "Network hunt begins: UDP port " + port + " is free now."}));
        ServerProcess::SetLog(nullptr);
        locator.reset();
    }
}

// Probes of single addresses over TCP, on the system clock: a unit answers at once
// and an address without a listener refuses at once.
class HuntPassTest : public NetworkHunterTest {
  protected:
    void SetUp() override {
        NetworkHunterTest::SetUp();
        settings.network.probeTargets = {};
        unit_ = std::make_unique<sim::SimUnit>(unitAt("127.0.0.1", sim::kModelQ45, "Lobby", 0xAB));
        server_ = std::make_unique<sim::SimTcpServer>(*unit_);
        ASSERT_TRUE(server_->start("127.0.0.5", 0));
        settings.network.unitPort = server_->port();
    }

    std::unique_ptr<sim::SimUnit> unit_;
    std::unique_ptr<sim::SimTcpServer> server_;
};

TEST_F(HuntPassTest, AnAddressAskedForIsProbedAndReportedFoundOrNot) {
    start();
    ASSERT_EQ(locator->FindNetworkUnit("127.0.0.5"), 0);
    ASSERT_EQ(locator->FindNetworkUnit("127.0.0.6"), 0);  // nobody listens there
    hunter().HuntPass();
    EXPECT_EQ(found.found(),
              (std::vector<std::pair<std::string, int>>{{"127.0.0.6", 0}, {tcp("127.0.0.5"), 13}}));
    const auto listed = locator->GetConnections();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].GetConnectionString(), tcp("127.0.0.5"));
    EXPECT_EQ(listed[0].GetConnectionType(), kConnTcp);
    // The probed address stands for the unit, whatever address its answer names.
    EXPECT_EQ(listed[0].GetPort(), ip("127.0.0.5"));
    EXPECT_EQ(listed[0].GetName(), "127.0.0.5");
    EXPECT_EQ(listed[0].GetLabel(), "Lobby");
    EXPECT_EQ(listed[0].GetUID(), "000000AB");

    // Reports go out once; once an address is known and its report given, it is
    // probed no more.
    hunter().HuntPass();
    hunter().HuntPass();
    EXPECT_EQ(found.found().size(), 2u);
    const auto list = hunter().GetHuntList();
    EXPECT_EQ(list[0].name, "127.0.0.6");
    EXPECT_EQ(list[0].attempts, 1);
    EXPECT_FALSE(list[0].report);
    EXPECT_EQ(list[1].name, "127.0.0.5");
    EXPECT_EQ(list[1].attempts, 2);
    EXPECT_EQ(list[1].address, ip("127.0.0.5"));
    EXPECT_FALSE(list[1].report);
}

TEST_F(HuntPassTest, AnAnswerInPiecesIsKeptUntilWhole) {
    // A unit of our own that sends its answer as 60 and then 71 bytes.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(settings.network.unitPort);
    local.sin_addr.s_addr = ip("127.0.0.8");
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::thread unit([&] {
        const int link = ::accept(listener, nullptr, nullptr);
        char probe[8];
        std::size_t got = 0;
        while (got < sizeof probe) {
            const ssize_t n = ::recv(link, probe + got, sizeof probe - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::setsockopt(link, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const auto bytes = answer(19, "127.0.0.8");
        ::send(link, bytes.data(), 60, MSG_NOSIGNAL);
        // Apart, so that the first piece is handed over alone.
        std::this_thread::sleep_for(30ms);
        ::send(link, bytes.data() + 60, 71, MSG_NOSIGNAL);
        char rest;
        ::recv(link, &rest, 1, 0);  // until the hunter closes
        ::close(link);
    });
    start();
    ASSERT_EQ(locator->FindNetworkUnit("127.0.0.8"), 0);
    hunter().HuntPass();
    unit.join();
    ::close(listener);
    EXPECT_EQ(found.found(), (std::vector<std::pair<std::string, int>>{{tcp("127.0.0.8"), 2}}));
    ASSERT_EQ(locator->GetCount(), 1u);
    EXPECT_EQ(locator->GetConnections()[0].GetConnectionString(), tcp("127.0.0.8"));
}

TEST_F(HuntPassTest, NamesAreLookedUpAtMostThreeAPassAndTwiceInAll) {
    std::vector<std::string> asked;
    settings.network.resolve = [&](const std::string& name) -> std::optional<std::uint32_t> {
        asked.push_back(name);
        if (name == "lobby.example") return ip("127.0.0.5");
        return std::nullopt;
    };
    start();
    for (const char* name : {"d.example", "c.example", "b.example", "a.example", "lobby.example"}) {
        ASSERT_EQ(locator->FindNetworkUnit(name), 0);
    }
    // Each request goes to the front, the one there to its place: lobby, d, c, b, a.
    // The fourth lookup would end the pass.
    hunter().HuntPass();
    EXPECT_EQ(asked, (std::vector<std::string>{"lobby.example", "d.example", "c.example"}));
    EXPECT_EQ(found.found(), (std::vector<std::pair<std::string, int>>{
                                 {tcp("127.0.0.5"), 13}, {"d.example", 0}, {"c.example", 0}}));
    asked.clear();
    hunter().HuntPass();
    hunter().HuntPass();
    hunter().HuntPass();
    // Each name that cannot be looked up is tried in two passes, then left alone; only
    // the first failure is reported.
    EXPECT_EQ(asked, (std::vector<std::string>{"d.example", "c.example", "b.example", "b.example",
                                               "a.example", "a.example"}));
    EXPECT_EQ(found.found().size(), 5u);
}

TEST_F(HuntPassTest, TheHuntListHoldsSixtyFourNamesAndLivesInTheSettingsStore) {
    start();
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(locator->FindNetworkUnit("unit-" + std::to_string(i)), 0) << i;
    }
    EXPECT_EQ(locator->FindNetworkUnit("unit-64"), CTANDULocator::kAdviseError);
    // A name asked for again moves to the front instead of taking a second entry.
    EXPECT_EQ(locator->FindNetworkUnit("UNIT-0"), 0);
    // Starting a running locator again keeps what its hunter was asked for.
    locator->Start();
    EXPECT_EQ(hunter().GetHuntList()[0].name, "UNIT-0");
    locator->Stop();

    char value[256];
    readRegistryString("IPHunt", "IDX0", "<none>", value, sizeof value);
    EXPECT_STREQ(value, "UNIT-0");
    readRegistryString("IPHunt", "IDX63", "<none>", value, sizeof value);
    EXPECT_STREQ(value, "unit-62");

    locator.reset();
    start();
    const auto list = hunter().GetHuntList();
    EXPECT_EQ(list[0].name, "UNIT-0");
    EXPECT_EQ(list[0].address, 0u);
    EXPECT_EQ(list[0].attempts, 2);
    EXPECT_FALSE(list[0].report);
    EXPECT_EQ(list[63].name, "unit-62");
}

// A blank address names nothing to search for: it is refused as such, not as a busy
// or full hunt list, and takes no entry.
TEST_F(HuntPassTest, ABlankAddressIsRefusedAsSuch) {
    start();
    ASSERT_TRUE(hunter().IsOpen());
    const std::string blank =
        "No address was given: enter the unit's IP address or host name to search for.";
    const std::string full =
        "The address cannot be searched for now: the list of addresses to "
        "search for is busy or full. Try again later.";
    struct Case {
        std::string address;
        long result;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"", CTANDULocator::kAdviseError, blank},
        {" ", CTANDULocator::kAdviseError, blank},
        {" \t ", CTANDULocator::kAdviseError, blank},
        {" 127.0.0.5", 0, full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.address + "\"");
        EXPECT_EQ(locator->FindNetworkUnit(c.address), c.result);
        EXPECT_EQ(locator->NetworkFindRefusal(c.address), c.refusal);
    }
    std::vector<std::string> taken;
    for (const auto& entry : hunter().GetHuntList())
        if (!entry.name.empty()) taken.push_back(entry.name);
    EXPECT_EQ(taken, std::vector<std::string>{" 127.0.0.5"});
}

TEST_F(HuntPassTest, OddAndOversizedNamesTakeOneEntryAndSurviveTheSettingsStore) {
    const std::string huge(300, 'h');
    const std::vector<std::string> names = {
        huge, "quote\"back\\slash", "line\nbreak\r", "[IPHunt]", "IDX1=x", "caf\xE9"};
    start();
    for (const auto& name : names) ASSERT_EQ(locator->FindNetworkUnit(name), 0) << name;
    // Asked for again, in another case: the entry it has is found, no second one made.
    std::string upper(huge.size(), 'H');
    ASSERT_EQ(locator->FindNetworkUnit(huge), 0);
    ASSERT_EQ(locator->FindNetworkUnit(upper), 0);
    const auto taken = [&] {
        std::vector<std::string> list;
        for (const auto& entry : hunter().GetHuntList())
            if (!entry.name.empty()) list.push_back(entry.name);
        std::sort(list.begin(), list.end());
        return list;
    };
    auto expected = names;
    expected[0] = upper.substr(0, 63);  // what an entry holds
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(taken(), expected);
    locator->Stop();
    locator.reset();
    start();
    EXPECT_EQ(taken(), expected);
}

// Units of our own that misbehave after the probe: each gets the probe's 8 bytes and
// then plays its script on the connection.
class ScriptedUnit {
  public:
    using Script = std::function<void(int link)>;
    ScriptedUnit(const char* address, std::uint16_t port, Script script) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = ip(address);
        listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                     ::listen(listener_, 1) == 0;
        thread_ = std::thread([this, script = std::move(script)] {
            const int link = ::accept(listener_, nullptr, nullptr);
            if (link < 0) return;
            char probe[8];
            std::size_t got = 0;
            while (got < sizeof probe) {
                const ssize_t n = ::recv(link, probe + got, sizeof probe - got, 0);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            const int noDelay = 1;
            ::setsockopt(link, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
            script(link);
            ::close(link);
        });
    }
    ~ScriptedUnit() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    bool listening() const { return listening_; }

  private:
    int listener_ = -1;
    bool listening_ = false;
    std::thread thread_;
};

TEST_F(HuntPassTest, MisbehavingUnitsCostAnAttemptOrAreFoundButNeverHoldThePass) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    // Until the hunter closes the connection.
    const auto drain = [](int link) {
        char rest;
        while (::recv(link, &rest, 1, 0) > 0) {
        }
    };
    const struct Case {
        const char* name;
        const char* address;
        ScriptedUnit::Script script;
        int type;  // reported; 0: not found
    } cases[] = {
        {"a 200-byte answer byte by byte", "127.0.0.21",
         [&](int link) {
             const auto bytes = answer(19, "127.0.0.21", 200);
             for (std::uint8_t byte : bytes) {
                 if (::send(link, &byte, 1, MSG_NOSIGNAL) != 1) return;
                 std::this_thread::sleep_for(std::chrono::microseconds(300));
             }
             drain(link);
         },
         2},
        {"half an answer, then the unit dies", "127.0.0.22",
         [&](int link) {
             const auto bytes = answer(19, "127.0.0.22");
             ::send(link, bytes.data(), 60, MSG_NOSIGNAL);
         },
         0},
        {"bytes without end", "127.0.0.23",
         [&](int link) {
             const std::vector<std::uint8_t> junk(1000, 0x41);
             while (::send(link, junk.data(), junk.size(), MSG_NOSIGNAL) > 0) {
             }
         },
         0},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUnit unit(c.address, settings.network.unitPort, c.script);
        ASSERT_TRUE(unit.listening());
        const std::size_t before = found.found().size();
        ASSERT_EQ(locator->FindNetworkUnit(c.address), 0);
        auto pass = std::async(std::launch::async, [this] { hunter().HuntPass(); });
        // A probe that gets its answer ends at once; time runs on only after a while,
        // for those that do not.
        const auto start = std::chrono::steady_clock::now();
        while (pass.wait_for(2ms) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() - start > 1s) clock.advance(100ms);
        }
        ASSERT_EQ(found.found().size(), before + 1);
        const std::string expected = c.type != 0 ? tcp(c.address) : std::string(c.address);
        EXPECT_EQ(found.found().back(), std::make_pair(expected, c.type));
        const auto listed = locator->GetConnections();
        EXPECT_EQ(
            std::count_if(listed.begin(), listed.end(),
                          [&](const auto& r) { return r.GetConnectionString() == tcp(c.address); }),
            c.type != 0 ? 1 : 0);
    }
}

TEST_F(HuntPassTest, TheLocatorRunsItsHuntersThreadsAndWakesThemOnRefresh) {
    settings.runThreads = true;
    settings.network.firstAnswerWait = 1ms;
    settings.network.secondAnswerWait = 1ms;
    settings.network.lastAnswerWait = 1ms;
    settings.serial.enabled = true;
    settings.serial.ports = {};  // a serial thread with nothing to probe
    start();
    EXPECT_TRUE(locator->GetNetworkHunter()->IsRunning());
    EXPECT_TRUE(locator->GetSerialHunter()->IsRunning());
    // A find is refused at once while the running hunter holds its list: asked again.
    long asked = locator->FindNetworkUnit("127.0.0.5");
    for (int attempt = 0; asked != 0 && attempt < 500; ++attempt) {
        std::this_thread::sleep_for(2ms);
        asked = locator->FindNetworkUnit("127.0.0.5");
    }
    ASSERT_EQ(asked, 0);
    // Without the wake the probe would wait for the end of the 3 s cycle.
    locator->Refresh();
    ASSERT_TRUE(found.waitFor([&] { return !found.found().empty(); }));
    EXPECT_EQ(found.found()[0], std::make_pair(tcp("127.0.0.5"), 13));
    locator->Stop();
    EXPECT_FALSE(locator->GetNetworkHunter()->IsRunning());
    EXPECT_FALSE(locator->GetSerialHunter()->IsRunning());
    EXPECT_FALSE(locator->GetNetworkHunter()->IsOpen());
    // Reports need a running locator.
    EXPECT_EQ(locator->FoundNetworkUnit("127.0.0.5", 13), CTANDULocator::kAdviseError);
}

TEST_F(HuntPassTest, AProbeEndsWithinItsTimeOutOnTheClock) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    // A unit that takes the connection and never answers.
    unit_->setFault(sim::SimFault::kSilent);
    // A listener whose queue is full: the connection itself is never made.
    const int full = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(settings.network.unitPort);
    local.sin_addr.s_addr = ip("127.0.0.9");
    ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(::listen(full, 0), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);

    start();
    for (const char* address : {"127.0.0.5", "127.0.0.9"}) {
        SCOPED_TRACE(address);
        ASSERT_EQ(locator->FindNetworkUnit(address), 0);
        auto pass = std::async(std::launch::async, [this] { hunter().HuntPass(); });
        // Time runs on until the probe gives up; nothing else ends it.
        while (pass.wait_for(2ms) != std::future_status::ready) clock.advance(100ms);
        EXPECT_EQ(found.found().back(), std::make_pair(std::string(address), 0));
    }
    EXPECT_EQ(found.found().size(), 2u);
    EXPECT_EQ(locator->GetCount(), 0u);
    ::close(filler);
    ::close(full);
}

}  // namespace
