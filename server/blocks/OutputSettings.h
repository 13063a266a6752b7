#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The settings record of one output: the input record's layout (115 bytes, the same
// swapped fields) with the NOM switch in place of the stereo mix. Output 2 of a
// Nimbra drives its loudspeaker: its own gain range and equaliser defaults.
inline constexpr std::size_t kOutputSettingsSize = 115;

const rows::RecordDescriptor& OutputSettingsDescriptor();

void InitOutputSettings(std::uint8_t* record, std::uint8_t deviceType, int channel);
// The channel matters for the Nimbra's output 2. For a device type other than 19, 20
// and 21 the gain and the device type are not examined.
bool IsValidOutputSettings(int channel, const std::uint8_t* record, std::uint8_t deviceType);
void SwapOutputSettings(std::uint8_t* record);
