#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The settings record of one microphone channel: 136 bytes, host order in memory,
// network order inside the microphone's PUTGET data block. The device type (19, 20,
// 21) selects the model's defaults and ranges; only 20 selects the wide gain range
// and the device-type set {0, 5, 6}.
inline constexpr std::size_t kMicSettingsSize = 136;

const rows::RecordDescriptor& MicSettingsDescriptor();

void InitMicSettings(std::uint8_t* record, std::uint8_t deviceType, int channel);
bool IsValidMicSettings(const std::uint8_t* record, std::uint8_t deviceType);
void SwapMicSettings(std::uint8_t* record);
