#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The settings record of a unit's headset input: 43 bytes, host order in memory,
// network order inside the block's PUTGET data block (group 27). The gain range
// depends on the unit's model; the level control byte has no rule.
inline constexpr std::size_t kHeadsetInSettingsSize = 43;

const rows::RecordDescriptor& HeadsetInSettingsDescriptor();

void InitHeadsetInSettings(std::uint8_t* record);
// deviceType: the protocol device type of the unit the block belongs to (0 for none).
bool IsValidHeadsetInSettings(const std::uint8_t* record, std::uint8_t deviceType);
// Its own inverse.
void SwapHeadsetInSettings(std::uint8_t* record);
