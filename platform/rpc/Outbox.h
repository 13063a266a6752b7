#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "platform/clock/Clock.h"

namespace platform::rpc {

// The frames waiting to go out on one connection. A write never blocks: what the
// socket takes at once goes out, the rest waits here for the connection's reader to
// send it when the socket has room (its reader polls for that). Frames go out whole
// and in the order they were written.
class Outbox {
  public:
    enum class Result {
        Sent,      // all of it is on the socket
        Queued,    // part or all of it waits here
        Overflow,  // it would take the queue past its bound: nothing was added
        Failed,    // the socket is broken
    };

    Outbox(int fd, std::size_t limit, Clock& clock) : fd_(fd), limit_(limit), clock_(clock) {}
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // `wasEmpty` (when given) tells whether nothing waited before this frame, so the
    // caller knows to make the reader poll for room.
    Result write(std::span<const std::uint8_t> frame, bool* wasEmpty = nullptr);
    // Sends what the socket takes now; false when the socket is broken.
    bool flush();

    bool pending() const;
    std::size_t queuedBytes() const;
    // Since when the queue has waited without a byte going out (meaningful while
    // pending()); by the clock given.
    Clock::TimePoint stalledSince() const;

  private:
    // Sends from the front of the queue; false on a broken socket. Lock held.
    bool drain();

    const int fd_;
    const std::size_t limit_;
    Clock& clock_;
    mutable std::mutex mutex_;
    std::deque<std::vector<std::uint8_t>> frames_;
    std::size_t frontSent_ = 0;
    std::size_t queued_ = 0;
    bool failed_ = false;
    Clock::TimePoint progress_{};
};

}  // namespace platform::rpc
