#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The settings record of a unit's USB output: 41 bytes, host order in memory, network
// order inside the block's PUTGET data block. Every model holds the gain to -12..12 dB.
inline constexpr std::size_t kUsbOutSettingsSize = 41;

const rows::RecordDescriptor& UsbOutSettingsDescriptor();

void InitUsbOutSettings(std::uint8_t* record, std::uint8_t deviceType);
bool IsValidUsbOutSettings(const std::uint8_t* record, std::uint8_t deviceType);
void SwapUsbOutSettings(std::uint8_t* record);
