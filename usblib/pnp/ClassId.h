#pragma once

#include <string>
#include <string_view>

#include "usblib/system/Guid.h"

namespace pnp {

// Interface class ids as the library writes them. The DFU and HID ids are kept in a
// 37-character form without the fourth dash, which the conversion accepts.
inline constexpr std::string_view kDfuClassIdText = "{9711BE20-1EC5-11D4-A9DF00C0F05B839D}";
inline constexpr std::string_view kHidClassIdText = "{4D1E55B2-F16F-11CF-88CB001111000030}";

// Text to class id: 37 characters ({8-4-4-16}) or 38/39 in the usual form
// ({8-4-4-4-12}); hex digits in any case. Anything else gives the null id.
sys::Guid ClassIdFromText(std::string_view text);

// The usual 38-character form, upper-case.
std::string ClassIdToText(const sys::Guid& id);

}  // namespace pnp
