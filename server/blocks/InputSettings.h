#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The settings record of one line input: 115 bytes, host order in memory, network
// order inside the input's PUTGET data block. Only the Q45 (device type 20) has the
// wide gain range and device types from 0; the other models start their inputs with
// input 1 as a stereo source.
inline constexpr std::size_t kInputSettingsSize = 115;

const rows::RecordDescriptor& InputSettingsDescriptor();

void InitInputSettings(std::uint8_t* record, std::uint8_t deviceType, int channel);
bool IsValidInputSettings(const std::uint8_t* record, std::uint8_t deviceType);
void SwapInputSettings(std::uint8_t* record);
