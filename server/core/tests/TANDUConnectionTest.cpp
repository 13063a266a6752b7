/*
 * Checks how connection records compare, match an address, count their users and limit their
 * texts. The comparison and usage tests build records through one helper that fixes the remaining
 * fields, so a result depends on type, connection string and name alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/core/locator/TANDUConnection.h"

namespace {

CTANDUConnection record(std::uint32_t type, const std::string& connection,
                        const std::string& name = "") {
    return CTANDUConnection(nullptr, connection, type, 3, 20, "Room", "00C0FFEE", name, 0);
}

TEST(TANDUConnection, SameAndMatchingIgnoreCaseAndUseTheNameOnlyWhenSet) {
    struct Case {
        CTANDUConnection a;
        CTANDUConnection b;
        bool same;
    };
    // In order: case is ignored; equal strings of different types are not the same; equal names
    // outweigh different paths; without names the paths decide.
    const Case cases[] = {
        {record(kConnSerial, "COM3:19200,N,8,1,N"), record(kConnSerial, "com3:19200,n,8,1,n"),
         true},
        {record(kConnSerial, "10.0.0.5:23"), record(kConnTcp, "10.0.0.5:23"), false},
        {record(kConnUsb, "/dev/a", "Unit-7"), record(kConnUsb, "/dev/b", "unit-7"), true},
        {record(kConnUsb, "/dev/a"), record(kConnUsb, "/dev/b"), false},
        {record(kConnUsb, "/dev/a", ""), record(kConnUsb, "/dev/b", ""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.GetConnectionString() + " / " + c.b.GetConnectionString());
        // Compared both ways round, because the result must not depend on which record is asked.
        EXPECT_EQ(c.a.IsSame(c.b), c.same);
        EXPECT_EQ(c.b.IsSame(c.a), c.same);
    }

    const CTANDUConnection tcp = record(kConnTcp, "10.0.0.5:23", "Boardroom");
    EXPECT_TRUE(tcp.MatchesAddress("10.0.0.5:23"));
    EXPECT_TRUE(tcp.MatchesAddress("BOARDROOM"));
    EXPECT_FALSE(tcp.MatchesAddress("10.0.0.6:23"));
    // The name takes part only when it is set, so this record offers nothing but its connection
    // string to match.
    EXPECT_FALSE(record(kConnTcp, "10.0.0.5:23").MatchesAddress(""));
}

TEST(TANDUConnection, UsageNeverGoesBelowZeroAndACopyStartsWithoutIt) {
    CTANDUConnection original = record(kConnTcp, "10.0.0.5:23");
    // The count is unsigned, so going below zero would wrap to a huge number; it stays at 0
    // instead.
    EXPECT_EQ(original.DecrementUsage(), 0u);
    EXPECT_EQ(original.IncrementUsage(), 1u);
    EXPECT_EQ(original.IncrementUsage(), 2u);
    original.SetInUse(true);

    // The copy starts at 0 users although the original has 2, yet it keeps the in-use flag and the
    // label.
    const CTANDUConnection copy(original);
    EXPECT_EQ(copy.GetUsage(), 0u);
    EXPECT_TRUE(copy.IsInUse());
    EXPECT_EQ(copy.GetLabel(), "Room");
    // From 2 down to 1: copying left the original's count alone.
    EXPECT_EQ(original.DecrementUsage(), 1u);
}

TEST(TANDUConnection, TextsAreCutToTheirFields) {
    CTANDUConnection r;
    // The limits differ by field: the label keeps 32 characters, UID and name 31, the connection
    // string 259.
    r.SetLabel(std::string(40, 'L'));
    r.SetUID(std::string(40, 'U'));
    r.SetName(std::string(40, 'N'));
    r.SetConnectionString(std::string(300, 'C'));
    EXPECT_EQ(r.GetLabel().size(), 32u);
    EXPECT_EQ(r.GetUID().size(), 31u);
    EXPECT_EQ(r.GetName().size(), 31u);
    EXPECT_EQ(r.GetConnectionString().size(), 259u);
    // Five bytes hold four letters and the terminator, so this getter cuts the text once more.
    char small[5];
    r.GetLabel(small, sizeof small);
    EXPECT_STREQ(small, "LLLL");
}

}  // namespace
