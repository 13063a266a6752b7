#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/text/UString.h"
#include "usblib/system/IUsbHost.h"

namespace usb {

// Splits a configuration's bytes into descriptors as the shared walker steps through
// them (a length below 2, or one that runs past the end, ends them), and stops at a
// zero type as well.
std::vector<std::vector<std::uint8_t>> SplitDescriptors(std::span<const std::uint8_t> bytes);

// The DFU functional descriptor that follows an interface of class 0xFE subclass 1:
// type 0x21, 9 bytes, or 7 bytes taken with DFU version 0x0100.
std::optional<std::array<std::uint8_t, 9>> FindDfuFunctional(
    const std::vector<std::vector<std::uint8_t>>& descriptors);

// The text of a string descriptor (UTF-16LE after its two header bytes).
platform::UString StringDescriptorText(std::span<const std::uint8_t> descriptor);

// A device property as text by its registry type: strings as they are, binary as
// upper-case hex pairs, a 32-bit value as "0x%08X"; other types fail.
std::optional<platform::UString> PropertyText(const sys::PropertyValue& value);

// bcdDevice printed as "%X" and read back as a decimal number up to the first
// non-digit: 0x0106 -> 106, 0x001A -> 1, 0x00A0 -> 0.
std::uint16_t DecimalVersion(std::uint16_t bcdDevice);

}  // namespace usb
