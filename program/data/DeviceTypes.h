#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace data {

// The tags of the type tables ("tag", "pet_tag") and the codes a unit stores in a
// channel's DeviceType: 1 "VCODEC", 2 "SCARD", 3 "VCR", 4 "AMP", 5 "MIC", 6 "PTTMIC".
// A tag not among them gives 0 (no device), a code not among them an empty tag.
int DeviceTagToCode(std::string_view tag);
std::string DeviceCodeToTag(int code);

// The name a device type shows in the device lists ("Video Codec" for 1 up to
// "Microphone" for 5; "PTT Microphone" for 6 in the unit type 13 table only);
// empty for any other type.
std::string DeviceTypeText(std::int64_t type, bool proTable);

}  // namespace data
