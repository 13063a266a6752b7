#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The settings record of what a unit sends into the telephone line: 41 bytes, host
// order in memory, network order inside the PUTGET data block of group 16.
inline constexpr std::size_t kTelcoTxSettingsSize = 41;

const rows::RecordDescriptor& TelcoTxSettingsDescriptor();

void InitTelcoTxSettings(std::uint8_t* record);
bool IsValidTelcoTxSettings(const std::uint8_t* record, std::uint8_t deviceType);
void SwapTelcoTxSettings(std::uint8_t* record);
