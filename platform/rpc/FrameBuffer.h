#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform::rpc {

// The bytes read from one connection, cut into frames. It grows only by what has
// arrived, so a header that announces a large frame costs nothing until its bytes
// come. Used by whichever thread reads the connection at the time (never by two at
// once).
class FrameBuffer {
  public:
    enum class Fill { Data, Nothing, End };
    enum class Next { Frame, None, Malformed };

    // Reads what the socket has now, without blocking.
    Fill fill(int fd);
    // The body of the next whole frame (valid until the next call), None while it is
    // incomplete, Malformed for a header outside the frame bounds.
    Next next(std::span<const std::uint8_t>& body);
    // Bytes of a frame that has not arrived whole are held.
    bool partial() const { return start_ < bytes_.size(); }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t start_ = 0;                  // where the next frame begins
    std::unique_ptr<std::uint8_t[]> chunk_;  // what one read takes, before it is kept
};

}  // namespace platform::rpc
