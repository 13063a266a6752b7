#pragma once

#include <cstdint>

// The network part that the unit records embed (22 bytes). Its addresses stay in
// network order in the record and on the wire, so it has no swap of its own. Its
// 32-bit fields are unaligned: read them by value.
#pragma pack(push, 1)
struct NetworkSettings {
    std::uint8_t dhcp;        // 1 on, 0 off
    std::uint32_t ipAddress;  // network order, as all addresses here
    std::uint32_t subnetMask;
    std::uint32_t gateway;
    std::uint8_t dnsMode;  // 1: a DNS address is given
    std::uint32_t dnsAddress;
    std::uint32_t otherAddress;
};
#pragma pack(pop)
static_assert(sizeof(NetworkSettings) == 22);

// DHCP on, every address 0, DNS mode 0.
void InitNetworkSettings(NetworkSettings& settings);

// DHCP and DNS mode are 0 or 1. With DHCP off the address, the mask, a non-zero
// gateway and, in DNS mode 1, the DNS address must pass their rules; with DHCP on
// the addresses are not looked at.
bool IsValidNetworkSettings(const NetworkSettings& settings);
