#pragma once

#include <cstdint>

// Checks of IPv4 addresses typed by the user. An address is a 32-bit value in
// network byte order: its first byte in memory is the first octet.
namespace shell {

bool IsZeroAddress(std::uint32_t address);
// The zero address, or first and last octet each neither 0 nor 255 (unit address,
// gateway, name server).
bool IsValidHostAddress(std::uint32_t address);
// The zero address, or first octet neither 0 nor 255 and last octet not 255.
bool IsValidFilterAddress(std::uint32_t address);
// Not 255.255.255.255, first octet not 0, and nothing but 0 after an octet of 0.
// Whole octets only: the bits inside an octet play no part.
bool IsValidSubnetMask(std::uint32_t address);

}  // namespace shell
