#pragma once

#include <cstdint>

// Checks of the values that settings records hold. None changes its argument; a null
// text ("no text at all") is refused by every text rule.

// 1 to 15 characters: ASCII letters anywhere, digits anywhere but first, the hyphen
// anywhere but first and last.
bool IsValidUnitName(const char* text);

// Any number of ASCII letters, digits, hyphens and blanks (also none).
bool IsValidLabelText(const char* text);

// An IPv4 address as records keep it: network order, first octet first in memory.
// 0 (no address) passes; otherwise the first and last octet are neither 0 nor 255.
bool IsValidIpAddress(std::uint32_t address);

// A mask in network order. 0 (no mask) passes; otherwise the first octet is not 0 and
// every octet after a 0 octet is 0 as well.
bool IsValidSubnetMask(std::uint32_t mask);

// Any number of the dial characters 0-9, A-D (upper case), '#', '*' and ',' (also none).
bool IsValidDialString(const char* text);

// The headset gains the unit records allow: -12 to 9 dB in steps of 3.
bool IsValidHeadsetGain(int gain);
