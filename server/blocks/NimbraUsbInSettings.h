#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The settings record of a Nimbra's USB input: the 86 bytes of every USB input (its gain
// defaults to -5 dB here) followed by the conferencing client's seven bytes (hold, data
// sharing, video started, session started, answer and terminate call types, video size).
// Host order in memory, network order inside the block's PUTGET data block.
inline constexpr std::size_t kNimbraUsbInSettingsSize = 93;

const rows::RecordDescriptor& NimbraUsbInSettingsDescriptor();

void InitNimbraUsbInSettings(std::uint8_t* record);
bool IsValidNimbraUsbInSettings(const std::uint8_t* record);
void SwapNimbraUsbInSettings(std::uint8_t* record);
