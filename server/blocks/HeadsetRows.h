#pragma once

#include <cstdint>
#include <vector>

#include "server/rows/PropertyTable.h"

// The property rows both headset blocks have: label, gain (-65..20 dB in hundredths)
// and mute. `everyReport`: whether a report equal to the held value still counts.
namespace blocks {

rows::PropertySpec HeadsetToggle(platform::com::DispId dispid, const char* field,
                                 TANDUServeLib::EPropertyOrd ordinal, std::uint16_t command,
                                 bool everyReport);
std::vector<rows::PropertySpec> HeadsetRows(bool everyReport);

}  // namespace blocks
