#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The settings record of one camera preset: 24 bytes, little-endian in memory, in
// documents and on the clipboard (the unit gets it as the words of CAMPRESETSET2).
// Its defaults and its check depend on the unit's camera control mode, whose ranges
// (CameraRanges.h) the preset's setters use as well.
inline constexpr std::size_t kCamPresetSettingsSize = 24;

const rows::RecordDescriptor& CamPresetSettingsDescriptor();

void InitCamPresetSettings(std::uint8_t* record, int controlMode);
// False for a control mode other than 0 and 1.
bool IsValidCamPresetSettings(const std::uint8_t* record, int controlMode);
