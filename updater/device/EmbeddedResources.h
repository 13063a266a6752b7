#pragma once

#include <cstdint>
#include <span>

namespace updater {

// The generic firmware image the program carries: the very bytes the USB library's
// build generates for its own recovery.
inline constexpr int kGenericImageResource = 373;

// The bytes of a binary resource of the program; empty when there is none.
std::span<const std::uint8_t> FindBinaryResource(int id);

}  // namespace updater
