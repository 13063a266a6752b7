#include <gtest/gtest.h>

#include <string>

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
    reset.command = CTANDUUnitObj::kCmdReset;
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

}  // namespace
