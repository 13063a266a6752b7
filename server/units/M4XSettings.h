#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The record of a Q45's M4X expansion (71 bytes), which the unit reports and the
// server only reads. Its first two words travel in network order.
#pragma pack(push, 1)
struct M4XSettings {
    std::uint32_t recordSize;  // 71
    std::uint32_t word;        // kept as received
    std::uint8_t version[4];   // shown as "%d.%d.%d.%d"
    std::uint8_t reserved;     // kept as received
    std::uint8_t unitFlags;
    char hostDspVer[24];
    char satDspVer[24];
    char fpgaVer[9];
};
#pragma pack(pop)

inline constexpr std::size_t kM4XSettingsSize = 71;
static_assert(sizeof(M4XSettings) == kM4XSettingsSize);
static_assert(offsetof(M4XSettings, hostDspVer) == 14);
static_assert(offsetof(M4XSettings, fpgaVer) == 62);

// Every field of the record once: its default, its rule and whether it travels swapped.
const rows::RecordDescriptor& M4XSettingsDescriptor();

// Its size word, the word after it all ones, the version 1.0.38.0, the rest zero.
void InitM4XSettings(M4XSettings& settings);

// Its size word is 71.
bool IsValidM4XSettings(const M4XSettings& settings);

// Host to network order and back: the first two words.
void SwapM4XSettings(M4XSettings& settings);
