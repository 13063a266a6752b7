#pragma once

#include <cstdint>

// The compressor part of the processing-block record (10 bytes). Its three 16-bit
// fields lie unaligned at offsets 3, 6 and 8: read them by value, never bind a
// reference or pointer to one.
#pragma pack(push, 1)
struct CompressorSettings {
    std::uint8_t group;         // 0 to 5
    std::uint8_t on;            // 0 or 1
    std::int8_t threshold;      // dB, -60 to 20
    std::uint16_t gain;         // 1/100 dB, 0 to 2000
    std::uint8_t ratio;         // 1 to 20
    std::uint16_t attackTime;   // 1/100 ms, 0 to 10000
    std::uint16_t releaseTime;  // ms, 100 to 2000
};
#pragma pack(pop)
static_assert(sizeof(CompressorSettings) == 10);

// Group 0, off, threshold 0, gain 0, ratio 1, attack 1000, release 500.
void InitCompressorSettings(CompressorSettings& settings);

// Every field within its range.
bool IsValidCompressorSettings(const CompressorSettings& settings);

// Converts the three 16-bit fields between host and network order.
void SwapCompressorSettings(CompressorSettings& settings);
