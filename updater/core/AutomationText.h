#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/HResult.h"

namespace updater {

// Attribute text read as the automation layer converts text to numbers and
// switches, so files written by earlier versions read the same: white space
// around the value is allowed, numbers may carry a sign, a fraction (rounded half
// to even) and an exponent. Results: S_OK, DISP_E_TYPEMISMATCH for text that is
// no number, DISP_E_OVERFLOW for one outside 32 bits.
platform::com::HRESULT TextToInt32(std::string_view text, std::int32_t& value);

// "true" or "false" in any letter case, or a number (non-zero is true).
platform::com::HRESULT TextToBool(std::string_view text, bool& value);

}  // namespace updater
