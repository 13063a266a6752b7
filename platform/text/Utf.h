#pragma once

#include <string>
#include <string_view>

#include "platform/text/UString.h"

namespace platform {

// UTF-8 (file names, logs, the console) to and from the interfaces' UTF-16.
// Malformed input becomes U+FFFD rather than being dropped silently.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

}  // namespace platform
