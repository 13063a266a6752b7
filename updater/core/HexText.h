#pragma once

#include <cstdint>
#include <optional>

#include "platform/text/UString.h"

namespace updater {

// A number in hexadecimal read the way the C library's unsigned conversion with base
// 16 reads it: leading white space, a sign and "0x" are skipped, reading stops at the
// first character that is no hexadecimal digit, no digits give 0, and a value past
// 32 bits gives 0xFFFFFFFF.
std::uint32_t ReadHexNumber(platform::UStringView text);

// Plain decimal digits and nothing else; no value for anything more or less, or
// for a number past 32 bits.
std::optional<std::uint32_t> ReadDecimalDigits(platform::UStringView text);

}  // namespace updater
