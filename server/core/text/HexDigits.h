#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Digit values as the unit protocol writes them: "0"-"9", "A"-"F" and "a"-"f", and
// also ":" to "?" for 10 to 15 (the characters that follow "9"). Anything else is 0.
int hexDigitValue(char c);

// The same for base-33 digits: letters up to "W"/"w" (values up to 32).
int base33DigitValue(char c);

// Each pair of digits, the first the high half, gives one byte; a text of odd
// length gives none.
std::vector<std::uint8_t> hexToBytes(std::string_view hex);
