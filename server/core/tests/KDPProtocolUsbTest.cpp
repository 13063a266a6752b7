#include <gtest/gtest.h>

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
    EXPECT_EQ(sim_.receivedCount(kdp::cmd::kUid), 1u);
    EXPECT_EQ(sim_.receivedCount(kdp::cmd::kLabel), 1u);

    // A set travels whole and its answer comes back in blocks.
    PacketPtr gain(kdp::NewKDPCommand(kdp::cmd::kGain, 0));
    gain->SetDeviceType(20);
    gain->SetAddress(3, kdp::group::kMic, 450);
    gain->SetSource(source_);
    ASSERT_EQ(engine_->SendKDP(gain, 1), 1);
    ASSERT_TRUE(source_->waitForCount(1));
    EXPECT_EQ(source_->qualities(), std::vector<int>{kdp::kQualityCurrent});
    const auto stored = sim_.stored(kdp::cmd::kGain, 3, kdp::group::kMic);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ((*stored)[0], (3u << 24) | (kdp::group::kMic << 16) | 450u);

    device_->stop();
    ASSERT_TRUE(unit_.waitForCount("finish", 2));
    EXPECT_EQ(unit_.reports(), (std::vector<UnitEvent>{{"finish", 1, "Connection Successful."},
                                                       {"lost", 0, "Remote device closed"},
                                                       {"finish", 1, "Connection Closed."}}));
}

TEST_F(KDPProtocolUsbTest, ADeviceThatCannotBeOpenedFailsTheConnect) {
    const auto path = root_.publish("usb-vid_7a3c-pid_0017",
                                    sim::SimUsbDevice::hardwareId(sim::kModelQ45), false);
    ASSERT_EQ(engine_->Connect(kVTConnectionUsb, path), 0);
    ASSERT_TRUE(unit_.waitForCount("finish", 1));
    EXPECT_EQ(unit_.reports(),
              (std::vector<UnitEvent>{{"finish", 0, kdp::KDPStatusText(kdp::kKdpCannotOpen)}}));
}

}  // namespace
