/*
 * Writes fixed-layout records in network byte order through chained calls. Every write ends in
 * u8(), which drops a byte beyond the record's end, so a wrong offset changes nothing and raises
 * no error. Later calls overwrite earlier ones where fields overlap.
 */
#include "sim/unit/SimRecord.h"

#include <algorithm>

namespace sim {

SimRecord& SimRecord::u8(std::size_t at, std::uint8_t value) {
    if (at < bytes_.size()) bytes_[at] = value;
    return *this;
}

SimRecord& SimRecord::u16(std::size_t at, std::uint16_t value) {
    u8(at, static_cast<std::uint8_t>(value >> 8));
    return u8(at + 1, static_cast<std::uint8_t>(value));
}

SimRecord& SimRecord::u32(std::size_t at, std::uint32_t value) {
    u16(at, static_cast<std::uint16_t>(value >> 16));
    return u16(at + 2, static_cast<std::uint16_t>(value));
}

SimRecord& SimRecord::text(std::size_t at, std::size_t width, const std::string& value) {
    fill(at, width, 0);
    // Keeps one zero byte at the end: a width of 17 holds 16 characters, and longer text is cut.
    const std::size_t count = std::min(value.size(), width > 0 ? width - 1 : 0);
    for (std::size_t i = 0; i < count; ++i) u8(at + i, static_cast<std::uint8_t>(value[i]));
    return *this;
}

SimRecord& SimRecord::fill(std::size_t at, std::size_t count, std::uint8_t value) {
    for (std::size_t i = 0; i < count; ++i) u8(at + i, value);
    return *this;
}

SimRecord& SimRecord::login(std::size_t at, std::size_t width, const std::string& value) {
    std::string swapped = value;
    for (auto& c : swapped) {
        const auto byte = static_cast<std::uint8_t>(c);
        // Swaps the two halves of each byte, so 0x41 becomes 0x14; doing it twice restores the
        // text.
        c = static_cast<char>(static_cast<std::uint8_t>((byte << 4) | (byte >> 4)));
    }
    return text(at, width, swapped);
}

std::uint16_t readU16(const Bytes& bytes, std::size_t at) {
    // Gives 0 when the two bytes do not both fit, which looks the same as a stored 0.
    if (at + 2 > bytes.size()) return 0;
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

}  // namespace sim
