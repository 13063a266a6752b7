/*
 * Checks the 22-byte network record: its defaults and byte layout, and which of its fields the
 * validity check looks at. With dhcp 1 the addresses are skipped; with dhcp 0 the address, mask
 * and gateway are checked, and the DNS address too when dnsMode is 1. Both mode fields are checked
 * whatever the addresses hold.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "server/model/records/NetworkSettings.h"
#include "server/model/records/tests/RecordTestSupport.h"

namespace {

// Starts from the defaults, which have dhcp 1, and turns it off so that the three addresses count;
// the DNS mode stays 0.
NetworkSettings Fixed(std::uint32_t address, std::uint32_t mask, std::uint32_t gateway) {
    NetworkSettings settings;
    InitNetworkSettings(settings);
    settings.dhcp = 0;
    settings.ipAddress = address;
    settings.subnetMask = mask;
    settings.gateway = gateway;
    return settings;
}

TEST(NetworkSettings, DefaultsAndLayout) {
    NetworkSettings settings;
    std::memset(&settings, 0xAB, sizeof settings);
    InitNetworkSettings(settings);
    std::array<std::uint8_t, 22> bytes;
    std::memcpy(bytes.data(), &settings, bytes.size());
    std::array<std::uint8_t, 22> expected{};
    expected[0] = 1;
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(IsValidNetworkSettings(settings));

    // Addresses keep their octets in order; the DNS mode sits at offset 13.
    settings.ipAddress = Address(10, 1, 2, 3);
    settings.dnsMode = 1;
    std::memcpy(bytes.data(), &settings, bytes.size());
    EXPECT_EQ(bytes[1], 10);
    EXPECT_EQ(bytes[4], 3);
    EXPECT_EQ(bytes[13], 1);
}

TEST(NetworkSettings, DhcpOnIgnoresTheAddresses) {
    NetworkSettings settings =
        Fixed(Address(0, 1, 2, 3), Address(0, 255, 0, 255), Address(255, 0, 0, 0));
    settings.dnsMode = 1;
    settings.dnsAddress = Address(10, 0, 0, 255);
    settings.dhcp = 1;
    EXPECT_TRUE(IsValidNetworkSettings(settings));
    settings.dhcp = 2;
    EXPECT_FALSE(IsValidNetworkSettings(settings));
    // dhcp goes back to 1 first, so that only the DNS mode can cause the next refusal.
    settings.dhcp = 1;
    settings.dnsMode = 2;
    EXPECT_FALSE(IsValidNetworkSettings(settings));
}

TEST(NetworkSettings, DhcpOffChecksEveryAddressInUse) {
    const std::uint32_t good = Address(192, 168, 1, 200);
    const std::uint32_t mask = Address(255, 255, 255, 0);
    const std::uint32_t bad = Address(192, 168, 1, 255);
    EXPECT_TRUE(IsValidNetworkSettings(Fixed(good, mask, Address(192, 168, 1, 1))));
    EXPECT_TRUE(IsValidNetworkSettings(Fixed(good, mask, 0)));  // no gateway
    // An all-zero address and mask pass even with DHCP off.
    EXPECT_TRUE(IsValidNetworkSettings(Fixed(0, 0, 0)));
    EXPECT_FALSE(IsValidNetworkSettings(Fixed(bad, mask, 0)));
    EXPECT_FALSE(IsValidNetworkSettings(Fixed(good, Address(255, 0, 255, 0), 0)));
    EXPECT_FALSE(IsValidNetworkSettings(Fixed(good, mask, bad)));

    // The DNS address counts only in DNS mode 1.
    NetworkSettings settings = Fixed(good, mask, 0);
    settings.dnsAddress = bad;
    EXPECT_TRUE(IsValidNetworkSettings(settings));
    settings.dnsMode = 1;
    EXPECT_FALSE(IsValidNetworkSettings(settings));
    settings.dnsAddress = Address(8, 8, 8, 8);
    EXPECT_TRUE(IsValidNetworkSettings(settings));
    settings.dnsMode = 2;
    EXPECT_FALSE(IsValidNetworkSettings(settings));
}

}  // namespace
