#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "server/core/kdp/KDPCommandTables.h"
#include "server/core/kdp/KDPProtocol.h"
#include "server/core/tests/ProtocolTestSupport.h"
#include "server/core/tests/RecordingTroubleSink.h"
#include "server/core/transport/ComPortTable.h"

extern char** environ;

namespace {

using namespace protocol_test;

// The unit simulator as a program of its own, stopped and collected at the end.
class UnitsimProcess {
  public:
    UnitsimProcess() {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char arg0[] = "unitsim", model[] = "--model", q45[] = "Q45", port[] = "--port",
             zero[] = "0", udp[] = "--udp-port", none[] = "-1", serial[] = "--serial";
        char* argv[] = {arg0, model, q45, port, zero, udp, none, serial, nullptr};
        if (::posix_spawn(&pid_, UNITSIM_PATH, &actions, nullptr, argv, environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = out[0];
    }
    ~UnitsimProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (output_ >= 0) ::close(output_);
    }
    UnitsimProcess(const UnitsimProcess&) = delete;
    UnitsimProcess& operator=(const UnitsimProcess&) = delete;

    // The next line the program prints, waiting at most 5 s.
    std::string line() {
        std::string text;
        char c = 0;
        while (true) {
            pollfd fd{output_, POLLIN, 0};
            if (::poll(&fd, 1, 5000) <= 0 || ::read(output_, &c, 1) != 1) return text;
            if (c == '\n') return text;
            text += c;
        }
    }

  private:
    pid_t pid_ = 0;
    int output_ = -1;
};

std::shared_ptr<kdp::CKDPBinPacket> gainSet(std::uint8_t channel) {
    std::shared_ptr<kdp::CKDPBinPacket> packet(kdp::NewKDPCommand(kdp::cmd::GAIN, 0));
    packet->SetDeviceType(20);
    packet->SetAddress(channel, kdp::group::kMic, 300);
    return packet;
}

TEST(KDPProtocolUnitsim, ConnectsOverTcpAndAPseudoTerminalAndFiltersTheGainEcho) {
    ScopedTroubleSink trouble;
    UnitsimProcess unitsim;
    const std::string tcp = unitsim.line();
    const std::string serial = unitsim.line();
    ASSERT_EQ(tcp.rfind("tcp 127.0.0.1:", 0), 0u) << tcp;
    ASSERT_EQ(serial.rfind("serial /dev/", 0), 0u) << serial;
    ComPortTable::setOverride("COM9", serial.substr(7));

    const std::pair<int, std::string> links[] = {
        {kVTConnectionTcp, tcp.substr(4)},
        {kVTConnectionSerial, "COM9:19200,N,8,1,N"},
    };
    for (const auto& [type, connection] : links) {
        SCOPED_TRACE(connection);
        RecordingUnit unit;
        auto source = std::make_shared<RecordingSource>();
        kdp::CKDPProtocol engine(&unit);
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
    ComPortTable::clearOverrides();
    EXPECT_TRUE(trouble->reports().empty());
}

}  // namespace
