/*
 * Runs the protocol engine against a simulator in a separate process, once over TCP and once over
 * a pseudo terminal standing in for a COM port. On each link it connects, sends one gain, checks
 * that the answer reaches the packet's source and not the unit, and disconnects.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "server/core/kdp/KDPCommandTables.h"
#include "server/core/kdp/KDPProtocol.h"
#include "server/core/tests/ProtocolTestSupport.h"
#include "server/core/tests/RecordingTroubleSink.h"
#include "server/core/transport/ComPortTable.h"
#include "sim/unit/tests/UnitsimProcess.h"

namespace {

using namespace protocol_test;

std::shared_ptr<kdp::CKDPBinPacket> gainSet(std::uint8_t channel) {
    std::shared_ptr<kdp::CKDPBinPacket> packet(kdp::NewKDPCommand(kdp::cmd::GAIN, 0));
    packet->SetDeviceType(20);
    packet->SetAddress(channel, kdp::group::kMic, 300);
    return packet;
}

TEST(KDPProtocolUnitsim, ConnectsOverTcpAndAPseudoTerminalAndFiltersTheGainEcho) {
    ScopedTroubleSink trouble;
    sim::testing::UnitsimProcess unitsim(
        {"--model", "Q45", "--port", "0", "--udp-port", "-1", "--serial"});
    // The simulator names its TCP end first and its serial end second, so the two reads must keep
    // this order.
    const std::string tcp = unitsim.line();
    const std::string serial = unitsim.line();
    ASSERT_EQ(tcp.rfind("tcp 127.0.0.1:", 0), 0u) << tcp;
    ASSERT_EQ(serial.rfind("serial /dev/", 0), 0u) << serial;
    // Dropping the 7 characters of "serial " leaves the device path, which the engine then reaches
    // as COM9.
    ComPortTable::setOverride("COM9", serial.substr(7));

    const std::pair<int, std::string> links[] = {
        {kVTConnectionTcp, tcp.substr(4)},
        {kVTConnectionSerial, "COM9:19200,N,8,1,N"},
    };
    for (const auto& [type, connection] : links) {
        SCOPED_TRACE(connection);
        // Declared before the engine, which holds its address, so it is destroyed after the
        // engine.
        RecordingUnit unit;
        auto source = std::make_shared<RecordingSource>();
        kdp::CKDPProtocol engine(&unit);
        // A 0 here means only that the attempt began; the outcome arrives later as a "finish"
        // report.
        ASSERT_EQ(engine.Connect(type, connection), 0);
        ASSERT_TRUE(unit.waitForCount("finish", 1));
        ASSERT_EQ(unit.reports()[0], (UnitEvent{"finish", 1, "Connection Successful."}));

        auto gain = gainSet(static_cast<std::uint8_t>(type));
        gain->SetSource(source);
        ASSERT_EQ(engine.SendKDP(gain, 1), 1);
        ASSERT_TRUE(source->waitForCount(1));
        EXPECT_EQ(source->qualities()[0], kdp::kQualityCurrent);
        EXPECT_TRUE(unit.packets(kdp::cmd::GAIN).empty());  // the echo went no further

        engine.Disconnect();
        ASSERT_TRUE(unit.waitForCount("finish", 2));
        EXPECT_EQ(unit.reports().back(), (UnitEvent{"finish", 1, "Connection Closed."}));
        EXPECT_EQ(unit.count("error"), 0u);
    }
    // The override was set through a static call and would outlive this test.
    ComPortTable::clearOverrides();
    EXPECT_TRUE(trouble->reports().empty());
}

}  // namespace
