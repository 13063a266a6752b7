#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/testing/Eventually.h"
#include "server/core/kdp/KDPCommandTables.h"
#include "server/core/kdp/KDPProtocol.h"
#include "server/core/transport/VTComm.h"
#include "server/model/tests/RecordingUnit.h"
#include "sim/unit/SimFrame.h"
#include "sim/unit/SimTcpServer.h"
#include "sim/unit/SimUnit.h"

namespace {

using namespace TANDUServeLib;

// A unit on the real engine, talking to the unit simulator over TCP.
class UnitSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start("127.0.0.1", 0));
        unit_.PutConnectionType(CONN_TCP);
        unit_.PutConnectionString("127.0.0.1:" + std::to_string(server_.port()));
    }
    void Connect(std::size_t connection) {
        ASSERT_TRUE(unit_.AsyncConnect().ok());
        ASSERT_TRUE(unit_.WaitFor("Comm 1", connection));
        // This connection's own login, not an earlier one's.
        ASSERT_TRUE(unit_.WaitFor("AsyncFinish 1 Connection Successful.", connection));
    }

    sim::SimUnit sim_;
    sim::SimTcpServer server_{sim_};
    RecordingUnit unit_{true};
};

TEST_F(UnitSimTest, ConnectsAndHearsTheUnitsReset) {
    Connect(1);
    EXPECT_TRUE(unit_.UnitHasComm());
    sim::SimFrame reset;
    reset.deviceType = 20;
    reset.command = kdp::cmd::RESET;
    reset.body.assign(4, 0);
    sim_.sendReport(reset);
    EXPECT_TRUE(unit_.WaitFor("AsyncError -111 Remote device is resetting"));
}

TEST_F(UnitSimTest, ALostLinkIsReportedOnce) {
    Connect(1);
    server_.dropAll();
    ASSERT_NE(unit_.WaitForPrefix("AsyncError -111"), "");
    ASSERT_TRUE(unit_.WaitFor("Comm 0"));
    // Whatever else the engine notices of the dead link stays silent; a new connection
    // reports its own loss.
    Connect(2);
    server_.dropAll();
    ASSERT_TRUE(unit_.WaitFor("Comm 0", 2));
    std::size_t lost = 0;
    for (const auto& line : unit_.Events()) lost += line.rfind("AsyncError -111", 0) == 0;
    EXPECT_EQ(lost, 2u);
}

TEST_F(UnitSimTest, AUnitLetGoWhileTheWorkerReportsAnOutcomeIsClosedWithoutStallingIt) {
    // A packet's sender that holds a unit. While the worker tells it the packet's
    // outcome the worker holds the last reference, so the unit goes on the worker.
    struct Steps {
        std::promise<void> inside;
        std::promise<void> letGo;
        std::promise<void> gone;
    } steps;
    class Sender : public kdp::IKDPPacketSource {
      public:
        Sender(std::shared_ptr<RecordingUnit> unit, Steps& steps)
            : unit_(std::move(unit)), steps_(steps) {}
        ~Sender() override {
            unit_.reset();  // the unit closes its engine here
            steps_.gone.set_value();
        }
        bool IsValid() const override { return true; }
        void SetQuality(int, int) override {
            steps_.inside.set_value();
            steps_.letGo.get_future().wait();
        }

      private:
        std::shared_ptr<RecordingUnit> unit_;
        Steps& steps_;
    };
    sim::SimUnitConfig config;
    config.deviceId = 7;  // the recording unit's id
    sim::SimUnit answering(config);
    sim::SimTcpServer server(answering);
    ASSERT_TRUE(server.start("127.0.0.1", 0));
    auto unit = std::make_shared<RecordingUnit>(true);
    unit->PutConnectionType(CONN_TCP);
    unit->PutConnectionString("127.0.0.1:" + std::to_string(server.port()));
    ASSERT_TRUE(unit->AsyncConnect().ok());
    ASSERT_TRUE(unit->WaitFor("AsyncFinish 1 Connection Successful."));
    RecordingUnit& held = *unit;
    auto sender = std::make_shared<Sender>(std::move(unit), steps);
    std::future<void> inside = steps.inside.get_future();
    std::future<void> gone = steps.gone.get_future();

    std::shared_ptr<kdp::CKDPBinPacket> gain(kdp::NewKDPCommand(kdp::cmd::GAIN, 0));
    gain->SetAddress(1, kdp::group::kMic, 100);
    gain->SetSource(sender);
    ASSERT_TRUE(held.SendToEngine(gain, 1));
    gain.reset();
    ASSERT_EQ(inside.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    sender.reset();  // the worker's reference is now the last
    steps.letGo.set_value();

    // The unit's close neither waits for the worker it runs on nor joins it.
    ASSERT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    kdp::CKDPProtocol::JoinRetired();
    EXPECT_TRUE(platform::testing::eventually([&] { return server.sessionCount() == 0; }));
}

}  // namespace
