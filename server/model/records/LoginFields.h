#pragma once

#include <cstddef>

// The units keep the login user and password with the two halves of every byte
// exchanged, and expect them so in their settings blocks.

// Exchanges the high and low four bits of every character of the terminated text in
// place ('p', 0x70, becomes 0x07) and returns its length; a second call restores it.
// A null text gives 0.
std::size_t SwapNibbles(char* text);

// Labels travel as 8-bit text, which needs no conversion: the label is left as it is.
void SwapLabelChars(char* label, std::size_t length);

// The factory login of a new unit record, stored nibble-swapped in the record's two
// 13-byte fields (cleared first).
inline constexpr std::size_t kLoginFieldSize = 13;
void InitLoginFields(char (&user)[kLoginFieldSize], char (&password)[kLoginFieldSize]);
