#pragma once

#include <cstdint>
#include <string>

namespace data {

// The name a device type shows in the device lists ("Video Codec" for 1 up to
// "Microphone" for 5; "PTT Microphone" for 6 in the unit type 13 table only);
// empty for any other type.
std::string DeviceTypeText(std::int64_t type, bool proTable);

}  // namespace data
