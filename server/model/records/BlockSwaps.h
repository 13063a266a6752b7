#pragma once

#include <cstdint>

// Swaps of blocks that are handled as bytes rather than as a record type.

// A 7-byte block: a byte, then three 16-bit numbers at offsets 1, 3 and 5.
void SwapSevenByteBlock(std::uint8_t* block);

// The Q45's 71-byte block starts with its size as a 32-bit number in host order.
inline constexpr std::uint32_t kRecordSize71 = 71;
bool HasRecordSize71(const std::uint8_t* block);

// Converts the first two 32-bit numbers of the 71-byte block.
void SwapLongPair(std::uint8_t* block);
