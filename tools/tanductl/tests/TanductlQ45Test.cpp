#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tanductl/tests/TanductlWorld.h"

namespace {

using namespace tanductl_e2e;

using TanductlQ45 = TanductlUnitTest;

// A Q45 with its M4X: one client connects and reads every block (the sixteen mics
// included), sets processing block A's compressor threshold; the unit gets the
// COMPRESS frame and another client hears the change.
TEST_F(TanductlQ45, AClientSetsAProcessingCompressorAndAnotherSeesIt) {
    ASSERT_TRUE(registered_);
    const auto wireLog = File("wire.log");
    SimulatedUnit unit("Q45", wireLog, {"--m4x"});
    ASSERT_FALSE(unit.connection().empty());

    ChildProcess watcher({Program("tanductl"), "-c",
                          ConnectAndRead(unit.connection(), "TANDUQ45") +
                              "p = q.TANDUProcBlock(1)\nadvise p\nready = 1\nprint ready\n"
                              "wait DataChanged(PRP_THRESHOLD) 30\nprint p.CompThreshold\n"});
    std::vector<std::string> watched;
    while (auto line = watcher.readLine(60000)) {
        watched.push_back(*line);
        if (*line == "ready = 1" || line->starts_with("error")) break;
    }
    ASSERT_EQ(watched.back(), "ready = 1") << Joined(watched);

    ChildProcess client({Program("tanductl"), "-c",
                         ConnectAndRead(unit.connection(), "TANDUQ45") +
                             "print q.ChannelCount(GRP_MIC)\nprint q.Name\n"
                             "m = q.TANDUMic(16)\nprint m.Channel\n"
                             "p = q.TANDUProcBlock(1)\np.CompThreshold = -20\n"
                             "print p.CompThreshold\n"});
    const auto lines = Lines(client);
    EXPECT_EQ(client.wait(), 0) << Joined(lines);
    EXPECT_EQ(Count(lines, "q.ChannelCount(GRP_MIC) = 16"), 1u) << Joined(lines);
    EXPECT_EQ(Count(lines, "q.Name = \"Boardroom\""), 1u) << Joined(lines);
    EXPECT_EQ(Count(lines, "m.Channel = 16"), 1u) << Joined(lines);
    EXPECT_EQ(Count(lines, "p.CompThreshold = -20"), 1u) << Joined(lines);
    EXPECT_EQ(Count(lines, "AsyncError"), 0u) << Joined(lines);

    // The unit got COMPRESS (136) for processing block A (channel 1, group 5): value word
    // threshold -20 (0xEC) and ratio 1, then attack 1000 and release 500, then gain 0.
    // Device type 20 (0x14), command 0x88, three words, the frame's checksum.
    const std::string log = ServerWorld::readFile(wireLog);
    EXPECT_NE(log.find("recv 40000020140000880003478d0105ec0103e801f400000000\n"),
              std::string::npos)
        << log;

    const auto rest = Lines(watcher);
    EXPECT_EQ(watcher.wait(), 0) << Joined(rest);
    EXPECT_EQ(Count(rest, "event p DataChanged(127)"), 1u) << Joined(rest);
    EXPECT_EQ(Count(rest, "p.CompThreshold = -20"), 1u) << Joined(rest);
}

}  // namespace
