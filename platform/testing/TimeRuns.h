#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>

#include "platform/clock/ManualClock.h"

namespace platform::testing {

// Runs `call` while another thread moves `clock` on by `step` whenever more than
// `standing` threads wait on it, until the call has returned: a wait of the call on
// the clock ends however late it begins on a loaded machine.
template <class Call>
decltype(auto) whileTimeRuns(ManualClock& clock, std::size_t standing, Clock::Duration step,
                             Call&& call) {
    std::atomic<bool> returned{false};
    std::thread mover([&] {
        while (!returned) {
            if (clock.awaitWaiters(standing + 1, std::chrono::milliseconds(20)))
                clock.advance(step);
        }
    });
    struct Stop {
        std::atomic<bool>& returned;
        std::thread& mover;
        ~Stop() {
            returned = true;
            mover.join();
        }
    } stop{returned, mover};
    return std::forward<Call>(call)();
}

}  // namespace platform::testing
