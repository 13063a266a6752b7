#pragma once

#include "server/rows/RecordDescriptor.h"

// What a unit's camera control mode (0 CM_SONY, 1 CM_CANON) lets a camera do: pan,
// tilt and zoom in hundredths of a degree and the cameras on the bus. The camera's
// setters, the presets' setters and the presets' record check all take them from here.
namespace blocks {

struct CameraRanges {
    rows::ValueRule pan;
    rows::ValueRule tilt;
    rows::ValueRule zoom;
    rows::ValueRule channel;
};

// The ranges of a control mode; null for a mode there is none of.
const CameraRanges* CameraRangesFor(int controlMode);

}  // namespace blocks
