/*
 * Sends frames on a non-blocking socket and keeps what it does not take. write tries the socket
 * directly only while nothing waits; otherwise the frame joins the queue, which flush empties from
 * the front. The mutex covers sending as well as the counters, so bytes of two frames never mix.
 * Once a send fails, failed_ stays set and both write and flush refuse from then on.
 */
#include "platform/rpc/Outbox.h"

#include <sys/socket.h>

#include <cerrno>

namespace platform::rpc {

namespace {

// Sends without blocking: the count sent (maybe 0 when the socket is full), or -1 on
// a broken socket.
ssize_t sendSome(int fd, const std::uint8_t* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

}  // namespace

Outbox::Result Outbox::write(std::span<const std::uint8_t> frame, bool* wasEmpty) {
    std::lock_guard guard(mutex_);
    if (wasEmpty) *wasEmpty = frames_.empty();
    if (failed_) return Result::Failed;
    std::size_t sent = 0;
    // Sending past waiting frames would put these bytes in the middle of an earlier one.
    if (frames_.empty()) {
        const ssize_t n = sendSome(fd_, frame.data(), frame.size());
        if (n < 0) {
            failed_ = true;
            return Result::Failed;
        }
        sent = static_cast<std::size_t>(n);
        if (sent == frame.size()) return Result::Sent;
        // The queue is about to become non-empty, so the stall time counts from here even if no
        // byte went out.
        progress_ = clock_.now();
    }
    // With a limit of 100 and 80 bytes queued, a frame of 20 still fits and one of 21 overflows.
    const std::size_t rest = frame.size() - sent;
    // A frame already begun on the socket must be finished, whatever the bound.
    if (sent == 0 && queued_ + rest > limit_) return Result::Overflow;
    frames_.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(sent), frame.end());
    queued_ += rest;
    return Result::Queued;
}

bool Outbox::flush() {
    std::lock_guard guard(mutex_);
    return drain();
}

bool Outbox::drain() {
    if (failed_) return false;
    while (!frames_.empty()) {
        const auto& front = frames_.front();
        const ssize_t n = sendSome(fd_, front.data() + frontSent_, front.size() - frontSent_);
        if (n < 0) {
            failed_ = true;
            return false;
        }
        if (n == 0) return true;
        progress_ = clock_.now();
        frontSent_ += static_cast<std::size_t>(n);
        queued_ -= static_cast<std::size_t>(n);
        // A short send means the socket is full; frontSent_ remembers where the next drain
        // resumes.
        if (frontSent_ < front.size()) return true;
        frames_.pop_front();
        frontSent_ = 0;
    }
    return true;
}

bool Outbox::pending() const {
    std::lock_guard guard(mutex_);
    return !frames_.empty();
}

std::size_t Outbox::queuedBytes() const {
    std::lock_guard guard(mutex_);
    return queued_;
}

Clock::TimePoint Outbox::stalledSince() const {
    std::lock_guard guard(mutex_);
    return progress_;
}

}  // namespace platform::rpc
