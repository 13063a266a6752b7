/*
 * Translates device types between tag, numeric code and display name.
 */
#include "program/data/DeviceTypes.h"

#include <array>

namespace data {

namespace {

// A code is the position plus one, so "MIC" at index 4 is 5 and 0 stays free for no device.
// Reordering the tags would change the meaning of stored codes; new ones can only go at the end.
constexpr std::array<std::string_view, 6> kTags = {"VCODEC", "SCARD", "VCR",
                                                   "AMP",    "MIC",   "PTTMIC"};

}  // namespace

int DeviceTagToCode(std::string_view tag) {
    for (std::size_t index = 0; index < kTags.size(); ++index) {
        if (kTags[index] == tag) return static_cast<int>(index) + 1;
    }
    return 0;
}

std::string DeviceCodeToTag(int code) {
    // Checked before the cast, since a code of 0 would otherwise become a huge index.
    if (code < 1 || code > static_cast<int>(kTags.size())) return {};
    return std::string(kTags[static_cast<std::size_t>(code - 1)]);
}

std::string DeviceTypeText(std::int64_t type, bool proTable) {
    static constexpr std::array<const char*, 6> kNames = {"Video Codec",     "Sound Card",
                                                          "Record/Playback", "Amplifier",
                                                          "Microphone",      "PTT Microphone"};
    // Type 6 has a name only when proTable is set. The range is tested on the full 64-bit value,
    // before it is narrowed to an index.
    const std::int64_t last = proTable ? 6 : 5;
    if (type < 1 || type > last) return {};
    return kNames[static_cast<std::size_t>(type - 1)];
}

}  // namespace data
