#pragma once

#include <string>
#include <string_view>

namespace platform {

// Text as the object interfaces carry it: UTF-16 code units.
using UString = std::u16string;
using UStringView = std::u16string_view;

}  // namespace platform
