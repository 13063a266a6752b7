#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The settings record of a unit's headset output: 41 bytes, host order in memory,
// network order inside the block's PUTGET data block (group 26). The gain range
// depends on the unit's model.
inline constexpr std::size_t kHeadsetOutSettingsSize = 41;

const rows::RecordDescriptor& HeadsetOutSettingsDescriptor();

void InitHeadsetOutSettings(std::uint8_t* record);
// deviceType: the protocol device type of the unit the block belongs to (0 for none).
bool IsValidHeadsetOutSettings(const std::uint8_t* record, std::uint8_t deviceType);
// Its own inverse.
void SwapHeadsetOutSettings(std::uint8_t* record);
