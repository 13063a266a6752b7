#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/unit/SimFrame.h"

namespace sim {

class SimUnit;

// What a unit keeps of the device connected to a channel: a MANUFACTURER, DEVICE or
// DEVICETYPE set writes the maker, the model or the kind into the channel's page, so a
// later read (after a reconnect, say) reports the device as set.
class SimChannelDevice {
  public:
    // Where the mic, line input and output pages keep them.
    static constexpr std::size_t kManufacturerAt = 40;
    static constexpr std::size_t kModelAt = 73;
    static constexpr std::size_t kTextBytes = 33;
    static constexpr std::size_t kMicDeviceTypeAt = 132;
    static constexpr std::size_t kLineDeviceTypeAt = 113;

    static void attach(SimUnit& unit);
    // One set on the page of its channel; other commands and groups leave it alone.
    static void onSet(const SimFrame& frame, Bytes& page);
};

}  // namespace sim
