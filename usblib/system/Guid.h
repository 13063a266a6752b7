#pragma once

#include <array>
#include <compare>
#include <cstdint>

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

}  // namespace sys
