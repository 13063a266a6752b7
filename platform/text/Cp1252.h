#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/UString.h"

namespace platform {

// Windows-1252, the 8-bit text that units and files hold. The whole table applies
// in both directions; a character it cannot hold becomes '?'. The five bytes the
// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control
// characters of the same number, so every byte survives a round trip.
char16_t cp1252ToUnicode(std::uint8_t byte);
std::uint8_t unicodeToCp1252(char16_t ch);

// True when the code page holds every character of the text: encoded, it keeps them all
// and no '?' stands for one it could not hold.
bool holdsCp1252(std::u16string_view text);

std::u16string decodeCp1252(std::string_view bytes);
std::string encodeCp1252(std::u16string_view text);

}  // namespace platform
