#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/Eventually.h"
#include "server/core/kdp/KDPCommandTables.h"
#include "server/core/kdp/KDPProtocol.h"
#include "server/core/kdp/KDPProtocolSupport.h"
#include "server/core/kdp/KDPProtocolTexts.h"
#include "server/core/kdp/KDPTextPacket.h"
#include "server/core/tests/ProtocolTestSupport.h"
#include "server/core/tests/RecordingTroubleSink.h"
#include "server/core/transport/ComPortTable.h"
#include "sim/unit/SimSerialPort.h"
#include "sim/unit/SimTcpServer.h"
#include "sim/unit/SimUnit.h"

namespace {

using namespace protocol_test;
using kdp::CKDPProtocol;
using PacketPtr = std::shared_ptr<kdp::CKDPBinPacket>;

constexpr std::uint8_t kQ45 = 20;

PacketPtr gainSet(std::uint8_t channel, std::uint32_t group, double db,
                  std::uint8_t flags = kdp::kKdpFlagAbsolute) {
    PacketPtr packet(kdp::NewKDPCommand(kdp::cmd::GAIN, 0));
    packet->SetDeviceType(kQ45);
    packet->SetDeviceId(0);
    // The gain travels in the address word's value, in hundredths of a dB.
    packet->SetAddress(channel, group,
                       static_cast<std::uint16_t>(kdp::KDPToHundredths(db) & 0xFFFF));
    packet->SetFlagsExactly(flags);
    return packet;
}

std::string textForm(const kdp::CKDPBinPacket& packet) {
    kdp::CKDPTextPacket text;
    text.FromBinary(packet);
    return text.GetLine();
}

class KDPProtocolTest : public ::testing::Test {
  protected:
    void TearDown() override {
        engine_.reset();
        server_.reset();
        serial_.reset();
        ComPortTable::clearOverrides();
    }

    void startUnit(sim::SimFault fault = sim::SimFault::kNone) {
        sim_ = std::make_unique<sim::SimUnit>(config_);
        sim_->setFault(fault);
        server_ = std::make_unique<sim::SimTcpServer>(*sim_);
        ASSERT_TRUE(server_->start("127.0.0.1", 0));
        engine_ = std::make_unique<CKDPProtocol>(&unit_);
    }
    std::string tcpAddress() const { return "127.0.0.1:" + std::to_string(server_->port()); }

    // Connects over TCP and waits for the open job's one report.
    void connectTcp() {
        ASSERT_EQ(engine_->Connect(kVTConnectionTcp, tcpAddress()), 0);
        ASSERT_TRUE(unit_.waitForCount("finish", 1));
        ASSERT_EQ(unit_.reports().front(), (UnitEvent{"finish", 1, "Connection Successful."}));
        ASSERT_TRUE(engine_->IsLoggedIn());
    }

    // Sends and waits until the packet's source has heard its fate.
    void exchange(const PacketPtr& packet, std::size_t qualitiesBefore) {
        packet->SetSource(source_);
        ASSERT_EQ(engine_->SendKDP(packet, 1), 1);
        ASSERT_TRUE(source_->waitForCount(qualitiesBefore + 1));
    }

    // Lets one unanswered attempt time out: the write has been seen by the unit and the
    // worker waits for the packet's time-out.
    void timeOutAttempt(std::size_t writesSoFar) {
        ASSERT_TRUE(sim_->awaitReceived(kdp::cmd::GAIN, writesSoFar));
        ASSERT_TRUE(clock_.awaitWait(3000ms));
        clock_.advance(3000ms);
    }

    DeadlineClock clock_;
    platform::ScopedClock scoped_{clock_};
    ScopedTroubleSink quiet_;  // the engine's log lines stay out of the test output
    sim::SimUnitConfig config_;
    std::unique_ptr<sim::SimUnit> sim_;
    std::unique_ptr<sim::SimTcpServer> server_;
    std::unique_ptr<sim::SimSerialPort> serial_;
    RecordingUnit unit_;
    std::shared_ptr<RecordingSource> source_ = std::make_shared<RecordingSource>();
    std::unique_ptr<CKDPProtocol> engine_;
};

struct LoginCase {
    const char* name;
    sim::SimFault fault;
    std::string password;                // what the unit's credential dialog answers
    std::vector<std::uint32_t> waitsMs;  // protocol time the engine waits in vain
    UnitEvent finish;
    std::size_t credentialAsks;  // OnRequestUserPassword calls
};

TEST_F(KDPProtocolTest, EachLoginOutcomeIsReportedOnceAsItsOwnResult) {
    const LoginCase cases[] = {
        {"success", sim::SimFault::kNone, "secret", {}, {"finish", 1, "Connection Successful."}, 0},
        {"invalid thrice",
         sim::SimFault::kRejectLogin,
         "wrong",
         {},
         {"finish", 0, "Connection Refused"},
         2},
        {"cancelled",
         sim::SimFault::kRejectLogin,
         "{CANCEL}",
         {},
         {"finish", 0, "Cancelled Request"},
         1},
        {"too many", sim::SimFault::kTooMany, "secret", {}, {"finish", 0, "Connection in Use"}, 0},
        {"no prompt",
         sim::SimFault::kNoPrompt,
         "secret",
         {2000},
         {"finish", 0, "Host not Responding"},
         0},
        {"no password prompt",
         sim::SimFault::kNoPasswordPrompt,
         "secret",
         {1000},
         {"finish", 0, "Host not Responding"},
         0},
        // The attempt fails after 2 s; the next one finds no prompt.
        {"no answer to the login",
         sim::SimFault::kNoLoginAnswer,
         "secret",
         {2000, 2000},
         {"finish", 0, "Host not Responding"},
         1},
        {"no identity", sim::SimFault::kSilent, "secret", {7500}, {"finish", 0, "Can not Open"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTroubleSink trouble;
        unit_.clear();
        unit_.setCredentials("admin", c.password);
        startUnit(c.fault);
        ASSERT_EQ(engine_->Connect(kVTConnectionTcp, tcpAddress()), 0);
        // A wait of the login may end when another wait of the engine would (the first
        // prompt's, the worker's idle turn): the clock moves only once the unit has
        // what comes before the wait meant.
        if (c.fault == sim::SimFault::kNoPasswordPrompt) {
            ASSERT_TRUE(platform::testing::eventually([&] { return sim_->userNames() == 1; }));
        }
        if (c.fault == sim::SimFault::kNoLoginAnswer) {
            ASSERT_TRUE(platform::testing::eventually([&] { return sim_->loginAttempts() == 1; }));
        }
        for (const std::uint32_t waitMs : c.waitsMs) {
            ASSERT_TRUE(clock_.awaitWait(std::chrono::milliseconds(waitMs)));
            clock_.advance(std::chrono::milliseconds(waitMs));
        }
        ASSERT_TRUE(unit_.waitForCount("finish", 1));
        engine_.reset();  // stops the worker: nothing more can come

        std::vector<UnitEvent> expected(c.credentialAsks, UnitEvent{"request", 0, {}});
        expected.push_back(c.finish);
        EXPECT_EQ(unit_.reports(), expected);
        const auto logged = trouble->reports();
        if (c.finish.code == 1) {
            EXPECT_TRUE(logged.empty());
        } else {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].title, "KDPProtocol");
            EXPECT_EQ(logged[0].text, c.finish.text);
        }
        server_.reset();
    }
}

TEST_F(KDPProtocolTest, ASecondConnectWhileTheFirstIsOpeningIsRefused) {
    startUnit(sim::SimFault::kNoPrompt);
    EXPECT_EQ(engine_->Connect(kVTConnectionTcp, ""), kdp::kKdpNoConnectionData);
    ASSERT_EQ(engine_->Connect(kVTConnectionTcp, tcpAddress()), 0);
    EXPECT_EQ(engine_->Connect(kVTConnectionTcp, tcpAddress()), kdp::kKdpAlreadyProcessing);
}

TEST_F(KDPProtocolTest, ADisconnectAndConnectAskedForTogetherBothRun) {
    startUnit();
    connectTcp();
    // The worker is held in the unit's error report while both are asked for.
    Gate gate;
    unit_.setHook("error", [&] { gate.pass(); });
    sim_->setFault(sim::SimFault::kError);
    ASSERT_EQ(engine_->SendKDP(gainSet(1, kdp::group::kMic, 1.0), 1), 1);
    ASSERT_TRUE(gate.awaitArrival());
    EXPECT_EQ(engine_->Disconnect(), 0);
    EXPECT_EQ(engine_->Connect(kVTConnectionTcp, tcpAddress()), 0);
    sim_->setFault(sim::SimFault::kNone);
    gate.open();
    ASSERT_TRUE(unit_.waitForCount("finish", 3));
    auto reports = unit_.reports();
    EXPECT_EQ(reports[2], (UnitEvent{"finish", 1, "Connection Closed."}));
    EXPECT_EQ(reports[3], (UnitEvent{"finish", 1, "Connection Successful."}));

    // A unit that detaches with both still queued can connect again.
    sim_->setFault(sim::SimFault::kError);
    std::promise<void> detached;
    unit_.setHook("error", [&] {
        engine_->Disconnect();
        engine_->Connect(kVTConnectionTcp, tcpAddress());
        engine_->Detach();
        detached.set_value();
    });
    ASSERT_EQ(engine_->SendKDP(gainSet(2, kdp::group::kMic, 1.0), 1), 1);
    ASSERT_EQ(detached.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(engine_->IsOpen());
    EXPECT_FALSE(engine_->IsConnecting());
    EXPECT_FALSE(engine_->IsClosing());
    sim_->setFault(sim::SimFault::kNone);
    EXPECT_EQ(engine_->Connect(kVTConnectionTcp, tcpAddress()), 0);
    engine_.reset();  // no callback outlives the gate
}

TEST_F(KDPProtocolTest, SettingsQueuedBeforeAnOrderlyCloseReachTheUnitFirst) {
    enum class Close { kDisconnect, kReleased, kReleasedOnWorker, kLost };
    struct CloseCase {
        const char* name;
        Close close;
        std::size_t gainsOnTheWire;  // the held one, then the queued one when it went
    };
    const CloseCase cases[] = {
        {"disconnect", Close::kDisconnect, 2},
        // As a unit let go of by its last client: the close, a wait for it, the detach.
        {"released", Close::kReleased, 2},
        // As a unit whose last reference goes inside a report on the worker: the engine
        // is detached there and destroyed on a thread of its own.
        {"released on the worker", Close::kReleasedOnWorker, 2},
        // A lost link has nowhere to send them.
        {"lost", Close::kLost, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTroubleSink trouble;
        unit_.clear();
        startUnit();
        connectTcp();
        // The worker is held in the report of a refused setting, so what follows waits
        // in the queue behind it.
        Gate gate;
        std::unique_ptr<CKDPProtocol> letGo;
        unit_.setHook("error", [&] {
            gate.pass();
            if (letGo) CKDPProtocol::Dispose(std::move(letGo));
        });
        sim_->setFault(sim::SimFault::kError);
        ASSERT_EQ(engine_->SendKDP(gainSet(1, kdp::group::kMic, 1.0), 1), 1);
        ASSERT_TRUE(gate.awaitArrival());
        sim_->setFault(sim::SimFault::kNone);
        auto queued = std::make_shared<RecordingSource>();
        PacketPtr setting = gainSet(2, kdp::group::kMic, -4.5);
        setting->SetSource(queued);
        ASSERT_EQ(engine_->SendKDP(setting, 2), 1);

        if (c.close == Close::kLost) {
            server_->dropAll();
            ASSERT_TRUE(unit_.waitForCount("lost", 1));
        } else if (c.close == Close::kReleasedOnWorker) {
            letGo = std::move(engine_);
        } else {
            EXPECT_EQ(engine_->Disconnect(), 0);
            // Nothing is taken once the close is asked for: it could not be sent.
            EXPECT_EQ(engine_->SendKDP(gainSet(3, kdp::group::kMic, 2.0), 1), 0);
        }
        gate.open();
        if (c.close == Close::kReleasedOnWorker) {
            CKDPProtocol::JoinRetired();
        } else if (c.close == Close::kReleased) {
            // As the unit does: once the link is closed no report reaches it any more.
            ASSERT_TRUE(platform::testing::eventually([&] { return !engine_->HasComm(); }));
            engine_->Detach();
        } else {
            ASSERT_TRUE(unit_.waitForCount("finish", 2));
            EXPECT_EQ(unit_.reports().back(), (UnitEvent{"finish", 1, "Connection Closed."}));
            EXPECT_FALSE(engine_->HasComm());
        }
        EXPECT_TRUE(platform::testing::eventually([&] { return server_->sessionCount() == 0; }));
        EXPECT_TRUE(sim_->awaitReceived(kdp::cmd::GAIN, c.gainsOnTheWire));
        const auto gains = sim_->receivedLog(kdp::cmd::GAIN);
        ASSERT_EQ(gains.size(), c.gainsOnTheWire);
        if (c.gainsOnTheWire == 2) {
            EXPECT_EQ(gains[1].channel(), 2);
            EXPECT_EQ(queued->qualities(), std::vector<int>{kdp::kQualityCurrent});
        }
        engine_.reset();
        server_.reset();
    }
}

TEST_F(KDPProtocolTest, AnOrderlyCloseSendsForFifteenSecondsAtMost) {
    startUnit();
    connectTcp();
    Gate gate;
    unit_.setHook("error", [&] { gate.pass(); });
    sim_->setFault(sim::SimFault::kError);
    ASSERT_EQ(engine_->SendKDP(gainSet(1, kdp::group::kMic, 1.0), 1), 1);
    ASSERT_TRUE(gate.awaitArrival());
    sim_->setFault(sim::SimFault::kSilent);
    for (std::uint8_t channel = 2; channel <= 4; ++channel) {
        ASSERT_EQ(engine_->SendKDP(gainSet(channel, kdp::group::kMic, 1.0), 1), 1);
    }
    ASSERT_EQ(engine_->Disconnect(), 0);
    gate.open();
    // The first queued setting is written four times, 3 s apart; the second's wait
    // ends with the close's 15 s and the third is never written.
    for (std::size_t write = 2; write <= 5; ++write) timeOutAttempt(write);
    ASSERT_TRUE(sim_->awaitReceived(kdp::cmd::GAIN, 6));
    ASSERT_TRUE(clock_.awaitWait(3000ms));
    clock_.advance(3000ms);
    ASSERT_TRUE(unit_.waitForCount("finish", 2));
    EXPECT_EQ(unit_.reports().back(), (UnitEvent{"finish", 1, "Connection Closed."}));
    EXPECT_EQ(unit_.count("error"), 1u);  // the held one: the close reports nothing
    EXPECT_EQ(sim_->receivedCount(kdp::cmd::GAIN), 6u);
    EXPECT_FALSE(engine_->HasComm());
}

TEST_F(KDPProtocolTest, APacketTakenOffTheQueueAsACloseIsAskedForIsStillWritten) {
    // An engine whose worker is held right after it takes the next send job, before
    // that job has written anything.
    class HeldEngine : public CKDPProtocol {
      public:
        using CKDPProtocol::CKDPProtocol;
        ~HeldEngine() override { Detach(); }
        ItemPtr PopHead() override {
            ItemPtr item = CKDPProtocol::PopHead();
            if (item && item->GetType() == kdp::kKdpJobSend && hold.exchange(false)) taken.pass();
            return item;
        }
        std::atomic<bool> hold{false};
        Gate taken;
    };
    startUnit();
    auto held = std::make_unique<HeldEngine>(&unit_);
    HeldEngine& engine = *held;
    engine_ = std::move(held);
    connectTcp();
    engine.hold = true;
    ASSERT_EQ(engine.SendKDP(gainSet(1, kdp::group::kMic, 1.0), 1), 1);
    ASSERT_TRUE(engine.taken.awaitArrival());
    EXPECT_EQ(engine.Disconnect(), 0);
    engine.taken.open();
    ASSERT_TRUE(unit_.waitForCount("finish", 2));
    EXPECT_EQ(unit_.reports().back(), (UnitEvent{"finish", 1, "Connection Closed."}));
    EXPECT_TRUE(sim_->awaitReceived(kdp::cmd::GAIN, 1));
    EXPECT_TRUE(platform::testing::eventually([&] { return server_->sessionCount() == 0; }));
    EXPECT_EQ(sim_->receivedCount(kdp::cmd::GAIN), 1u);
}

TEST_F(KDPProtocolTest, UnansweredSetsAreWrittenFourTimesAndCountedInARow) {
    startUnit();
    connectTcp();
    sim_->setFault(sim::SimFault::kSilent);

    std::vector<UnitEvent> expected;
    for (std::uint8_t channel = 1; channel <= 5; ++channel) {
        PacketPtr packet = gainSet(channel, kdp::group::kMic, 1.5);
        ASSERT_EQ(engine_->SendKDP(packet, 1), 1);
        for (int attempt = 1; attempt <= 4; ++attempt) {
            timeOutAttempt((channel - 1) * 4 + attempt);
        }
        ASSERT_TRUE(unit_.waitForCount("error", channel));
        EXPECT_EQ(sim_->receivedCount(kdp::cmd::GAIN), channel * 4u);
        expected.push_back(
            channel < 5
                ? UnitEvent{"error", -106,
                            "[ " + textForm(*packet) +
                                " ] timed out, Unit not responding at this time."}
                : UnitEvent{"error", -109,
                            "[ " + textForm(*packet) +
                                " ] failed, Four or more successive errors have occurred."});
    }
    EXPECT_EQ(engine_->GetFailureCount(), 0);

    // Four in a row again, then one answer clears the count: the next failure is -106.
    for (std::uint8_t channel = 6; channel <= 9; ++channel) {
        ASSERT_EQ(engine_->SendKDP(gainSet(channel, kdp::group::kMic, 1.5), 1), 1);
        for (int attempt = 1; attempt <= 4; ++attempt) timeOutAttempt((channel - 1) * 4 + attempt);
        ASSERT_TRUE(unit_.waitForCount("error", channel));
    }
    EXPECT_EQ(engine_->GetFailureCount(), 4);
    sim_->setFault(sim::SimFault::kNone);
    exchange(gainSet(10, kdp::group::kMic, 2.0), 0);
    EXPECT_EQ(source_->qualities(), std::vector<int>{kdp::kQualityCurrent});
    EXPECT_EQ(engine_->GetFailureCount(), 0);

    sim_->setFault(sim::SimFault::kSilent);
    const std::size_t before = sim_->receivedCount(kdp::cmd::GAIN);
    ASSERT_EQ(engine_->SendKDP(gainSet(11, kdp::group::kMic, 1.5), 1), 1);
    for (int attempt = 1; attempt <= 4; ++attempt) timeOutAttempt(before + attempt);
    ASSERT_TRUE(unit_.waitForCount("error", 10));
    const auto errors = unit_.reports();
    EXPECT_EQ(errors.back().code, -106);

    std::vector<UnitEvent> firstFive(errors.begin() + 1, errors.begin() + 6);
    EXPECT_EQ(firstFive, expected);
}

TEST_F(KDPProtocolTest, AnUnitErrorEndsTheExchangeAtOnceAndIsReportedOnce) {
    PacketPtr setting = gainSet(2, kdp::group::kMic, -3.0);
    PacketPtr request(kdp::NewKDPRequest(kdp::cmd::GAIN));
    request->SetDeviceType(kQ45);
    request->SetAddress(2, kdp::group::kMic, 0);
    struct ErrorCase {
        const char* name;
        PacketPtr packet;
        std::string text;
    };
    const ErrorCase cases[] = {
        // The sender knows its setting and names it.
        {"setting", setting, "[ " + textForm(*setting) + " ] failed, Unit Error: Argument Error"},
        // A failed request is reported as the unit's error frame.
        {"request", request, "[ ERROR ] failed command 5, Unit Error: Argument Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit_.clear();
        source_ = std::make_shared<RecordingSource>();
        startUnit();
        connectTcp();
        sim_->setErrorCode(0x80000005);
        sim_->setFault(sim::SimFault::kError);
        ScopedTroubleSink trouble;

        exchange(c.packet, 0);
        ASSERT_TRUE(unit_.waitForCount("error", 1));
        EXPECT_EQ(source_->qualities(), std::vector<int>{kdp::kQualityCurrentError});
        EXPECT_EQ(sim_->receivedCount(kdp::cmd::GAIN), 1u);
        engine_.reset();  // nothing more can come
        const auto reports = unit_.reports();
        ASSERT_EQ(reports.size(), 2u);  // the connect, then this error alone
        EXPECT_EQ(reports[1], (UnitEvent{"error", -108, c.text}));
        ASSERT_EQ(trouble->reports().size(), 1u);
        EXPECT_EQ(trouble->reports()[0].text, c.text);
        server_.reset();
    }
}

TEST_F(KDPProtocolTest, AnUnsolicitedErrorIsReportedAndReadingGoesOnBehindIt) {
    startUnit();
    connectTcp();
    sim::SimFrame error;
    error.deviceType = kQ45;
    error.command = kdp::cmd::ERROR;
    error.setWord(0, 77u << 16);
    error.setWord(1, 0x80000099);
    sim::SimFrame report;
    report.deviceType = kQ45;
    report.command = kdp::cmd::GAIN;
    report.setWord(0, (4u << 24) | (3u << 16) | 250u);
    // One without its error word is dropped; it reports nothing.
    sim::SimFrame shortError;
    shortError.deviceType = kQ45;
    shortError.command = kdp::cmd::ERROR;
    shortError.setWord(0, 78u << 16);
    // All in one piece of the stream.
    sim_->sendReport(shortError);
    sim_->sendReport(error);
    sim_->sendReport(report);
    ASSERT_TRUE(unit_.waitFor([&] { return !unit_.packets(kdp::cmd::GAIN).empty(); }));
    ASSERT_TRUE(unit_.waitForCount("error", 1));
    EXPECT_EQ(unit_.reports()[1],
              (UnitEvent{"error", -108, "[ ERROR ] failed command 77, Unit Error: $80000099"}));
    EXPECT_EQ(unit_.packets(kdp::cmd::GAIN)[0]->GetChannel(), 4);
    EXPECT_EQ(unit_.count("error"), 1u);
}

// A unit that answers nothing after its connect is given up once: the reads queued behind
// the first one end at once with one error for the clients, and later reads end without
// going out. Once a frame comes from it, its reads go out and are answered again.
TEST_F(KDPProtocolTest, AUnitSilentAfterItsConnectIsAskedAgainOnceItIsHeard) {
    startUnit(sim::SimFault::kSilentAfterConnect);
    const std::vector<std::uint8_t> record(100, 0x5A);
    sim_->setBlock(2, static_cast<std::uint8_t>(kdp::group::kMic), record);
    connectTcp();
    // Reads of different channels: the queue keeps one of two that are alike.
    const auto read = [&](std::uint8_t channel) {
        PacketPtr request(kdp::NewKDPPutGetRequest(channel, kdp::group::kMic, 1, 1));
        request->SetDeviceType(kQ45);
        request->SetSource(source_);
        EXPECT_EQ(engine_->SendKDP(request, 1), 1);
    };
    for (std::uint8_t channel = 2; channel <= 4; ++channel) read(channel);
    for (std::size_t attempt = 1; attempt <= CKDPProtocol::kMaxAttempts; ++attempt) {
        ASSERT_TRUE(sim_->awaitReceived(kdp::cmd::PUTGET, attempt));
        ASSERT_TRUE(clock_.awaitWait(3000ms));
        clock_.advance(3000ms);
    }
    ASSERT_TRUE(source_->waitForCount(3));
    ASSERT_TRUE(unit_.waitForCount("error", 1));
    EXPECT_NE(unit_.reports().back().text.find("the unit stopped answering after the connect"),
              std::string::npos)
        << unit_.reports().back().text;
    const std::size_t asked = sim_->receivedCount(kdp::cmd::PUTGET);
    EXPECT_EQ(asked, static_cast<std::size_t>(CKDPProtocol::kMaxAttempts));
    // Given up on: a read ends at the error without going out.
    read(2);
    ASSERT_TRUE(source_->waitForCount(4));
    EXPECT_EQ(sim_->receivedCount(kdp::cmd::PUTGET), asked);

    // The unit speaks again: its next read goes out and brings the record.
    sim_->setFault(sim::SimFault::kNone);
    sim::SimFrame report;
    report.deviceType = kQ45;
    report.command = kdp::cmd::GAIN;
    report.setWord(0, (4u << 24) | (3u << 16) | 250u);
    sim_->sendReport(report);
    ASSERT_TRUE(unit_.waitFor([&] { return !unit_.packets(kdp::cmd::GAIN).empty(); }));
    read(2);
    ASSERT_TRUE(unit_.waitFor([&] { return !unit_.packets(kdp::cmd::PUTGET).empty(); }));
    EXPECT_EQ(sim_->receivedCount(kdp::cmd::PUTGET), asked + 1);
    EXPECT_EQ(unit_.packets(kdp::cmd::PUTGET).back()->GetDataLength(), record.size());
    const std::vector<int> qualities = source_->qualities();
    EXPECT_EQ(std::count(qualities.begin(), qualities.begin() + 4, kdp::kQualityCurrentError), 4)
        << qualities.size();
    EXPECT_EQ(unit_.count("error"), 1u);
}

// An ERROR that comes while a request waits for its answer and another job waits in
// the queue is nobody's to report: the request fails quietly, the next job goes on.
TEST_F(KDPProtocolTest, AnErrorWhileJobsWaitIsNotReportedByTheReader) {
    startUnit();
    connectTcp();
    sim_->setLateDelay(1000ms);
    sim_->setFault(sim::SimFault::kLate);
    PacketPtr request(kdp::NewKDPRequest(kdp::cmd::GAIN));
    request->SetDeviceType(kQ45);
    request->SetAddress(1, kdp::group::kMic, 0);
    auto requestSource = std::make_shared<RecordingSource>();
    request->SetSource(requestSource);
    PacketPtr next = gainSet(2, kdp::group::kMic, 1.0);
    next->SetSource(source_);
    ASSERT_EQ(engine_->SendKDP(request, 1), 1);
    ASSERT_EQ(engine_->SendKDP(next, 1), 1);
    ASSERT_TRUE(sim_->awaitReceived(kdp::cmd::GAIN, 1));  // the request is out

    sim::SimFrame error;
    error.deviceType = kQ45;
    error.command = kdp::cmd::ERROR;
    error.setWord(0, std::uint32_t{kdp::cmd::GAIN} << 16);
    error.setWord(1, 0x80000005);
    sim_->sendReport(error);
    ASSERT_TRUE(requestSource->waitForCount(1));
    EXPECT_EQ(requestSource->qualities(), std::vector<int>{kdp::kQualityCurrentError});

    // The unit answers one frame after another, each late: the request's answer, then
    // the next job's.
    for (std::size_t answered = 1; answered <= 2; ++answered) {
        ASSERT_TRUE(sim_->awaitReceived(kdp::cmd::GAIN, answered));
        ASSERT_TRUE(clock_.awaitWait(1000ms));
        clock_.advance(1000ms);
    }
    ASSERT_TRUE(source_->waitForCount(1));
    EXPECT_EQ(source_->qualities(), std::vector<int>{kdp::kQualityCurrent});
    EXPECT_EQ(unit_.count("error"), 0u);
}

// A RESET restarts the unit: it counts as sent, and the link is given up with its own
// text.
TEST_F(KDPProtocolTest, AResetIsSentThenTheLinkIsGivenUp) {
    startUnit();
    connectTcp();
    PacketPtr reset(kdp::NewKDPCommand(kdp::cmd::RESET, 0));
    reset->SetDeviceType(kQ45);
    exchange(reset, 0);
    EXPECT_EQ(source_->qualities(), std::vector<int>{kdp::kQualityCurrent});
    ASSERT_TRUE(unit_.waitForCount("finish", 2));
    const auto reports = unit_.reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1], (UnitEvent{"lost", 0, "Remote device has closed this connection"}));
    EXPECT_EQ(reports[2], (UnitEvent{"finish", 1, "Connection Closed."}));
    EXPECT_EQ(sim_->receivedCount(kdp::cmd::RESET), 1u);
}

TEST_F(KDPProtocolTest, EchoesOfOwnSettingsAreFilteredUnlessTheUnitMovesThemItself) {
    struct EchoCase {
        std::uint32_t group;
        std::uint8_t flags;
        bool passedOn;
    };
    const EchoCase cases[] = {
        {kdp::group::kMic, 0x20, false},
        {kdp::group::kOutput, 0x20, true},
        {28, 0x20, true},
        {kdp::group::kUsbTelephone, 0x20, true},
        {kdp::group::kOutput, 0x00, false},  // relative change
        {kdp::group::kOutput, 0x22, false},
    };
    startUnit();
    connectTcp();
    std::size_t qualities = 0;
    std::size_t passed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group * 1000 + c.flags);
        exchange(gainSet(1, c.group, 1.0, c.flags), qualities++);
        EXPECT_EQ(source_->qualities().back(), kdp::kQualityCurrent);
        passed += c.passedOn ? 1 : 0;
        // The sender is released before the unit is handed the answer.
        EXPECT_TRUE(unit_.waitFor([&] { return unit_.packets(kdp::cmd::GAIN).size() >= passed; }));
        EXPECT_EQ(unit_.packets(kdp::cmd::GAIN).size(), passed);
    }
    // The same setting coming from the unit later, on its own, is the unit's news.
    clock_.advance(4000ms);
    sim::SimFrame report;
    report.deviceType = kQ45;
    report.command = kdp::cmd::GAIN;
    report.setWord(0, (1u << 24) | (kdp::group::kMic << 16) | 100u);
    sim_->sendReport(report);
    ASSERT_TRUE(unit_.waitFor([&] { return unit_.packets(kdp::cmd::GAIN).size() > passed; }));
    EXPECT_EQ(unit_.packets(kdp::cmd::GAIN).size(), passed + 1);  // nothing filtered came late
    EXPECT_EQ(unit_.packets(kdp::cmd::GAIN).back()->GetValue(), 100);
}

// Only the settings the unit echoes are taken for echoes: the same answer to any other
// command is the unit's news and reaches it.
TEST_F(KDPProtocolTest, OnlyTheEchoedCommandsAreFiltered) {
    const std::uint16_t echoed[] = {67, 93, 98, 105, 109, 110, 112, 116, 118, 136};
    const std::uint16_t notEchoed[] = {kdp::cmd::MUTE, kdp::cmd::AGC};
    startUnit();
    connectTcp();
    std::size_t qualities = 0;
    std::uint8_t marker = 10;
    const auto check = [&](std::uint16_t command, bool passedOn) {
        SCOPED_TRACE(command);
        PacketPtr packet(kdp::NewKDPCommand(command, 0));
        packet->SetDeviceType(kQ45);
        packet->SetAddress(1, kdp::group::kMic, 1);
        packet->SetFlagsExactly(kdp::kKdpFlagAbsolute);
        exchange(packet, qualities++);
        EXPECT_EQ(source_->qualities().back(), kdp::kQualityCurrent);
        // A report behind the answer shows that the answer has been handled.
        sim::SimFrame report;
        report.deviceType = kQ45;
        report.command = kdp::cmd::GAIN;
        report.setWord(0, (std::uint32_t{marker} << 24) | (kdp::group::kMic << 16) | 1u);
        sim_->sendReport(report);
        ASSERT_TRUE(unit_.waitFor([&] {
            for (const auto& p : unit_.packets(kdp::cmd::GAIN)) {
                if (p->GetChannel() == marker) return true;
            }
            return false;
        }));
        ++marker;
        EXPECT_EQ(unit_.packets(command).size(), passedOn ? 1u : 0u);
        // An answer passed on names the setting it answers; the unit's own report does not.
        if (passedOn) {
            EXPECT_EQ(unit_.packets(command).back()->AnswerOf(), packet);
        }
        EXPECT_EQ(unit_.packets(kdp::cmd::GAIN).back()->AnswerOf(), nullptr);
    };
    for (const std::uint16_t command : echoed) check(command, false);
    for (const std::uint16_t command : notEchoed) check(command, true);
}

TEST_F(KDPProtocolTest, AnAnswerReleasesTheSenderBeforeTheUnitHandlesIt) {
    startUnit();
    connectTcp();
    Gate gate;
    unit_.setHook("packet", [&] { gate.pass(); });
    PacketPtr request(kdp::NewKDPRequest(kdp::cmd::GAIN));
    request->SetDeviceType(kQ45);
    request->SetAddress(2, kdp::group::kMic, 0);
    request->SetSource(source_);
    ASSERT_EQ(engine_->SendKDP(request, 1), 1);
    ASSERT_TRUE(gate.awaitArrival());  // the unit holds the answer
    EXPECT_TRUE(source_->waitForCount(1));
    gate.open();
    EXPECT_EQ(source_->qualities(), std::vector<int>{kdp::kQualityCurrent});
    EXPECT_EQ(unit_.packets(kdp::cmd::GAIN).size(), 1u);
    engine_.reset();  // no callback outlives the gate
}

TEST_F(KDPProtocolTest, ABlockWriteGoesOutInBlocksThatCarryTheirCount) {
    struct WriteCase {
        const char* name;
        std::uint32_t group;
        std::size_t bytes;
        std::uint8_t flags;
        std::vector<std::size_t> blocks;  // data bytes of each block frame
    };
    const WriteCase cases[] = {
        {"large blocks", kdp::group::kUnit, 20000, 0x22, {3984, 3984, 3984, 3984, 3984, 80}},
        {"settings blocks", kdp::group::kUnit, 800, 0x20, {384, 384, 32}},
        // The USB telephone's last block carries 0x10 besides the packet's flags.
        {"usb telephone", kdp::group::kUsbTelephone, 800, 0x20, {384, 384, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit_.clear();
        source_ = std::make_shared<RecordingSource>();
        startUnit();
        connectTcp();
        std::vector<std::uint8_t> data(c.bytes);
        std::iota(data.begin(), data.end(), 0);
        PacketPtr packet(kdp::NewKDPPutGetBlock(0, c.group, 1, data.data(), data.size(), 384));
        packet->SetDeviceType(kQ45);
        packet->SetFlagsExactly(c.flags);
        exchange(packet, 0);
        EXPECT_EQ(source_->qualities(), std::vector<int>{kdp::kQualityCurrent});

        const auto frames = sim_->receivedLog(kdp::cmd::PUTGET);
        ASSERT_EQ(frames.size(), c.blocks.size());
        for (std::size_t k = 0; k < frames.size(); ++k) {
            SCOPED_TRACE(k);
            const bool last = k + 1 == frames.size();
            EXPECT_EQ(frames[k].value() >> 8, c.blocks.size());
            EXPECT_EQ(frames[k].value() & 0xFF, k + 1);
            const std::size_t padded = (c.blocks[k] + 3) / 4 * 4;
            EXPECT_EQ(frames[k].body.size() - 4, padded);
            const bool lastOfTelephone = last && c.group == kdp::group::kUsbTelephone;
            EXPECT_EQ(frames[k].flags, c.flags | (lastOfTelephone ? 0x10 : 0));
        }
        EXPECT_EQ(sim_->block(0, static_cast<std::uint8_t>(c.group)), data);
        EXPECT_TRUE(unit_.packets(kdp::cmd::PUTGET).empty());  // the acknowledgements are echoes
        engine_.reset();
        server_.reset();
    }
}

TEST_F(KDPProtocolTest, EachBlockWaitsItsTimeOutAndLargeBlocksWaitLonger) {
    struct TimeoutCase {
        const char* name;
        std::size_t bytes;
        std::uint8_t flags;
        std::chrono::milliseconds firstWait;  // of the first block's first attempt
    };
    const TimeoutCase cases[] = {
        {"a settings block of several", 800, 0x20, 3000ms},
        {"a settings block alone is the last", 300, 0x20, 12000ms},
        {"3984-byte blocks", 20000, 0x22, 3000ms + 4000ms},
        {"one 3984-byte block is the last", 3000, 0x22, 12000ms + 4000ms},
        {"9984-byte blocks", 1007953, 0x22, 3000ms + 7500ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit_.clear();
        startUnit();
        connectTcp();
        sim_->setFault(sim::SimFault::kSilent);
        // More data than one packet builder takes in 384-byte blocks: set as the payload.
        std::vector<std::uint8_t> data(c.bytes, 0x5A);
        PacketPtr packet(kdp::NewKDPPutGetBlock(0, kdp::group::kUnit, 1, data.data(), 1, 384));
        packet->SetPayload(data.data(), data.size());
        packet->SetDeviceType(kQ45);
        packet->SetFlagsExactly(c.flags);
        ASSERT_EQ(engine_->SendKDP(packet, 1), 1);
        ASSERT_TRUE(sim_->awaitReceived(kdp::cmd::PUTGET, 1));
        EXPECT_TRUE(clock_.awaitWait(c.firstWait));
        engine_.reset();
        server_.reset();
    }
}

TEST_F(KDPProtocolTest, AnEchoIsWhatComesWithinItsWindowOfTheSending) {
    struct EchoCase {
        const char* name;
        bool block;
        std::chrono::milliseconds answerAfter;
        bool passedOn;
    };
    const EchoCase cases[] = {
        {"a setting answered after 2999 ms", false, 2999ms, false},
        {"a setting answered after 3000 ms", false, 3000ms, true},
        {"a block answered after 11999 ms", true, 11999ms, false},
        {"a block answered after 12000 ms", true, 12000ms, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit_.clear();
        source_ = std::make_shared<RecordingSource>();
        startUnit();
        connectTcp();
        std::vector<std::uint8_t> record(384, 0x11);
        PacketPtr packet = c.block ? PacketPtr(kdp::NewKDPPutGetBlock(0, kdp::group::kUnit, 1,
                                                                      record.data(), 384, 384))
                                   : gainSet(1, kdp::group::kMic, 2.0);
        packet->SetDeviceType(kQ45);
        packet->SetTimeout(20000);  // the answer comes within the wait either way
        packet->SetLongTimeout(20000);
        const std::uint16_t command = packet->GetCommand();
        sim_->setLateDelay(c.answerAfter);
        sim_->setFault(sim::SimFault::kLate);
        packet->SetSource(source_);
        ASSERT_EQ(engine_->SendKDP(packet, 1), 1);
        ASSERT_TRUE(sim_->awaitReceived(command, 1));
        ASSERT_TRUE(clock_.awaitWait(c.answerAfter));  // the unit takes its time
        clock_.advance(c.answerAfter);
        ASSERT_TRUE(source_->waitForCount(1));
        EXPECT_EQ(source_->qualities(), std::vector<int>{kdp::kQualityCurrent});

        // A report behind it shows that the answer has been handled.
        sim_->setFault(sim::SimFault::kNone);
        sim::SimFrame marker;
        marker.deviceType = kQ45;
        marker.command = kdp::cmd::GAIN;
        marker.setWord(0, (9u << 24) | (kdp::group::kMic << 16) | 1u);
        sim_->sendReport(marker);
        ASSERT_TRUE(unit_.waitFor([&] {
            for (const auto& p : unit_.packets(kdp::cmd::GAIN)) {
                if (p->GetChannel() == 9) return true;
            }
            return false;
        }));
        const std::size_t answers = unit_.packets(command).size() - (c.block ? 0 : 1);
        EXPECT_EQ(answers, c.passedOn ? 1u : 0u);
        engine_.reset();
        server_.reset();
    }
}

TEST_F(KDPProtocolTest, ABlockReadJoinsItsPagesForTheUnit) {
    struct ReadCase {
        const char* name;
        std::uint32_t group;
        std::uint8_t pagesAsked;
        std::size_t recordBytes;  // the unit serves 384 bytes a page
        // The value word of each page request on the wire: high byte, item.
        std::vector<std::pair<int, int>> requests;
    };
    const ReadCase cases[] = {
        // The unit's answer tells how many pages there are.
        {"a record in two pages", kdp::group::kMic, 1, 700, {{1, 1}, {2, 2}}},
        // Matrix pages always ask with 1 as the high byte.
        {"the matrix", kdp::group::kMatrix, 2, 700, {{1, 1}, {1, 2}}},
        // No page asked for: nothing goes out, and the unit gets an empty block.
        {"no page", kdp::group::kMic, 0, 700, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit_.clear();
        startUnit();
        std::vector<std::uint8_t> record(c.recordBytes);
        std::iota(record.begin(), record.end(), 7);
        sim_->setBlock(2, static_cast<std::uint8_t>(c.group), record);
        connectTcp();
        PacketPtr request(kdp::NewKDPPutGetRequest(2, c.group, 1, c.pagesAsked));
        request->SetDeviceType(kQ45);
        ASSERT_EQ(engine_->SendKDP(request, 1), 1);
        ASSERT_TRUE(unit_.waitFor([&] { return !unit_.packets(kdp::cmd::PUTGET).empty(); }));
        const auto joined = unit_.packets(kdp::cmd::PUTGET);
        ASSERT_EQ(joined.size(), 1u);
        EXPECT_EQ(joined[0], request);
        const std::size_t expected = c.requests.empty() ? 0 : record.size();
        ASSERT_EQ(joined[0]->GetDataLength(), expected);
        EXPECT_TRUE(std::equal(record.begin(), record.begin() + static_cast<long>(expected),
                               joined[0]->GetData()));
        std::vector<std::pair<int, int>> requests;
        for (const auto& frame : sim_->receivedLog(kdp::cmd::PUTGET)) {
            EXPECT_TRUE(frame.isRequest());
            requests.emplace_back(frame.value() >> 8, frame.value() & 0xFF);
        }
        EXPECT_EQ(requests, c.requests);
        engine_.reset();
        server_.reset();
    }
}

// Records from which threads the unit's packet handler is called, whether two calls
// ever overlap and the gain values reported, in the order they arrive.
class OrderUnit : public RecordingUnit {
  public:
    void OnPacket(PacketPtr packet) override {
        if (inside_.fetch_add(1) != 0) overlapped_ = true;
        {
            std::lock_guard lock(mutex_);
            threads_.insert(std::this_thread::get_id());
            if (packet->GetCommand() == kdp::cmd::GAIN) values_.push_back(packet->GetValue());
            changed_.notify_all();
        }
        inside_.fetch_sub(1);
    }
    std::vector<std::uint16_t> values() {
        std::lock_guard lock(mutex_);
        return values_;
    }
    std::size_t threadCount() {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }
    bool overlapped() const { return overlapped_.load(); }

  private:
    std::atomic<int> inside_{0};
    std::atomic<bool> overlapped_{false};
    std::set<std::thread::id> threads_;
    std::vector<std::uint16_t> values_;
};

TEST_F(KDPProtocolTest, AStreamOfReportsWithIdleTurnsEveryMillisecondArrivesWholeAndInOrder) {
    constexpr std::uint16_t kReports = 20000;
    OrderUnit unit;
    sim_ = std::make_unique<sim::SimUnit>(config_);
    server_ = std::make_unique<sim::SimTcpServer>(*sim_);
    ASSERT_TRUE(server_->start("127.0.0.1", 0));
    engine_ = std::make_unique<CKDPProtocol>(&unit);
    ASSERT_EQ(engine_->Connect(kVTConnectionTcp, tcpAddress()), 0);
    ASSERT_TRUE(unit.waitForCount("finish", 1));
    ASSERT_TRUE(engine_->IsLoggedIn());
    // An idle turn on every millisecond the clock moves, while the reader takes reports.
    engine_->SetIdleTimeout(1);

    // Rising values; the clock moves 1 ms with each, 20 s in all, within the 30 s a
    // link may stay silent.
    for (std::uint16_t value = 1; value <= kReports; ++value) {
        sim::SimFrame report;
        report.deviceType = kQ45;
        report.command = kdp::cmd::GAIN;
        report.setWord(0, (1u << 24) | (kdp::group::kMic << 16) | value);
        sim_->sendReport(report);
        clock_.advance(1ms);
        // The clock runs only as far ahead of the reader as a real link would let it:
        // bytes a slow reader has not yet taken must not look stuck for a second.
        if (value % 100 == 0) {
            ASSERT_TRUE(unit.waitFor(
                [&] { return unit.values().size() + 500 >= value || unit.count("lost") > 0; }));
        }
    }
    ASSERT_TRUE(unit.waitFor(
        [&] { return unit.values().size() >= kReports || unit.count("lost") > 0; }, 60s));
    EXPECT_EQ(unit.count("lost"), 0u);
    EXPECT_TRUE(engine_->IsLoggedIn());
    std::vector<std::uint16_t> expected(kReports);
    std::iota(expected.begin(), expected.end(), std::uint16_t{1});
    EXPECT_EQ(unit.values(), expected);
    EXPECT_EQ(unit.threadCount(), 1u);
    EXPECT_FALSE(unit.overlapped());
    engine_.reset();  // before the unit it reports to
}

TEST_F(KDPProtocolTest, TimeSinceATickNeverWraps) {
    using kdp::protocol_support::ElapsedMs;
    using kdp::protocol_support::tickNow;
    EXPECT_EQ(ElapsedMs(tickNow()), 0u);
    clock_.advance(30001ms);
    EXPECT_EQ(ElapsedMs(tickNow() - 30001), 30001u);
    // A tick another thread stored after this one read the time is no time at all.
    EXPECT_EQ(ElapsedMs(tickNow() + 1), 0u);
    EXPECT_EQ(ElapsedMs(tickNow() + 40000), 0u);
}

TEST_F(KDPProtocolTest, BytesStuckForMoreThanASecondLoseOneByteAndTheFramesBehindAreRead) {
    startUnit();
    connectTcp();
    // Only once the worker idles: a worker still ending the open job would otherwise
    // take the new time-out for its first wait.
    ASSERT_TRUE(clock_.awaitWait(1000ms));
    engine_->SetIdleTimeout(1);  // an idle turn on every millisecond from the next one on
    clock_.advance(1000ms);
    const auto gain = [](std::uint16_t value) {
        sim::SimFrame report;
        report.deviceType = kQ45;
        report.command = kdp::cmd::GAIN;
        report.setWord(0, (2u << 24) | (kdp::group::kMic << 16) | value);
        return report.encode();
    };
    // A report, then a frame start whose header asks for 50 words, which holds back
    // the report behind it.
    sim::Bytes bytes = gain(1);
    const sim::Bytes stuck = {0x40, 0, 0, 0x20, kQ45, 0, 0, 0x05, 0, 50, 0, 0};
    bytes.insert(bytes.end(), stuck.begin(), stuck.end());
    const sim::Bytes behind = gain(77);
    bytes.insert(bytes.end(), behind.begin(), behind.end());
    sim_->sendBytes(bytes);
    ASSERT_TRUE(unit_.waitFor([&] { return unit_.packets(kdp::cmd::GAIN).size() == 1; }));

    // A second of silence is not yet stuck; only more than that.
    ASSERT_TRUE(clock_.awaitWait(1ms));
    clock_.advance(1000ms);
    ASSERT_TRUE(clock_.awaitWait(1ms));
    EXPECT_EQ(unit_.packets(kdp::cmd::GAIN).size(), 1u);
    clock_.advance(1ms);
    ASSERT_TRUE(unit_.waitFor([&] { return unit_.packets(kdp::cmd::GAIN).size() == 2; }));
    EXPECT_EQ(unit_.packets(kdp::cmd::GAIN)[1]->GetValue(), 77);
    EXPECT_EQ(unit_.count("lost"), 0u);
}

TEST_F(KDPProtocolTest, ASilentLinkIsKeptAliveThenGivenUp) {
    startUnit();
    connectTcp();
    ASSERT_TRUE(clock_.awaitWait(1000ms));  // the worker idles
    clock_.advance(9999ms);
    ASSERT_TRUE(clock_.awaitWait(1000ms));
    EXPECT_EQ(sim_->receivedCount(kdp::cmd::DID), 0u);
    clock_.advance(1000ms);  // the next idle turn, past 10 s without sending
    ASSERT_TRUE(sim_->awaitReceived(kdp::cmd::DID, 1));
    // The identity was asked of any device, from this one; so is the keep-alive.
    const auto identity = sim_->receivedLog(kdp::cmd::UID);
    ASSERT_EQ(identity.size(), 1u);
    EXPECT_EQ(identity[0].deviceType, 255);
    EXPECT_EQ(identity[0].deviceId, 254);
    const auto keepAlive = sim_->receivedLog(kdp::cmd::DID);
    EXPECT_TRUE(keepAlive[0].isRequest());
    EXPECT_EQ(keepAlive[0].deviceType, 254);
    EXPECT_EQ(keepAlive[0].deviceId, 254);
    ASSERT_TRUE(unit_.waitFor([&] { return !unit_.packets(kdp::cmd::DID).empty(); }));
    EXPECT_EQ(unit_.count("error"), 0u);

    // The unit falls silent: the next keep-alive goes unanswered four times.
    sim_->setFault(sim::SimFault::kSilent);
    ASSERT_TRUE(clock_.awaitWait(1000ms));
    clock_.advance(10001ms);
    for (std::size_t attempt = 1; attempt <= 4; ++attempt) {
        ASSERT_TRUE(sim_->awaitReceived(kdp::cmd::DID, 1 + attempt));
        ASSERT_TRUE(clock_.awaitWait(3000ms));
        clock_.advance(3000ms);
    }
    ASSERT_TRUE(unit_.waitForCount("error", 1));
    EXPECT_EQ(unit_.reports()[1],
              (UnitEvent{"error", -106, "Unit is not responding or does not exist."}));

    // 22001 ms without a word from the unit; past 30 s the link is given up.
    ASSERT_TRUE(clock_.awaitWait(1000ms));
    clock_.advance(8000ms);
    ASSERT_TRUE(unit_.waitForCount("finish", 2));
    const auto reports = unit_.reports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[2], (UnitEvent{"lost", 0, "Remote socket timed out."}));
    EXPECT_EQ(reports[3], (UnitEvent{"finish", 1, "Connection Closed."}));
    EXPECT_FALSE(engine_->HasComm());
}

TEST_F(KDPProtocolTest, APeerThatClosesIsALostConnection) {
    startUnit();
    connectTcp();
    server_->dropAll();
    ASSERT_TRUE(unit_.waitForCount("finish", 2));
    EXPECT_EQ(unit_.events(), (std::vector<UnitEvent>{{"state", 1, {}},
                                                      {"finish", 1, "Connection Successful."},
                                                      {"lost", 0, "Remote device closed"},
                                                      {"state", 0, {}},
                                                      {"finish", 1, "Connection Closed."}}));
}

TEST_F(KDPProtocolTest, ALinkLostRightAfterTheIdentityIsReportedOnce) {
    // The unit answers the identity request and is gone, maybe before the login is done.
    startUnit(sim::SimFault::kDropAfterAnswer);
    ASSERT_EQ(engine_->Connect(kVTConnectionTcp, tcpAddress()), 0);
    ASSERT_TRUE(unit_.waitForCount("finish", 2));
    engine_.reset();
    EXPECT_EQ(unit_.reports(), (std::vector<UnitEvent>{{"finish", 1, "Connection Successful."},
                                                       {"lost", 0, "Remote device closed"},
                                                       {"finish", 1, "Connection Closed."}}));
}

// A serial connect that cannot open its port says which port it tried and why, behind
// the result's own text, as a USB connect does.
TEST_F(KDPProtocolTest, ASerialConnectThatCannotOpenItsPortSaysWhy) {
    ComPortTable::setOverride("COM7", "/nonexistent/tty");
    engine_ = std::make_unique<CKDPProtocol>(&unit_);
    ASSERT_EQ(engine_->Connect(kVTConnectionSerial, "COM7:19200,N,8,1,N"), 0);
    ASSERT_TRUE(unit_.waitForCount("finish", 1));
    const UnitEvent finish = unit_.reports()[0];
    EXPECT_EQ(finish.code, 0);
    EXPECT_EQ(finish.text, "Can not Open: cannot open COM7 (/nonexistent/tty): " +
                               std::string(std::strerror(ENOENT)) + ": no such device");
    EXPECT_FALSE(engine_->IsLoggedIn());
}

TEST_F(KDPProtocolTest, ASerialLineIdentifiesAndExchangesWithoutLogin) {
    sim_ = std::make_unique<sim::SimUnit>(config_);
    serial_ = std::make_unique<sim::SimSerialPort>(*sim_);
    ASSERT_TRUE(serial_->start());
    ComPortTable::setOverride("COM7", serial_->path());
    engine_ = std::make_unique<CKDPProtocol>(&unit_);
    ASSERT_EQ(engine_->Connect(kVTConnectionSerial, "COM7:19200,N,8,1,N"), 0);
    ASSERT_TRUE(unit_.waitForCount("finish", 1));
    ASSERT_EQ(unit_.reports()[0], (UnitEvent{"finish", 1, "Connection Successful."}));
    EXPECT_EQ(sim_->loginAttempts(), 0u);
    EXPECT_EQ(sim_->receivedCount(kdp::cmd::UID), 1u);

    exchange(gainSet(3, kdp::group::kMic, 4.5), 0);
    EXPECT_EQ(source_->qualities(), std::vector<int>{kdp::kQualityCurrent});
    EXPECT_TRUE(unit_.packets(kdp::cmd::GAIN).empty());
    const auto stored = sim_->stored(kdp::cmd::GAIN, 3, kdp::group::kMic);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ((*stored)[0], (3u << 24) | (kdp::group::kMic << 16) | 450u);

    // Serial lines need no keep-alive.
    ASSERT_TRUE(clock_.awaitWait(1000ms));
    clock_.advance(60s);
    ASSERT_TRUE(clock_.awaitWait(1000ms));
    EXPECT_EQ(sim_->receivedCount(kdp::cmd::DID), 0u);
    EXPECT_TRUE(engine_->IsLoggedIn());

    engine_->Disconnect();
    ASSERT_TRUE(unit_.waitForCount("finish", 2));
    EXPECT_EQ(unit_.reports().back(), (UnitEvent{"finish", 1, "Connection Closed."}));
}

TEST_F(KDPProtocolTest, AUnitMayDetachFromACallbackOnTheTransportsReader) {
    struct DetachCase {
        const char* name;
        const char* callback;
        bool dropLink;  // else the unit sends a report
    };
    const DetachCase cases[] = {
        {"on the lost link", "lost", true},
        {"on a report", "packet", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit_.clear();
        startUnit();
        connectTcp();
        std::promise<void> detached;
        unit_.setHook(c.callback, [&] {
            engine_->Detach();
            detached.set_value();
        });
        if (c.dropLink) {
            server_->dropAll();
        } else {
            sim::SimFrame report;
            report.deviceType = kQ45;
            report.command = kdp::cmd::GAIN;
            report.setWord(0, (1u << 24) | (3u << 16));
            sim_->sendReport(report);
        }
        ASSERT_EQ(detached.get_future().wait_for(5s), std::future_status::ready);
        unit_.setHook({}, {});
        const auto before = unit_.events();
        EXPECT_FALSE(engine_->IsConnecting());
        engine_.reset();                    // stops the worker from this thread
        EXPECT_EQ(unit_.events(), before);  // nothing reached the unit after it left
        server_.reset();
    }
}

TEST_F(KDPProtocolTest, DetachWaitsForAPacketHandlerInProgress) {
    // A unit whose packet handler is held at a gate: Detach must not return while it runs.
    class SlowUnit : public RecordingUnit {
      public:
        void OnPacket(PacketPtr packet) override {
            gate.pass();
            left = true;
            RecordingUnit::OnPacket(std::move(packet));
        }
        Gate gate;
        std::atomic<bool> left{false};
    } slow;
    sim_ = std::make_unique<sim::SimUnit>(config_);
    server_ = std::make_unique<sim::SimTcpServer>(*sim_);
    ASSERT_TRUE(server_->start("127.0.0.1", 0));
    engine_ = std::make_unique<CKDPProtocol>(&slow);
    ASSERT_EQ(engine_->Connect(kVTConnectionTcp, tcpAddress()), 0);
    ASSERT_TRUE(slow.waitForCount("finish", 1));

    sim::SimFrame report;
    report.deviceType = kQ45;
    report.command = kdp::cmd::GAIN;
    report.setWord(0, (1u << 24) | (3u << 16));
    sim_->sendReport(report);
    ASSERT_TRUE(slow.gate.awaitArrival());
    auto detached = std::async(std::launch::async, [&] {
        engine_->Detach();
        return slow.left.load();
    });
    // Detach waits, without end, for the handler to return.
    ASSERT_TRUE(clock_.awaitDeadline(platform::Clock::TimePoint::max()));
    EXPECT_EQ(detached.wait_for(0s), std::future_status::timeout);
    slow.gate.open();
    ASSERT_EQ(detached.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(detached.get());
    engine_.reset();
}

TEST_F(KDPProtocolTest, AnEngineLetGoOfInsideItsOwnCallbackGoesOnAThreadOfItsOwn) {
    struct DisposeCase {
        const char* name;
        const char* callback;
        bool onWorker;  // a failed send's report, else a report of the unit on the reader
    };
    const DisposeCase cases[] = {
        {"on the worker", "error", true},
        {"on the reader", "packet", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit_.clear();
        startUnit();
        connectTcp();
        std::promise<bool> disposed;
        std::atomic<bool> sendReturned{!c.onWorker};
        unit_.setHook(c.callback, [&] {
            // The test's own send may still be on its way out of the engine when the
            // worker fails it: a unit lets go of its engine only once its calls into it
            // have returned.
            EXPECT_TRUE(platform::testing::eventually([&] { return sendReturned.load(); }));
            // What a unit let go of here does: its engine cannot be joined from here.
            CKDPProtocol* engine = engine_.get();
            const bool own = engine->IsOwnThread();
            CKDPProtocol::Dispose(std::move(engine_));
            disposed.set_value(own);
        });
        if (c.onWorker) {
            sim_->setFault(sim::SimFault::kError);
            const int sent = engine_->SendKDP(gainSet(1, kdp::group::kMic, 1.0), 1);
            sendReturned = true;
            ASSERT_EQ(sent, 1);
        } else {
            sim::SimFrame report;
            report.deviceType = kQ45;
            report.command = kdp::cmd::GAIN;
            report.setWord(0, (1u << 24) | (3u << 16));
            sim_->sendReport(report);
        }
        auto done = disposed.get_future();
        ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(done.get());
        CKDPProtocol::JoinRetired();
        unit_.setHook({}, {});
        EXPECT_TRUE(platform::testing::eventually([&] { return server_->sessionCount() == 0; }));
        server_.reset();
    }
}

}  // namespace
