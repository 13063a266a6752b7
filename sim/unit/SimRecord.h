#pragma once

#include <cstdint>
#include <string>

#include "sim/unit/SimFrame.h"

namespace sim {

// A settings record as the unit sends it: fixed size, multi-byte fields big-endian,
// texts zero-filled. The simulator writes its own records this way so their bytes come
// from the record tables, not from the server's record code.
class SimRecord {
  public:
    explicit SimRecord(std::size_t size) : bytes_(size, 0) {}

    SimRecord& u8(std::size_t at, std::uint8_t value);
    SimRecord& u16(std::size_t at, std::uint16_t value);
    SimRecord& u32(std::size_t at, std::uint32_t value);
    // At most `width - 1` characters, so the field stays NUL-terminated.
    SimRecord& text(std::size_t at, std::size_t width, const std::string& value);
    SimRecord& fill(std::size_t at, std::size_t count, std::uint8_t value);
    // A login field: the text with the two halves of every byte exchanged, as units
    // keep their user name and password.
    SimRecord& login(std::size_t at, std::size_t width, const std::string& value);

    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

// Reads a big-endian 16-bit field; 0 past the end.
std::uint16_t readU16(const Bytes& bytes, std::size_t at);

}  // namespace sim
