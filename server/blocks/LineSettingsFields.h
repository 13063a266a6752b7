#pragma once

#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The fields the input and output records share (offsets 0 to 113); each record adds
// its byte at 114.
namespace blocks {

rows::RecordDescriptor LineSettingsFields(const char* recordName, const char* defaultLabel);

// Device type field defaults on the models other than the Q45: 3 for channel 1,
// 1 for the others.
std::int64_t LineDeviceTypeDefault(std::uint8_t deviceType, int channel);

}  // namespace blocks
