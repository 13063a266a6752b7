#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The settings record of one equaliser node: 10 bytes, host order in memory, network
// order inside its owner's PUTGET data block. The owner's group (3 microphone,
// 5 processing block) selects the filter types the record may hold.
inline constexpr std::size_t kFilterSettingsSize = 10;

const rows::RecordDescriptor& FilterSettingsDescriptor();

void InitFilterSettings(std::uint8_t* record);
bool IsValidFilterSettings(const std::uint8_t* record, std::uint32_t ownerGroup);
void SwapFilterSettings(std::uint8_t* record);
