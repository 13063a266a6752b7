/*
 * Drives a simulated Nimbra through tanductl and the server, then checks both ends: the values the
 * client prints and the bytes the simulator wrote to its wire log.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/tanductl/tests/TanductlWorld.h"

namespace {

using namespace tanductl_e2e;

// Two lowercase digits per byte, with no separators, to search the log for: "ab" gives "6162".
std::string Hex(const std::string& text) {
    std::string hex;
    char pair[3];
    // Unsigned, since a negative char would widen to something like ffffffc3 and be cut to "ff" in
    // the buffer of two digits and a terminator.
    for (unsigned char c : text) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    return hex;
}

using TanductlNimbra = TanductlUnitTest;

// A client reads a simulated Nimbra through the server and types on the computer through
// its USB input's conferencing-client keys.
TEST_F(TanductlNimbra, AClientReadsTheUnitAndTypesThroughItsUsbInput) {
    ASSERT_TRUE(registered_);
    const auto wireLog = File("wire.log");
    SimulatedUnit unit("Nimbra", wireLog);
    ASSERT_FALSE(unit.connection().empty());

    // 26 letters, 10 digits and 4 capitals make 40 characters, 8 more than the unit takes.
    const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    ChildProcess client({Program("tanductl"), "-c",
                         ConnectAndRead(unit.connection(), "TANDUNimbra") +
                             "print q.Name\nprint q.Quality\n"
                             "u = q.TANDUNimbraUsbIn(1)\nprint u.Gain\n"
                             "u.OCSSendString(\"" +
                             forty +
                             "\")\n"
                             "u.OCSAnswer = 2\nprint u.OCSAnswer\n"
                             "m = q.TANDUMic(4)\nprint m.Name\n"});
    const auto lines = Lines(client);
    EXPECT_EQ(client.wait(), 0) << Joined(lines);
    EXPECT_EQ(Count(lines, "AsyncError"), 0u) << Joined(lines);
    EXPECT_EQ(Count(lines, "q.Name = \"Boardroom\""), 1u) << Joined(lines);
    EXPECT_EQ(Count(lines, "q.Quality = 6"), 1u) << Joined(lines);
    EXPECT_EQ(Count(lines, "u.Gain = -5"), 1u) << Joined(lines);
    EXPECT_EQ(Count(lines, "u.OCSAnswer = 2"), 1u) << Joined(lines);
    EXPECT_EQ(Count(lines, "m.Name = \"Mic Input 4\""), 1u) << Joined(lines);

    // The unit got the text cut to its 32 characters.
    const std::string log = ServerWorld::readFile(wireLog);
    // The first 32 characters end at the digit 5. Finding them is not enough, as the uncut text
    // contains them too, so the next check rules out all 40.
    EXPECT_NE(log.find(Hex(forty.substr(0, 32))), std::string::npos) << log;
    EXPECT_EQ(log.find(Hex(forty)), std::string::npos) << log;
}

}  // namespace
