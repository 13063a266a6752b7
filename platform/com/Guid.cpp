/*
 * Formats ids as text and hashes them for unordered containers.
 */
#include "platform/com/Guid.h"

#include <cstdio>

namespace platform::com {

std::string Guid::toString() const {
    // 38 characters of text plus the terminating null.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(data1), static_cast<unsigned>(data2),
                  static_cast<unsigned>(data3), data4[0], data4[1], data4[2], data4[3], data4[4],
                  data4[5], data4[6], data4[7]);
    return text;
}

std::size_t GuidHash::operator()(const Guid& guid) const noexcept {
    // The ids are random already; folding the words is enough.
    std::uint64_t high =
        (std::uint64_t{guid.data1} << 32) | (std::uint64_t{guid.data2} << 16) | guid.data3;
    std::uint64_t low = 0;
    for (std::uint8_t b : guid.data4) low = (low << 8) | b;
    // Multiplying one half first keeps ids whose two halves are equal from all folding to 0; the
    // product wraps modulo 2^64.
    return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ull));
}

}  // namespace platform::com
