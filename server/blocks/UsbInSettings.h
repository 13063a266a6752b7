#pragma once

#include <cstddef>
#include <cstdint>

#include "server/blocks/RecordDescriptor.h"

// The settings record of a unit's USB input: 86 bytes, host order in memory, network
// order inside the block's PUTGET data block. Besides its fields' ranges the last
// number must be a dial text.
inline constexpr std::size_t kUsbInSettingsSize = 86;

const blocks::RecordDescriptor& UsbInSettingsDescriptor();

void InitUsbInSettings(std::uint8_t* record);
bool IsValidUsbInSettings(const std::uint8_t* record);
void SwapUsbInSettings(std::uint8_t* record);
