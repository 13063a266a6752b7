/*
 * Sets up and checks the network part of a unit record, leaving the rules for single addresses to
 * ValueRules. A freshly set up record passes, because DHCP is on.
 */
#include "server/model/records/NetworkSettings.h"

#include "server/model/records/ValueRules.h"

void InitNetworkSettings(NetworkSettings& settings) {
    settings = NetworkSettings{};
    settings.dhcp = 1;
}

bool IsValidNetworkSettings(const NetworkSettings& settings) {
    if (settings.dhcp > 1 || settings.dnsMode > 1) return false;
    // Both flags are tested before this exit, so DHCP on excuses bad addresses but not a DNS mode
    // of 2.
    if (settings.dhcp == 1) return true;
    // Packed fields are read into locals before they are passed on.
    const std::uint32_t address = settings.ipAddress;
    const std::uint32_t mask = settings.subnetMask;
    const std::uint32_t gateway = settings.gateway;
    const std::uint32_t dns = settings.dnsAddress;
    if (!IsValidIpAddress(address) || !IsValidSubnetMask(mask)) return false;
    if (gateway != 0 && !IsValidIpAddress(gateway)) return false;
    if (settings.dnsMode == 1 && !IsValidIpAddress(dns)) return false;
    return true;
}
