#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The settings record of one processing block (A, B or C of a Q45): 50 bytes, host
// order in memory, network order inside the block's PUTGET data block. The same
// ranges hold for every unit model.
inline constexpr std::size_t kProcBlockSettingsSize = 50;

const rows::RecordDescriptor& ProcBlockSettingsDescriptor();

// The defaults for the channel; the label is "Processing A" for channel 1 and so on.
void InitProcBlockSettings(std::uint8_t* record, int channel);
bool IsValidProcBlockSettings(const std::uint8_t* record);
void SwapProcBlockSettings(std::uint8_t* record);
