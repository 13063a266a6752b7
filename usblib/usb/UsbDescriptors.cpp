/*
 * Turns raw USB descriptor bytes and device property values into owned vectors, arrays and text.
 * The functions share no state and can be called in any order, except that the DFU search takes a
 * list of separate descriptors such as the splitter returns. Multi-byte values are read low byte
 * first, and short input is bounded by size checks before it is indexed.
 */
#include "usblib/usb/UsbDescriptors.h"

#include <cstdio>

#include "platform/udev/UsbDescriptorWalker.h"

namespace usb {

std::vector<std::vector<std::uint8_t>> SplitDescriptors(std::span<const std::uint8_t> bytes) {
    std::vector<std::vector<std::uint8_t>> result;
    platform::udev::UsbDescriptorWalker walk(bytes);
    while (const auto d = walk.next()) {
        if (d->type == 0) break;
        // Copies the bytes, so the result does not depend on the caller's buffer staying alive.
        result.emplace_back(d->bytes.begin(), d->bytes.end());
    }
    return result;
}

std::optional<std::array<std::uint8_t, 9>> FindDfuFunctional(
    const std::vector<std::vector<std::uint8_t>>& descriptors) {
    bool inDfuInterface = false;
    for (const auto& d : descriptors) {
        if (d.size() >= 9 && d[1] == 4) {
            // Each interface descriptor resets the flag, so a type 0x21 descriptor under another
            // interface class, such as HID, is not taken for DFU.
            inDfuInterface = d[5] == 0xFE && d[6] == 0x01;
            continue;
        }
        if (!inDfuInterface || d.size() < 2 || d[1] != 0x21) continue;
        std::array<std::uint8_t, 9> functional{};
        if (d.size() == 9) {
            std::copy(d.begin(), d.end(), functional.begin());
            return functional;
        }
        if (d.size() == 7) {
            std::copy(d.begin(), d.end(), functional.begin());
            // The length byte is raised to match the two bytes added, which read low byte first as
            // 0x0100.
            functional[0] = 9;
            functional[7] = 0x00;
            functional[8] = 0x01;
            return functional;
        }
    }
    return std::nullopt;
}

platform::UString StringDescriptorText(std::span<const std::uint8_t> descriptor) {
    platform::UString text;
    std::size_t end = descriptor.size();
    // The stated length can only shorten the range: 6 in a 255-byte buffer yields two UTF-16
    // units, from offsets 2 and 4.
    if (!descriptor.empty() && descriptor[0] < end) end = descriptor[0];
    for (std::size_t i = 2; i + 1 < end; i += 2)
        text.push_back(static_cast<char16_t>(descriptor[i] | descriptor[i + 1] << 8));
    return text;
}

std::optional<platform::UString> PropertyText(const sys::PropertyValue& value) {
    const auto& data = value.data;
    switch (value.type) {
        case sys::kRegSz:
        case sys::kRegExpandSz:
        case sys::kRegLink:
        case sys::kRegMultiSz: {
            platform::UString text;
            for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
                char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
                // Ends at the first NUL, so a multi-string value gives only its first string.
                if (c == 0) break;
                text.push_back(c);
            }
            return text;
        }
        case sys::kRegBinary: {
            platform::UString text;
            static const char16_t kHex[] = u"0123456789ABCDEF";
            for (std::uint8_t b : data) {
                text.push_back(kHex[b >> 4]);
                text.push_back(kHex[b & 0xF]);
            }
            return text;
        }
        case sys::kRegDword: {
            if (data.size() < 4) return std::nullopt;
            // The top byte is widened to unsigned first, because a shift by 24 could reach the
            // sign bit of int.
            std::uint32_t v = data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t(data[3]) << 24;
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", v);
            return platform::UString(text, text + 10);
        }
        default:
            return std::nullopt;
    }
}

std::uint16_t DecimalVersion(std::uint16_t bcdDevice) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", bcdDevice);
    std::uint32_t value = 0;
    // A leading hex letter gives 0.
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) value = value * 10 + (*c - '0');
    return static_cast<std::uint16_t>(value);
}

}  // namespace usb
