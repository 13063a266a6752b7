#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The header of a unit preset: 55 bytes (size, name, the byte count of the rows behind
// it, description), host order in memory, network order at the start of the preset's
// PUTGET block. Its check covers the size and the name only.
inline constexpr std::size_t kPresetSettingsSize = 55;
inline constexpr std::size_t kPresetNameSize = 17;
inline constexpr std::size_t kPresetDescriptionSize = 32;

const rows::RecordDescriptor& PresetSettingsDescriptor();

void InitPresetSettings(std::uint8_t* record);
bool IsValidPresetSettings(const std::uint8_t* record);
// Its own inverse.
void SwapPresetSettings(std::uint8_t* record);
