#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The settings record of a virtual reference: 38 bytes, host order in memory, network
// order inside its PUTGET block (only the size field turns).
inline constexpr std::size_t kVirtualRefSettingsSize = 38;

const rows::RecordDescriptor& VirtualRefSettingsDescriptor();

// The defaults for the channel: "Virtual Ref 1", no tracking output.
void InitVirtualRefSettings(std::uint8_t* record, int channel);
bool IsValidVirtualRefSettings(const std::uint8_t* record);
void SwapVirtualRefSettings(std::uint8_t* record);
