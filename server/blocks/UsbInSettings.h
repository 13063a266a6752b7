#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "server/rows/RecordDescriptor.h"

// The settings record of a unit's USB input: 86 bytes, host order in memory, network
// order inside the block's PUTGET data block. Besides its fields' ranges the last
// number must be a dial text.
inline constexpr std::size_t kUsbInSettingsSize = 86;

const rows::RecordDescriptor& UsbInSettingsDescriptor();

void InitUsbInSettings(std::uint8_t* record);
bool IsValidUsbInSettings(const std::uint8_t* record);
void SwapUsbInSettings(std::uint8_t* record);

// The fields every USB input record begins with (size, label, gain, mute, call line,
// last number), for a record of `size` bytes whose gain defaults to `gain`.
std::vector<rows::FieldSpec> UsbInSettingsFields(std::size_t size, std::int64_t gain);
// A USB input record's check: its fields' ranges, and a last number of dial characters.
bool IsValidUsbInRecord(const rows::RecordDescriptor& descriptor, const std::uint8_t* record);
