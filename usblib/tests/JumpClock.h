#pragma once

#include "platform/clock/ManualClock.h"

namespace usblib_test {

// A manual clock whose sleeps do not take real time: a sleeping thread moves the
// clock on to its wake-up time at once (waking every wait that falls due on the
// way). Waits for a condition still wait, in real time, for the condition or for
// the clock to reach their deadline. Long fixed pauses of the code under test then
// cost nothing, and a time-out happens only when the test advances the clock.
class JumpClock final : public platform::Clock {
  public:
    TimePoint now() const override { return manual_.now(); }
    WallTime wallNow() const override { return manual_.wallNow(); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline, const std::function<bool()>& pred) override {
        return manual_.waitUntil(lock, cv, deadline, pred);
    }
    void sleepUntil(TimePoint deadline) override {
        std::lock_guard guard(jumpMutex_);
        const TimePoint current = manual_.now();
        if (deadline > current) manual_.advance(deadline - current);
    }
    void advance(Duration step) { manual_.advance(step); }
    std::size_t waiterCount() const { return manual_.waiterCount(); }
    bool awaitWaiters(std::size_t count) const { return manual_.awaitWaiters(count); }

  private:
    platform::ManualClock manual_;
    std::mutex jumpMutex_;
};

}  // namespace usblib_test
