/*
 * Runs fixed tables of codes through the two text lookups, KDPStatusText for connection status and
 * KDPUnitErrorText for errors a unit sends, and compares the wording exactly. The lookups differ
 * in what they do with a code they don't know: the first gives one common text, the second prints
 * the code itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/core/kdp/KDPProtocolTexts.h"

namespace {

TEST(KDPProtocolTexts, StatusTexts) {
    // The last three rows probe the edges: -104 and -121 lie just outside the run from -105 to
    // -120, and 1 is positive.
    const std::pair<int, const char*> cases[] = {
        {0, "Success"},
        {-105, "No Site"},
        {-106, "Packet Timed Out"},
        {-107, "Cancelled Request"},
        {-108, "Device Error"},
        {-109, "Critical Section Error"},
        {-110, "Data Error"},
        {-111, "Remote Disconnect"},
        {-112, "No connection Data"},
        {-113, "Port already Open"},
        {-114, "Can not Open"},
        {-115, "Not Supported"},
        {-116, "Already Processing"},
        {-117, "Connection Refused"},
        {-118, "Port not Open"},
        {-119, "Host not Responding"},
        {-120, "Connection in Use"},
        {-104, "Unknown Error"},
        {-121, "Unknown Error"},
        {1, "Unknown Error"},
    };
    for (const auto& [code, text] : cases) EXPECT_STREQ(kdp::KDPStatusText(code), text) << code;
}

TEST(KDPProtocolTexts, UnitErrorTexts) {
    // A code without a text comes back as "$" and eight upper-case hex digits, zero padded, so 0
    // gives "$00000000". 0x80000009 is such a gap inside the run, while 0x80000010 does have a
    // text, "---".
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x80000001, "Memory Error"},
        {0x80000002, "No Command Found"},
        {0x80000003, "Unknown Response"},
        {0x80000004, "Not Implemented"},
        {0x80000005, "Argument Error"},
        {0x80000006, "Unknown Command"},
        {0x80000007, "Bad Checksum"},
        {0x80000008, "Camera not responding"},
        {0x80000009, "$80000009"},
        {0x8000000A, "Queue Error"},
        {0x8000000B, "Command Too Big"},
        {0x8000000C, "Password Error"},
        {0x8000000D, "Unit is Busy"},
        {0x8000000E, "K-Link is Busy"},
        {0x8000000F, "Muted Channels cannot be Ramped"},
        {0x80000010, "---"},
        {0x80000011, "USB Duvuz Not Attached"},
        {0x80000012, "$80000012"},
        {0, "$00000000"},
        {0xDEADBEEF, "$DEADBEEF"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(kdp::KDPUnitErrorText(code), text) << code;
}

}  // namespace
