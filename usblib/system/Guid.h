#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string_view>

namespace sys {

// An interface class id: 16 bytes in the order of its text form.
struct Guid {
    std::array<std::uint8_t, 16> bytes{};

    bool isNull() const {
        for (std::uint8_t b : bytes)
            if (b != 0) return false;
        return true;
    }
    auto operator<=>(const Guid&) const = default;
};

// The id of a text in the usual form ("{8-4-4-4-12}"): its hex digits in order,
// whatever else stands between them.
inline Guid GuidFromText(std::string_view text) {
    Guid id;
    std::size_t digit = 0;
    for (char c : text) {
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0 || digit >= 32) continue;
        id.bytes[digit / 2] =
            static_cast<std::uint8_t>(digit % 2 ? id.bytes[digit / 2] | v : v << 4);
        ++digit;
    }
    return id;
}

}  // namespace sys
