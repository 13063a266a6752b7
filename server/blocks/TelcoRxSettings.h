#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The settings record of the telephone line's receive side and of the call: 124 bytes,
// host order in memory, network order inside the PUTGET data block of group 17. The
// Q45 (device type 20) has the wide gain and DTMF level ranges.
inline constexpr std::size_t kTelcoRxSettingsSize = 124;
inline constexpr std::size_t kTelcoRxOffHookOffset = 44;
inline constexpr std::size_t kTelcoRxAutoDisconnectOffset = 41;

const rows::RecordDescriptor& TelcoRxSettingsDescriptor();

void InitTelcoRxSettings(std::uint8_t* record);
// The numbers in their ranges, the label by the label rule, the last and the local
// number by the dial rule, every text terminated inside its field.
bool IsValidTelcoRxSettings(const std::uint8_t* record, std::uint8_t deviceType);
void SwapTelcoRxSettings(std::uint8_t* record);
