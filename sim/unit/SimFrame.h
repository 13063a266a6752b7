#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// One binary KDP frame as the simulated unit sees it. The simulator keeps its own
// small codec so that it plays the unit's side without sharing the server's packet
// code (a fault there must not hide behind the same fault here).
struct SimFrame {
    static constexpr std::uint8_t kStart = 0x40;
    static constexpr std::uint8_t kFlagRequest = 0x40;
    static constexpr std::uint8_t kFlagAbsolute = 0x20;
    static constexpr std::size_t kHeaderSize = 12;
    static constexpr std::size_t kMaxWords = 100;
    // Block writes (PUTGET, PUTGETXL) carry up to 9984 data bytes to the unit.
    static constexpr std::size_t kMaxBlockWords = 3 + 1 + 9984 / 4;

    std::uint16_t sequence = 0;
    std::uint8_t flags = kFlagAbsolute;
    std::uint8_t deviceType = 0;
    std::uint8_t deviceId = 0;
    std::uint16_t command = 0;
    // The body after the header, a whole number of 32-bit words.
    Bytes body;

    bool isRequest() const { return (flags & kFlagRequest) != 0; }
    std::size_t wordCount() const { return body.size() / 4; }
    std::uint32_t word(std::size_t index) const;
    void setWord(std::size_t index, std::uint32_t value);
    // The address word of addressed commands: channel, group and a 16-bit value.
    std::uint8_t channel() const { return body.size() > 0 ? body[0] : 0; }
    std::uint8_t group() const { return body.size() > 1 ? body[1] : 0; }
    std::uint16_t value() const { return static_cast<std::uint16_t>(word(0) & 0xFFFF); }

    Bytes encode() const;

    // Looks for a whole frame at the first start byte of `data`.
    enum class Scan { kNone, kIncomplete, kBad, kFrame };
    struct Found {
        Scan scan = Scan::kNone;
        std::size_t start = 0;
        std::size_t length = 0;
    };
    static Found find(const std::uint8_t* data, std::size_t size);
    static std::optional<SimFrame> decode(const std::uint8_t* data, std::size_t size);
    static std::uint16_t checksum(const std::uint8_t* data, std::size_t size);
};

// Whether the first argument word of a command is an address word.
bool isAddressedCommand(std::uint16_t command);

}  // namespace sim
