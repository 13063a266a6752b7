#include "program/data/DeviceTypes.h"

#include <array>

namespace data {

std::string DeviceTypeText(std::int64_t type, bool proTable) {
    static constexpr std::array<const char*, 6> kNames = {"Video Codec",     "Sound Card",
                                                          "Record/Playback", "Amplifier",
                                                          "Microphone",      "PTT Microphone"};
    const std::int64_t last = proTable ? 6 : 5;
    if (type < 1 || type > last) return {};
    return kNames[static_cast<std::size_t>(type - 1)];
}

}  // namespace data
