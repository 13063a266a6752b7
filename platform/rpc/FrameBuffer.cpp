/*
 * Cuts the byte stream of a socket into frames: fill appends what one read took to bytes_, and
 * next hands out frames from the front by moving start_ past them. A body points straight into
 * bytes_, so it has to be used up before the following fill, which shifts, frees or reallocates
 * that storage.
 */
#include "platform/rpc/FrameBuffer.h"

#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "platform/rpc/Wire.h"

namespace platform::rpc {

namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
}  // namespace

FrameBuffer::Fill FrameBuffer::fill(int fd) {
    if (!chunk_) chunk_ = std::make_unique_for_overwrite<std::uint8_t[]>(kReadChunk);
    ssize_t n = 0;
    do {
        n = ::recv(fd, chunk_.get(), kReadChunk, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return Fill::End;
    // An error other than a full wait or an interrupt ends the connection just as an orderly close
    // does.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Fill::Nothing : Fill::End;
    // Frames already taken make room first.
    if (start_ > 0) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    if (bytes_.empty() && bytes_.capacity() > 4 * kReadChunk) {
        std::vector<std::uint8_t>().swap(bytes_);  // a large frame has gone: so does its room
    }
    bytes_.insert(bytes_.end(), chunk_.get(), chunk_.get() + n);
    return Fill::Data;
}

FrameBuffer::Next FrameBuffer::next(std::span<const std::uint8_t>& body) {
    const std::size_t held = bytes_.size() - start_;
    if (held < wire::kHeaderSize) return Next::None;
    const auto length = wire::decodeHeader(std::span<const std::uint8_t, wire::kHeaderSize>(
        bytes_.data() + start_, wire::kHeaderSize));
    if (!length) return Next::Malformed;
    // start_ stays put here, so the same header is decoded again once more bytes have come.
    if (held < wire::kHeaderSize + *length) return Next::None;
    body = std::span<const std::uint8_t>(bytes_.data() + start_ + wire::kHeaderSize, *length);
    start_ += wire::kHeaderSize + *length;
    return Next::Frame;
}

}  // namespace platform::rpc
