#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "server/core/kdp/KDPCommandTables.h"
#include "server/core/kdp/KDPProtocol.h"
#include "server/core/kdp/KDPProtocolSupport.h"
#include "server/core/kdp/KDPProtocolTexts.h"
#include "server/core/tests/PnpTestSupport.h"
#include "server/core/tests/ProtocolTestSupport.h"
#include "server/core/tests/RecordingTroubleSink.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/SimUsbDevice.h"

namespace {

using namespace protocol_test;
using kdp::CKDPProtocol;
using PacketPtr = std::shared_ptr<kdp::CKDPBinPacket>;

// The engine's USB connections: the connection string is the device path that USB
// discovery listed; the device root is a temporary one with the simulator plugged in.
class KDPProtocolUsbTest : public ::testing::Test {
  protected:
    // The engine opens its device on the process's machine: the device folder, named
    // before the engine first opens one (it is chosen once; any root opens an entry).
    KDPProtocolUsbTest() { ::setenv("VANTOREL_DEVICE_ROOT", root_.path().c_str(), 1); }
    void TearDown() override {
        engine_.reset();
        device_.reset();
    }

    DeadlineClock clock_;
    platform::ScopedClock scoped_{clock_};
    ScopedTroubleSink quiet_;
    pnp_test::TemporaryDeviceRoot root_;
    sim::SimUnit sim_{sim::SimUnitConfig{}};
    std::unique_ptr<sim::SimUsbDevice> device_ = std::make_unique<sim::SimUsbDevice>(sim_);
    RecordingUnit unit_;
    std::shared_ptr<RecordingSource> source_ = std::make_shared<RecordingSource>();
    std::unique_ptr<CKDPProtocol> engine_ = std::make_unique<CKDPProtocol>(&unit_);
};

TEST_F(KDPProtocolUsbTest, AUnitOnUsbIdentifiesExchangesAndIsLostWhenUnplugged) {
    ASSERT_TRUE(device_->start(root_.path()));
    ASSERT_EQ(engine_->Connect(kVTConnectionUsb, device_->path()), 0);
    ASSERT_TRUE(unit_.waitForCount("finish", 1));
    ASSERT_EQ(unit_.reports()[0], (UnitEvent{"finish", 1, "Connection Successful."}));
    EXPECT_EQ(sim_.loginAttempts(), 0u);
    EXPECT_EQ(sim_.receivedCount(kdp::cmd::UID), 1u);
    EXPECT_EQ(sim_.receivedCount(kdp::cmd::LABEL), 1u);

    // A set travels whole and its answer comes back in blocks.
    PacketPtr gain(kdp::NewKDPCommand(kdp::cmd::GAIN, 0));
    gain->SetDeviceType(20);
    gain->SetAddress(3, kdp::group::kMic, 450);
    gain->SetSource(source_);
    ASSERT_EQ(engine_->SendKDP(gain, 1), 1);
    ASSERT_TRUE(source_->waitForCount(1));
    EXPECT_EQ(source_->qualities(), std::vector<int>{kdp::kQualityCurrent});
    const auto stored = sim_.stored(kdp::cmd::GAIN, 3, kdp::group::kMic);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ((*stored)[0], (3u << 24) | (kdp::group::kMic << 16) | 450u);

    device_->stop();
    ASSERT_TRUE(unit_.waitForCount("finish", 2));
    EXPECT_EQ(unit_.reports(), (std::vector<UnitEvent>{{"finish", 1, "Connection Successful."},
                                                       {"lost", 0, "Remote device closed"},
                                                       {"finish", 1, "Connection Closed."}}));
}

// A unit that stops answering while its device stays: once a request has gone
// unanswered, 30 s without a frame give the link up as lost, as a TCP link would be.
TEST_F(KDPProtocolUsbTest, AUnitThatStaysDeafIsGivenUpAsLost) {
    ASSERT_TRUE(device_->start(root_.path()));
    ASSERT_EQ(engine_->Connect(kVTConnectionUsb, device_->path()), 0);
    ASSERT_TRUE(unit_.waitForCount("finish", 1));
    ASSERT_EQ(unit_.reports()[0], (UnitEvent{"finish", 1, "Connection Successful."}));

    sim_.setFault(sim::SimFault::kSilent);
    PacketPtr gain(kdp::NewKDPCommand(kdp::cmd::GAIN, 0));
    gain->SetDeviceType(20);
    gain->SetAddress(3, kdp::group::kMic, 450);
    gain->SetSource(source_);
    ASSERT_EQ(engine_->SendKDP(gain, 1), 1);
    // Four writes, 3 s each, unanswered: 12 s.
    for (std::size_t attempt = 1; attempt <= 4; ++attempt) {
        ASSERT_TRUE(sim_.awaitReceived(kdp::cmd::GAIN, attempt));
        ASSERT_TRUE(clock_.awaitWait(3000ms));
        clock_.advance(3000ms);
    }
    ASSERT_TRUE(source_->waitForCount(1));
    EXPECT_EQ(source_->qualities(), std::vector<int>{kdp::kQualityCurrentError});

    // 29 s after the first write the link is still kept.
    ASSERT_TRUE(clock_.awaitWait(1000ms));
    clock_.advance(17000ms);
    ASSERT_TRUE(clock_.awaitWait(1000ms));  // the idle turn at 29 s has passed
    EXPECT_EQ(unit_.count("lost"), 0u);
    clock_.advance(1001ms);
    ASSERT_TRUE(unit_.waitForCount("finish", 2));
    const auto reports = unit_.reports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[1].kind, "error");
    EXPECT_EQ(reports[2], (UnitEvent{"lost", 0, "Remote device timed out."}));
    EXPECT_EQ(reports[3], (UnitEvent{"finish", 1, "Connection Closed."}));
    EXPECT_FALSE(engine_->HasComm());
}

// A unit that answers after a time of silence is heard again: the time runs anew from
// its next unanswered request.
TEST_F(KDPProtocolUsbTest, AUnitHeardAgainIsKept) {
    ASSERT_TRUE(device_->start(root_.path()));
    ASSERT_EQ(engine_->Connect(kVTConnectionUsb, device_->path()), 0);
    ASSERT_TRUE(unit_.waitForCount("finish", 1));

    auto send = [&](std::uint8_t channel) {
        PacketPtr gain(kdp::NewKDPCommand(kdp::cmd::GAIN, 0));
        gain->SetDeviceType(20);
        gain->SetAddress(channel, kdp::group::kMic, 450);
        gain->SetSource(source_);
        ASSERT_EQ(engine_->SendKDP(gain, 1), 1);
    };
    sim_.setFault(sim::SimFault::kSilent);
    send(1);
    for (std::size_t attempt = 1; attempt <= 4; ++attempt) {
        ASSERT_TRUE(sim_.awaitReceived(kdp::cmd::GAIN, attempt));
        ASSERT_TRUE(clock_.awaitWait(3000ms));
        clock_.advance(3000ms);
    }
    ASSERT_TRUE(source_->waitForCount(1));
    sim_.setFault(sim::SimFault::kNone);
    send(2);
    ASSERT_TRUE(source_->waitForCount(2));
    EXPECT_EQ(source_->qualities(),
              (std::vector<int>{kdp::kQualityCurrentError, kdp::kQualityCurrent}));
    ASSERT_TRUE(clock_.awaitWait(1000ms));
    clock_.advance(40000ms);
    ASSERT_TRUE(clock_.awaitWait(1000ms));  // an idle turn past the time-out has passed
    EXPECT_EQ(unit_.count("lost"), 0u);
    EXPECT_TRUE(engine_->HasComm());
}

// A USB link tells nothing of a unit gone deaf while nobody writes (one only watched):
// not heard for 10 s, the unit is asked a DID; that unanswered, the link is given up
// 30 s after its first write. A unit whose reports keep coming is not asked.
TEST_F(KDPProtocolUsbTest, AUnitDeafWhileNobodyWritesIsAskedThenGivenUpAsLost) {
    ASSERT_TRUE(device_->start(root_.path()));
    ASSERT_EQ(engine_->Connect(kVTConnectionUsb, device_->path()), 0);
    ASSERT_TRUE(unit_.waitForCount("finish", 1));
    ASSERT_EQ(unit_.reports()[0], (UnitEvent{"finish", 1, "Connection Successful."}));

    // Heard from (a report) every few seconds: nothing is asked.
    sim::SimFrame report;
    report.deviceType = 20;
    report.command = kdp::cmd::GAIN;
    report.setWord(0, (4u << 24) | (3u << 16) | 250u);
    for (std::size_t i = 1; i <= 4; ++i) {
        sim_.sendReport(report);
        ASSERT_TRUE(unit_.waitFor([&] { return unit_.packets(kdp::cmd::GAIN).size() == i; }));
        ASSERT_TRUE(clock_.awaitWait(1000ms));
        clock_.advance(6000ms);
    }
    EXPECT_EQ(sim_.receivedCount(kdp::cmd::DID), 0u);

    // Deaf from now on: past 10 s without a word, a DID goes out four times unanswered.
    sim_.setFault(sim::SimFault::kSilent);
    ASSERT_TRUE(clock_.awaitWait(1000ms));
    clock_.advance(4001ms);
    for (std::size_t attempt = 1; attempt <= 4; ++attempt) {
        ASSERT_TRUE(sim_.awaitReceived(kdp::cmd::DID, attempt));
        ASSERT_TRUE(clock_.awaitWait(3000ms));
        clock_.advance(3000ms);
    }
    ASSERT_TRUE(unit_.waitForCount("error", 1));
    EXPECT_EQ(unit_.reports()[1],
              (UnitEvent{"error", -106, "Unit is not responding or does not exist."}));

    // Asked once: 29 s after the DID's first write the link is still kept, past 30 s
    // it is lost.
    ASSERT_TRUE(clock_.awaitWait(1000ms));
    clock_.advance(17000ms);
    ASSERT_TRUE(clock_.awaitWait(1000ms));
    EXPECT_EQ(unit_.count("lost"), 0u);
    EXPECT_EQ(sim_.receivedCount(kdp::cmd::DID), 4u);
    clock_.advance(1001ms);
    ASSERT_TRUE(unit_.waitForCount("finish", 2));
    const auto reports = unit_.reports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[2], (UnitEvent{"lost", 0, "Remote device timed out."}));
    EXPECT_EQ(reports[3], (UnitEvent{"finish", 1, "Connection Closed."}));
    EXPECT_FALSE(engine_->HasComm());
}

// The code's text stays, followed by what was tried and why it failed; the trouble
// report (the log) says the same, once.
TEST_F(KDPProtocolUsbTest, ADeviceThatCannotBeOpenedFailsTheConnectNamingItsNodeAndCause) {
    const auto path = root_.publish("usb-vid_7a3c-pid_0017",
                                    sim::SimUsbDevice::hardwareId(sim::kModelQ45), false);
    ASSERT_EQ(engine_->Connect(kVTConnectionUsb, path), 0);
    ASSERT_TRUE(unit_.waitForCount("finish", 1));
    const std::string text = std::string(kdp::KDPStatusText(kdp::kKdpCannotOpen)) +
                             ": cannot open " + path + "/io: No such file or directory";
    EXPECT_EQ(unit_.reports(), (std::vector<UnitEvent>{{"finish", 0, text}}));
    ASSERT_TRUE(quiet_->waitForCount(1));
    const auto reports = quiet_->reports();
    ASSERT_EQ(reports.size(), 1u);
    // The log keeps a report's first characters only, which a long temporary folder
    // can pass.
    EXPECT_EQ(reports[0].text, text.substr(0, TroubleReport::kMaxFieldChars));
}

}  // namespace
