#pragma once

#include <cstddef>
#include <cstdint>

#include "server/rows/RecordDescriptor.h"

// The fields both headset records begin with: size, label, gain and mute. The gain
// range is the Q45's on a Q45 and the general one elsewhere.
namespace blocks {

void AddHeadsetFields(rows::RecordDescriptor& record, const char* label);

}  // namespace blocks
